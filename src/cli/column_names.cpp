#include "cli/column_names.hpp"

#include <QString>
#include <algorithm>
#include <iterator>

namespace quivane::cli {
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

// Letters that carry no decomposable accent but are read as a plain one.
QString plain_letters(QString text) {
    return text.replace(QChar(0x0142), QChar('l')).replace(QChar(0x0141), QChar('l'));
}

}  // namespace

std::string folded_column_name(std::string_view name) {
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

bool reads_as_password(std::string_view name) {
    const std::string folded = folded_column_name(name);
    if (std::any_of(
            std::begin(PASSWORD_ROOTS), std::end(PASSWORD_ROOTS),
            [&](std::string_view root) { return folded.find(root) != std::string::npos; })) {
        return true;
    }
    // Whole words: split where the name has anything but a letter or a digit, or where a
    // lower-case letter meets an upper-case one ("loginPwd").
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QString word;
    auto is_password_word = [](const QString& candidate) {
        const std::string folded_word = folded_column_name(candidate.toStdString());
        return std::find(std::begin(PASSWORD_WORDS), std::end(PASSWORD_WORDS), folded_word) !=
               std::end(PASSWORD_WORDS);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool boundary =
            !c.isLetterOrNumber() || (c.isUpper() && i > 0 && text[i - 1].isLower());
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
    return is_password_word(word);
}

}  // namespace quivane::cli
