// Writes the seed corpora, one folder per target under the folder given, with the project's
// own code: real vaults, real entry payloads and seals, real Base64 and real settings files.
// Files of a fuzz build only open in a fuzz build (cheap key derivation).

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "import_seeds.hpp"
#include "kdbx_writer.hpp"
#include "meta_input.hpp"
#include "rows_input.hpp"
#include "vault/base64.hpp"
#include "vault/cipher.hpp"
#include "vault_template.hpp"
#ifdef QUIVANE_FUZZ_SETTINGS
#include "app/settings.hpp"
#endif

using namespace quivane;
using namespace quivane::fuzz;
namespace fs = std::filesystem;

namespace {

// Set by main() before any seed is written; seed() builds its paths from it.
fs::path root;

// A second seed with the same target and name replaces the first, because write_file() truncates.
void seed(const std::string& target, const std::string& name,
          std::span<const unsigned char> bytes) {
    const auto folder = root / target;
    fs::create_directories(folder);
    write_file(folder / name, bytes);
}

// Order and count matter: row_seeds() changes rows 1, 2 and 3 by index and reuses entry 0. The
// samples cover plain text, quotes with control and non-ASCII characters, an entry of empty
// strings, and a password of 300 characters.
std::vector<Entry> sample_entries() {
    return {
        Entry{.service = "Banque",
              .login = "moi@example.org",
              .password = "s3cret!",
              .url = "https://banque.example",
              .expiration = "2030-01",
              .note = "ligne 1\nligne 2"},
        Entry{.service = "Éléphant \"rose\"",
              .login = "Straße",
              .password = "ﬁ\\\t\x01",
              .url = "",
              .expiration = "",
              .note = "日本語 🙂"},
        Entry{.service = "", .login = "", .password = "", .url = "", .expiration = "", .note = ""},
        Entry{.service = "ørsted", .login = "x", .password = std::string(300, 'p')},
    };
}

void vault_seeds(const VaultTemplate& made) {
    seed("vault_file", "empty", read_file(made.file));
    const auto folder = scratch_dir() / "seeds";
    // Clears what an earlier call in this process may have left, so the vault is created from
    // nothing.
    fs::remove_all(folder);
    const auto file = folder / "coffre.quivane";
    Vault vault(file);
    vault.create(PASSWORD);
    for (const Entry& entry : sample_entries()) {
        vault.add_entry(entry);
    }
    seed("vault_file", "entries", read_file(file));
    // Done after the previous seed was read, so "entries" keeps all four samples and "rekeyed"
    // differs from it.
    vault.delete_entry(1);
    // The new password equals the old one, so the targets can still open the result with PASSWORD.
    vault.change_password(PASSWORD);
    seed("vault_file", "rekeyed", read_file(file));
    vault.save_copy(folder / "copie.quivane");
    // The file is copied byte by byte next, so the vault lets go of it first.
    vault.close();
    // The same content with the smallest pages, so that byte mutations reach every structure.
    const auto small = folder / "small.quivane";
    fs::copy_file(file, small);
    {
        SQLite::Database db(small, SQLite::OPEN_READWRITE);
        // A new page size takes effect on an existing database when VACUUM rebuilds it, so the two
        // statements belong together.
        db.exec("PRAGMA page_size=512; VACUUM;");
    }
    seed("vault_file", "small-pages", read_file(small));
    const auto endless = folder / "endless.quivane";
    fs::copy_file(small, endless);
    {
        SQLite::Database db(endless, SQLite::OPEN_READWRITE);
        // The real table becomes m and a view takes its name. The recursive part has no end
        // condition, so a query on meta yields rows without end unless the reader stops it.
        db.exec(
            "ALTER TABLE meta RENAME TO m; CREATE VIEW meta AS WITH RECURSIVE c(x) AS"
            " (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT key, value FROM c, m");
    }
    seed("vault_file", "endless-view", read_file(endless));
    // Schemas that run work of their own: the byte mutations start from each.
    const std::pair<const char*, const char*> hostile[] = {
        {"trigger",
         "CREATE TRIGGER t AFTER UPDATE ON entries BEGIN DELETE FROM entries WHERE id <> new.id;"
         " END"},
        {"generated", "ALTER TABLE meta ADD COLUMN g AS (hex(zeroblob(100000)) || value)"},
        {"virtual", "CREATE VIRTUAL TABLE r USING rtree(id, a, b)"},
        {"extra-column", "ALTER TABLE entries ADD COLUMN extra TEXT"},
    };
    // Each change starts from a fresh copy of the small vault, so a seed carries one hostile
    // feature. The generated column shows the scale: hex() of 100000 zero bytes is 200000
    // characters for every row read.
    for (const auto& [name, sql] : hostile) {
        const auto hostile_file = folder / (std::string(name) + ".quivane");
        fs::copy_file(small, hostile_file);
        {
            // The inner block closes the connection before the file is read back.
            SQLite::Database db(hostile_file, SQLite::OPEN_READWRITE);
            db.exec(sql);
        }
        seed("vault_file", name, read_file(hostile_file));
    }
    // One backup is enough, and directory order is unspecified, so which one is taken may vary.
    // The iterator throws if the folder is absent, so this relies on the vault operations above
    // having made it.
    for (const auto& backup : fs::directory_iterator(folder / "Sauvegardes")) {
        seed("vault_file", "backup", read_file(backup.path()));
        break;
    }
}

// Sets the key and storage class; the other fields keep the defaults of MetaRow.
MetaRow stored(MetaKey key, ValueType type = ValueType::blob) {
    MetaRow row;
    row.key = key;
    row.type = type;
    return row;
}

void meta_seeds() {
    // The variants below address these rows by index: 0 is format_version, 1 salt, 2 check_nonce
    // and 3 check_ciphertext.
    const std::vector<MetaRow> valid = {stored(MetaKey::format_version), stored(MetaKey::salt),
                                        stored(MetaKey::check_nonce),
                                        stored(MetaKey::check_ciphertext)};
    int n = 0;
    // The counter numbers the files in call order, so a variant inserted midway renames the later
    // ones.
    const auto add = [&](MetaInput input) {
        seed("vault_meta", "meta-" + std::to_string(n++), input.write());
    };
    // Walks the values below MetaShape::count, so a new shape gets a seed by itself.
    for (std::uint8_t shape = 0; shape < static_cast<std::uint8_t>(MetaShape::count); ++shape) {
        add({static_cast<MetaShape>(shape), std::string(PASSWORD), valid});
    }
    // Valid rows with an empty password, then with a wrong one, so that the password alone decides
    // the outcome.
    add({MetaShape::vault, "", valid});
    add({MetaShape::vault, "not the password", valid});
    // Drops one row at a time. In the meta target's expected steps, a missing format_version means
    // an unknown version, while a missing salt, nonce or ciphertext means an unreadable file.
    for (std::size_t missing = 0; missing < valid.size(); ++missing) {
        auto rows = valid;
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(missing));
        add({MetaShape::vault, std::string(PASSWORD), rows});
    }
    auto as_text = valid;
    // Starts at 1 because the expected steps accept format_version as a BLOB alone, whereas the
    // other three may be text.
    for (std::size_t i = 1; i < as_text.size(); ++i) {
        as_text[i].type = ValueType::text;
    }
    add({MetaShape::vault, std::string(PASSWORD), as_text});
    auto other = valid;
    // Just the ciphertext comes from another source; salt and nonce stay as they were.
    other[3].source = ValueSource::other_check;
    add({MetaShape::vault, std::string(PASSWORD), other});
    auto extra = valid;
    MetaRow future;
    // A key outside the known four, with its value given literally, to exercise rows that opening
    // has no use for.
    future.custom_key = to_bytes("future");
    future.source = ValueSource::raw;
    future.raw = to_bytes("ignored");
    extra.push_back(future);
    add({MetaShape::vault, std::string(PASSWORD), extra});
    auto flipped = valid;
    flipped[2].source = ValueSource::flipped;
    flipped[2].position = 3;
    flipped[2].mask = 4;
    add({MetaShape::vault, std::string(PASSWORD), flipped});
    auto repeated = valid;
    // A second salt row of another storage class, under the shape without constraints. The
    // expected steps refuse a repeated key whatever its value.
    repeated.push_back(stored(MetaKey::salt, ValueType::integer));
    add({MetaShape::no_constraints, std::string(PASSWORD), repeated});
}

void row_seeds(const VaultTemplate& made) {
    RowsInput all;
    std::uint8_t nonce_byte = 1;
    for (const Entry& entry : sample_entries()) {
        RowInput row;
        // Twelve equal bytes, 01 for the first row, 02 for the second and so on, so the rows have
        // distinct nonces and the seeds stay the same from run to run.
        row.nonce = Bytes(12, nonce_byte++);
        row.payload = to_bytes(entry_payload(entry));
        all.rows.push_back(row);
    }
    seed("entry_rows", "entries", all.write());

    // Works on a copy, so the changes here do not reach the damaged set, which also starts from
    // the intact rows.
    RowsInput mixed = all;
    mixed.rows[1].nonce_type = ValueType::text;
    RowInput raw;
    // This row brings its own ciphertext, sealed here with the template's key, and its own id, a
    // negative one. Its nonce byte 9 lies outside the 1 to 4 used above.
    raw.sealed = false;
    raw.explicit_id = true;
    raw.id = -7;
    raw.nonce = Bytes(12, 9);
    raw.ciphertext = aes_gcm_seal(made.key, raw.nonce, as_bytes(entry_payload(sample_entries()[0])),
                                  as_bytes(ENTRY_AAD));
    mixed.rows.push_back(raw);
    seed("entry_rows", "mixed", mixed.write());

    RowsInput damaged = all;
    damaged.rows[2].damage = 5;
    // Valid JSON, but an array where the other payloads are entries, so the fault lies in the
    // content and not in the encryption.
    damaged.rows[3].payload = to_bytes("[\"service\"]");
    seed("entry_rows", "damaged", damaged.write());
}

// The bare payload text, without encryption, so mutations act directly on the JSON.
void payload_seeds() {
    int n = 0;
    for (const Entry& entry : sample_entries()) {
        seed("entry_payload", "payload-" + std::to_string(n++), as_bytes(entry_payload(entry)));
    }
    // Forms that the program never writes but the JSON rules allow: a member given twice,
    // its earlier value of another kind, escapes and white space.
    seed("entry_payload", "repeated",
         as_bytes(std::string_view(R"( {"note":[1,{"a":null}],"service":"S\u00e9","note":"n"})")));
}

void base64_seeds() {
    // Sizes 1, 2 and 3 give two, one and no padding signs, and 0 gives empty text. 43 bytes make
    // 60 characters: fourteen full groups and one padded.
    for (std::size_t size : {0, 1, 2, 3, 12, 16, 43}) {
        // The sizes are fixed but the bytes are drawn at run time, so these seeds can differ
        // between runs.
        const Bytes value = random_bytes(size);
        seed("b64decode", "b64-" + std::to_string(size), as_bytes(b64encode(value)));
    }
}

#ifdef QUIVANE_FUZZ_SETTINGS
void settings_seeds() {
    const auto folder = scratch_dir() / "settings-seeds";
    fs::create_directories(folder);
    Settings settings(folder / "configuration.json");
    int n = 0;
    // Saves first and reads the file back, so the seed is exactly what the settings code wrote.
    const auto add = [&] {
        settings.save();
        seed("settings", "settings-" + std::to_string(n++), read_file(settings.path()));
    };
    settings.data()["geometry"] = "1080x680+120+60";
    add();
    // Adds to the data of the first seed, so the second one holds the geometry as well.
    settings.data()["thème"] = "clair é";
    settings.data()["nombre"] = 3.5;
    settings.data()["liste"] = {1, "deux", nullptr, true, {{"imbriqué", {1, 2}}}};
    add();
    // Starts again from an empty object; geometry is now a number where the first seed had a
    // string.
    settings.data() = nlohmann::ordered_json::object();
    settings.data()["geometry"] = 42;
    add();
    // Nested far deeper than any sane file, in a member the program does not know: loading
    // must stay bounded in depth, time and memory.
    const std::size_t depth = 60000;
    // Assembled as text, not through Settings: 60000 opening brackets and as many closing ones, so
    // the JSON is well formed despite its depth.
    const std::string deep = "{\"geometry\":\"1080x680+120+60\",\"x\":" + std::string(depth, '[') +
                             std::string(depth, ']') + "}";
    seed("settings", "settings-deep", as_bytes(deep));
}
#endif

// KeePass databases that the target opens with its password, "fuzz", one per cipher and key
// derivation, each with a protected value; then one of each part alone.
void kdbx_seeds() {
    // One document serves twice: wrapped in each database form, and alone as the inner XML seed.
    const std::string xml =
        "<KeePassFile><Meta><Generator>KeePassXC</Generator></Meta><Root><Group><Name>R</Name>"
        "<Entry><Times><Expires>True</Expires><ExpiryTime>AIC6o+IAAAA=</ExpiryTime></Times>"
        "<String><Key>Title</Key><Value>Banque</Value></String>"
        "<String><Key>Password</Key><Value Protected=\"True\">c2VjcmV0</Value></String>"
        "</Entry></Group></Root></KeePassFile>";
    using Kdf = cli_test::KdbxForm::Kdf;
    using Cipher = cli_test::KdbxForm::Cipher;
    const std::pair<const char*, cli_test::KdbxForm> forms[] = {
        {"aes-aes", {Kdf::aes, Cipher::aes, true}},
        {"argon2d-chacha20", {Kdf::argon2d, Cipher::chacha20, true}},
        {"argon2id-aes-plain", {Kdf::argon2id, Cipher::aes, false}},
    };
    for (const auto& [name, form] : forms) {
        // The first byte of an input is a tag ahead of the content: 0 for whole databases, 5 for
        // the key file and 6 for the inner XML. It is built with a count because a "\0" literal
        // would convert to an empty string.
        seed("kdbx", name,
             as_bytes(std::string(1, '\0') +
                      cli_test::write_kdbx4(xml, "fuzz", std::nullopt, form)));
    }
    seed("kdbx", "key-file-xml",
         as_bytes(std::string(1, '\5') +
                  "<KeyFile><Meta><Version>2.0</Version></Meta><Key><Data Hash=\"00000000\">"
                  "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF</Data></Key>"
                  "</KeyFile>"));
    seed("kdbx", "inner-xml", as_bytes(std::string(1, '\6') + xml));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
        return 2;
    }
    // Has to precede the calls below, which write under this folder.
    root = argv[1];
    // Made once and shared: vault_seeds() copies its file and row_seeds() seals with its key.
    const VaultTemplate& made = vault_template();
    vault_seeds(made);
    meta_seeds();
    row_seeds(made);
    payload_seeds();
    base64_seeds();
    kdbx_seeds();
    // These seeds name their own target, so one loop fills several folders.
    for (const ImportSeed& made_seed : import_seeds()) {
        seed(made_seed.target, made_seed.name, as_bytes(made_seed.content));
    }
#ifdef QUIVANE_FUZZ_SETTINGS
    settings_seeds();
#endif
    return 0;
}
