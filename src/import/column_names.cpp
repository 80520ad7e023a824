/*
 * Judges column names and proposes which field each column fills. folded_column_name reduces a
 * name to lower-case letters and digits without accents, and the word lists are compared with that
 * form. reads_as applies a pair of lists, which reads_as_password and reads_as_secret choose.
 * suggested_map claims the password columns first, matches the other fields against what is left,
 * and returns the field=column pairs as one text quoted for a shell.
 */
#include "import/column_names.hpp"

#include <QString>
#include <algorithm>
#include <iterator>

namespace quivane::import {
namespace {

// Words that name a password on their own, wherever they appear in the folded name.
constexpr std::string_view PASSWORD_ROOTS[] = {
    "password",    "passwort", "motdepasse", "contrasena", "contrasenya", "kennwort",
    "wachtwoord",  "senha",    "passwd",     "passphrase", "passcode",    "losenord",
    "adgangskode", "salasana", "jelszo",     "пароль",
};

// Short words that name a password only as a whole word ("pass", not "passport").
constexpr std::string_view PASSWORD_WORDS[] = {
    "pass", "pwd", "pw", "mdp", "passe", "passord", "heslo", "haslo", "parola",
};

// Other secrets: codes of cards and accounts, answers kept secret, card numbers.
constexpr std::string_view SECRET_ROOTS[] = {
    "codepin",      "pincode",      "cvv",        "cvc",        "securitycode",  "codedesecurite",
    "codesecurite", "cryptogramme", "secret",     "cardnumber", "numerodecarte", "numerocarte",
    "kartennummer", "codeacces",    "codedacces", "accesscode", "geheimzahl",    "kartenprufnummer",
};

// Short words that name a secret only as a whole word ("pin", not "pinterest").
constexpr std::string_view SECRET_WORDS[] = {"pin", "nip", "puk", "cvv2", "cid", "csc"};

// Letters that carry no decomposable accent but are read as a plain one.
QString plain_letters(QString text) {
    // Unicode gives the barred l no decomposition, so normalization alone would leave it in place
    // and "Hasło" would not match "haslo".
    return text.replace(QChar(0x0142), QChar('l')).replace(QChar(0x0141), QChar('l'));
}

// The usual folded names of each field's column, most telling first.
struct FieldNames {
    const char* field;
    // These must be written in folded form: they are compared for equality with what
    // folded_column_name returns, so an entry with a space, an accent or a capital would never
    // match.
    std::vector<std::string_view> names;
};

const FieldNames FIELD_NAMES[] = {
    {"service",
     {"service", "name", "nom", "title", "titre", "account", "compte", "nombre", "titel", "dienst",
      "nomduservice", "servicename"}},
    {"login",
     {"login", "username", "identifiant", "utilisateur", "nomdutilisateur", "user", "email", "mail",
      "courriel", "loginname", "usuario", "benutzername", "benutzer", "utente"}},
    {"url",
     {"url", "uri", "site", "siteweb", "website", "web", "adresse", "adresseweb", "lien", "link",
      "address", "webseite", "sitioweb"}},
    {"expiration", {"expiration", "expiry", "expires", "dateexpiration", "ablauf"}},
    {"note",
     {"note", "notes", "comment", "comments", "commentaire", "commentaires", "remarque",
      "remarques", "extra", "notizen", "notas"}},
};

}  // namespace

std::string shell_quoted(const std::string& text) {
    if (text.find_first_of(" \t'\"\\$`!*?[]{}()<>|&;#~") == std::string::npos) {
        return text;
    }
    std::string quoted = "'";
    for (const char c : text) {
        // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting reopened: l'URL becomes 'l'\''URL'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string folded_column_name(std::string_view name) {
    // Decomposition splits an accented letter into its base letter and a mark; the loop below
    // drops the mark along with spaces and punctuation. "Contraseña" gives "contrasena" and "Mot
    // de passe" gives "motdepasse".
    const QString decomposed =
        plain_letters(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
            .normalized(QString::NormalizationForm_KD)
            .toLower();
    QString kept;
    for (const QChar c : decomposed) {
        if (c.isLetterOrNumber()) {
            kept.append(c);
        }
    }
    return kept.toStdString();
}

namespace {

template <std::size_t Roots, std::size_t Words>
bool reads_as(std::string_view name, const std::string_view (&roots)[Roots],
              const std::string_view (&words)[Words]) {
    const std::string folded = folded_column_name(name);
    // Roots are sought in the name folded as a whole, so a separator does not hide one: "Pass-word
    // 2" folds to "password2", which contains "password".
    if (std::any_of(std::begin(roots), std::end(roots), [&](std::string_view root) {
            return folded.find(root) != std::string::npos;
        })) {
        return true;
    }
    // Whole words: split where the name has anything but a letter or a digit, or where a
    // lower-case letter meets an upper-case one ("loginPwd").
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QString word;
    auto is_password_word = [&](const QString& candidate) {
        const std::string folded_word = folded_column_name(candidate.toStdString());
        return std::find(std::begin(words), std::end(words), folded_word) != std::end(words);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool boundary =
            !c.isLetterOrNumber() || (c.isUpper() && i > 0 && text[i - 1].isLower());
        // The finished word is tested before it is cleared; after that a capital starts the next
        // word, while a separator is dropped. "userPWD" splits before the P alone, since W and D
        // follow capitals, and so gives "user" and "PWD".
        if (boundary && is_password_word(word)) {
            return true;
        }
        if (boundary) {
            word.clear();
        }
        if (c.isLetterOrNumber()) {
            word.append(c);
        }
    }
    // No boundary follows the last word, so the "pwd" of "user_pwd" is found here.
    return is_password_word(word);
}

}  // namespace

bool reads_as_password(std::string_view name) {
    return reads_as(name, PASSWORD_ROOTS, PASSWORD_WORDS);
}

bool reads_as_secret(std::string_view name) {
    return reads_as_password(name) || reads_as(name, SECRET_ROOTS, SECRET_WORDS);
}

}  // namespace quivane::import

namespace quivane::import {

std::string suggested_map(const std::vector<std::string>& header) {
    std::vector<bool> used(header.size(), false);
    std::vector<std::pair<std::string, std::size_t>> pairs;
    const auto take = [&](const std::string& field, std::size_t column) {
        used[column] = true;
        pairs.emplace_back(field, column);
    };
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (reads_as_password(header[i])) {
            take(pairs.empty() || pairs.back().first != "password" ? "password" : "ignore", i);
        }
    }
    // Every password column found so far is consecutive in `pairs`; the later fields follow.
    for (const FieldNames& field : FIELD_NAMES) {
        // The order of the list decides, not that of the header: with the columns "Nom" and
        // "Service", "service" is tried first and wins, though "Nom" stands earlier.
        for (const std::string_view name : field.names) {
            const auto found =
                std::find_if(header.begin(), header.end(), [&](const std::string& column) {
                    // `column` refers to the element inside `header`, so its distance from the
                    // first element is its index. Taking it by value would break this.
                    return !used[static_cast<std::size_t>(&column - header.data())] &&
                           folded_column_name(column) == name;
                });
            if (found != header.end()) {
                take(field.field, static_cast<std::size_t>(found - header.begin()));
                break;
            }
        }
    }
    const bool named = std::any_of(pairs.begin(), pairs.end(), [](const auto& pair) {
        return pair.first == "service" || pair.first == "url";
    });
    // Without a service or url column, the first column still free becomes the service. For
    // "Client", "Login" and "Password", columns 2 and 1 are taken by now, so column 0 is chosen.
    const auto first_free = std::find(used.begin(), used.end(), false);
    if (!named && first_free != used.end()) {
        take("service", static_cast<std::size_t>(first_free - used.begin()));
    }
    const std::string_view order[] = {"service", "login",      "password", "ignore",
                                      "url",     "expiration", "note"};
    const auto rank = [&](const std::string& field) {
        return std::find(std::begin(order), std::end(order), field) - std::begin(order);
    };
    // The rank is the field's place in `order`; a field missing there would sort last. A stable
    // sort keeps entries of the same field in the order of their columns.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    std::string map;
    for (const auto& [field, column] : pairs) {
        map += (map.empty() ? "" : ",") + field + "=" + header[column];
    }
    // The map is quoted as a whole: service=Client,login=Login,password=Password stays bare, while
    // a space in one column name puts quotes around all of it.
    return shell_quoted(map);
}

}  // namespace quivane::import
