/*
 * Turns an unencrypted Bitwarden JSON export into entries. read_bitwarden_json parses the whole
 * text, refuses the exports it cannot read, loads the folder names that items refer to by id, then
 * reads the items one by one. Each item fills a Draft, first by its type, then with its custom
 * fields, folder and favourite mark, and add_draft passes the resulting entries to the sink. The
 * methods share `index`, which must point at the current item because faults and report lines take
 * their number from it.
 */
#include <nlohmann/json.hpp>

#include <map>

#include "import/column_names.hpp"
#include "import/import_formats.hpp"
#include "import/import_json_text.hpp"

namespace quivane::import {
namespace {

using Json = nlohmann::json;

// Bitwarden's item types.
enum ItemType { LOGIN = 1, SECURE_NOTE = 2, CARD = 3, IDENTITY = 4, SSH_KEY = 5 };

// Bitwarden's custom field types: a hidden field holds a secret, a linked one only points at the
// item's login or password.
enum FieldType { HIDDEN = 1, LINKED = 3 };

// The labelled lines of an identity, in Bitwarden's order.
constexpr std::pair<const char*, const char*> IDENTITY_LINES[] = {
    {"title", "Civilité"},
    {"firstName", "Prénom"},
    {"middleName", "Deuxième prénom"},
    {"lastName", "Nom"},
    {"username", "Identifiant"},
    {"company", "Société"},
    {"email", "E-mail"},
    {"phone", "Téléphone"},
    {"address1", "Adresse"},
    {"address2", "Adresse (suite)"},
    {"address3", "Adresse (fin)"},
    {"postalCode", "Code postal"},
    {"city", "Ville"},
    {"state", "Région"},
    {"country", "Pays"},
    {"ssn", "Numéro de sécurité sociale"},
    {"passportNumber", "Numéro de passeport"},
    {"licenseNumber", "Numéro de permis"},
};

// Serves one reading: it holds only a reference to the file's name, and its batch is moved out at
// the end.
struct BitwardenReader {
    const std::string& file;
    std::map<std::string, std::string> folders;  // id to name
    // The second value replaces "ligne" as the batch's position: rows are numbered by item, since
    // the parsed JSON keeps no lines.
    ImportBatch batch{"JSON de Bitwarden", "élément"};
    std::size_t index = 0;  // the item being read, from 0

    [[noreturn]] void fail(const std::string& message) const {
        throw ImportError(file, 0,
                          "élément " + std::to_string(index + 1) + " de « items » : " + message);
    }

    // A missing or null member gives a shared empty object, so callers can look further inside
    // without a test. It is static because a reference to it is returned. A member of another type
    // stops the import.
    const Json& object(const Json& parent, const char* key) const {
        static const Json empty = Json::object();
        const auto it = parent.find(key);
        if (it == parent.end() || it->is_null()) {
            return empty;
        }
        if (!it->is_object()) {
            fail("« " + std::string(key) + " » n'est pas un objet");
        }
        return *it;
    }

    // Same contract as object(), for arrays: callers can loop over the result or take its size
    // when the member is absent.
    const Json& list(const Json& parent, const char* key) const {
        static const Json empty = Json::array();
        const auto it = parent.find(key);
        if (it == parent.end() || it->is_null()) {
            return empty;
        }
        if (!it->is_array()) {
            fail("« " + std::string(key) + " » n'est pas une liste");
        }
        return *it;
    }

    // A member as text: "" when missing or null; numbers and booleans as written.
    std::string text(const Json& parent, const char* key) const {
        // Numbers and booleans go through dump(), which the callers rely on: a type of 3 compares
        // equal to "3", and an expMonth of 4 reads the same whether written as a number or as a
        // string.
        const auto it = parent.find(key);
        if (it == parent.end() || it->is_null()) {
            return "";
        }
        if (it->is_string()) {
            return it->get<std::string>();
        }
        if (it->is_number() || it->is_boolean()) {
            return it->dump();
        }
        fail("« " + std::string(key) + " » n'est pas un texte");
    }

    // `what` ends up in the report, so callers pass a description or a count there, not the value
    // itself.
    void leave_out(const std::string& what) { batch.left_out.push_back({index + 1, what}); }

    void read_login(const Json& item, Draft& draft) {
        const Json& login = object(item, "login");
        draft.entry.login = text(login, "username");
        draft.entry.password = text(login, "password");
        std::string others;
        // The first address that is not empty becomes the entry's, the rest are joined: "",
        // "a.fr", "b.fr", "c.fr" give the url "a.fr" and the others "b.fr, c.fr".
        for (const Json& uri : list(login, "uris")) {
            if (!uri.is_object()) {
                fail("une adresse de « uris » n'est pas un objet");
            }
            const std::string address = text(uri, "uri");
            if (draft.entry.url.empty()) {
                draft.entry.url = address;
            } else if (!address.empty()) {
                others += (others.empty() ? "" : ", ") + address;
            }
        }
        draft.extras.emplace_back("TOTP", text(login, "totp"));
        draft.extras.emplace_back("Autres adresses", others);
        if (!list(login, "fido2Credentials").empty()) {
            leave_out("clé d'accès (passkey), que seul Bitwarden sait employer");
        }
    }

    // A card sets no web address, so one without a name is skipped by add_draft, its security code
    // with it.
    void read_card(const Json& item, Draft& draft) {
        const Json& card = object(item, "card");
        // The number is what the card keeps secret, as a password is.
        draft.entry.login = text(card, "cardholderName");
        draft.entry.password = text(card, "number");
        std::string month = text(card, "expMonth");
        const std::string year = text(card, "expYear");
        // Month "4" and year "2027" give "04/2027", month "12" gives "12/2027", and a year alone
        // stays "2027". A month without a year sets no expiration.
        if (!year.empty()) {
            // "MM/AAAA": the expiration's reading of a month, its last day.
            draft.entry.expiration =
                month.empty() ? year : (month.size() == 1 ? "0" + month : month) + "/" + year;
        }
        draft.extras.emplace_back("Marque", text(card, "brand"));
        // Sent through `secrets` to stay out of the note: a card named "Visa" gets a second entry,
        // "Visa — Code de sécurité", with the cardholder as its login.
        draft.secrets.emplace_back("Code de sécurité", text(card, "code"));
    }

    // Sets neither login nor password: the username too becomes a line of the note. The table's
    // order is the order of the lines.
    void read_identity(const Json& item, Draft& draft) {
        const Json& identity = object(item, "identity");
        for (const auto& [key, label] : IDENTITY_LINES) {
            draft.extras.emplace_back(label, text(identity, key));
        }
    }

    // The private key takes the password's place and so stays out of the note, which receives the
    // public key and the fingerprint.
    void read_ssh_key(const Json& item, Draft& draft) {
        const Json& key = object(item, "sshKey");
        draft.entry.password = text(key, "privateKey");
        draft.extras.emplace_back("Clé publique", text(key, "publicKey"));
        draft.extras.emplace_back("Empreinte", text(key, "keyFingerprint"));
    }

    void read_fields(const Json& item, Draft& draft) {
        for (const Json& field : list(item, "fields")) {
            if (!field.is_object()) {
                fail("un champ de « fields » n'est pas un objet");
            }
            const std::string name = text(field, "name");
            const std::string type = text(field, "type");
            // Tested before the name: a linked field called "password" would otherwise be taken
            // for a secret of its own.
            if (type == std::to_string(LINKED)) {
                continue;
            }
            // The name counts as well as the type: a field that is not hidden but is called "PIN"
            // also becomes an entry.
            if (type == std::to_string(HIDDEN) || reads_as_secret(name)) {
                // Kept as an entry of its own: the note would show it to anyone.
                draft.secrets.emplace_back(name, text(field, "value"));
                continue;
            }
            draft.extras.emplace_back(name, text(field, "value"));
        }
    }

    void read_item(const Json& item) {
        if (!item.is_object()) {
            fail("un objet est attendu");
        }
        Draft draft;
        draft.entry.service = text(item, "name");
        draft.entry.note = text(item, "notes");
        const std::string type = text(item, "type");
        // A secure note or an unknown type matches no branch and still keeps its name, note and
        // custom fields. The order of the steps from here on is the order of the lines in the
        // note.
        if (type == std::to_string(LOGIN)) {
            read_login(item, draft);
        } else if (type == std::to_string(CARD)) {
            read_card(item, draft);
        } else if (type == std::to_string(IDENTITY)) {
            read_identity(item, draft);
        } else if (type == std::to_string(SSH_KEY)) {
            read_ssh_key(item, draft);
        }
        read_fields(item, draft);
        const std::string folder = text(item, "folderId");
        if (!folder.empty()) {
            const auto it = folders.find(folder);
            // An id that the folder list does not name is shown as it stands, so that the grouping
            // is not lost.
            draft.extras.emplace_back("Dossier", it == folders.end() ? folder : it->second);
        }
        if (text(item, "favorite") == "true") {
            draft.extras.emplace_back("Favori", "oui");
        }
        // Only the number of old passwords leaves this block, as a line of the report.
        const std::size_t old_passwords = list(item, "passwordHistory").size();
        if (old_passwords > 0) {
            leave_out("historique de " + std::to_string(old_passwords) +
                      " ancien(s) mot(s) de passe : un mot de passe ne va jamais dans la note");
        }
        add_draft(batch, std::move(draft), index + 1);
    }

    // Must run before the first read_item, which looks ids up in `folders`. An export without the
    // list is accepted.
    void read_folders(const Json& export_file) {
        const auto it = export_file.find("folders");
        if (it == export_file.end() || it->is_null()) {
            return;
        }
        if (!it->is_array()) {
            // Thrown directly, since fail() would blame an item while none is being read yet.
            throw ImportError(file, 0, "« folders » n'est pas une liste");
        }
        for (const Json& folder : *it) {
            if (folder.is_object()) {
                // A repeated id keeps the last name. A folder without an id lands under "", which
                // read_item does not look up.
                folders[text(folder, "id")] = text(folder, "name");
            }
        }
    }
};

}  // namespace

ImportBatch read_bitwarden_json(const std::string& content, const std::string& file, RowSink sink) {
    const Json export_file = parse_import_json(content, file);
    const auto encrypted =
        export_file.is_object() ? export_file.find("encrypted") : export_file.end();
    // Only an absent, null or false member passes; any other value counts as encrypted. This comes
    // before the test for "items", so that an encrypted file without them still gets its own
    // message.
    if (encrypted != export_file.end() && *encrypted != false && !encrypted->is_null()) {
        throw ImportError(file, 0,
                          "cet export de Bitwarden est chiffré et ne peut pas être lu ; "
                          "exporte de nouveau le coffre au format « .json » (non chiffré) ou "
                          "« .csv »");
    }
    if (export_file.is_object() && export_file.contains("vaults") &&
        !export_file.contains("items")) {
        throw ImportError(file, 1,
                          "c'est un export JSON de Proton Pass, que cet outil ne lit pas ; "
                          "exporte de nouveau au format CSV depuis Proton Pass");
    }
    if (!export_file.is_object() || !export_file.contains("items")) {
        throw ImportError(file, 1,
                          "ce n'est pas un export JSON de Bitwarden (un objet avec « items »)");
    }
    BitwardenReader reader{file, {}};
    reader.batch.sink = std::move(sink);
    reader.read_folders(export_file);
    const Json& items = export_file.at("items");
    // A null "items" is refused here, unlike the optional lists inside an item, which may be null.
    if (!items.is_array()) {
        throw ImportError(file, 0, "« items » n'est pas une liste");
    }
    // The reader's own index drives the loop, which keeps messages and row numbers on the current
    // item. When an item fails, the entries of those before it have already gone to the sink.
    for (; reader.index < items.size(); ++reader.index) {
        reader.read_item(items[reader.index]);
    }
    // A member is not moved implicitly on return: without std::move the whole batch would be
    // copied.
    return std::move(reader.batch);
}

}  // namespace quivane::import
