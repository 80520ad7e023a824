#pragma once

#include <string>
#include <string_view>

namespace quivane {

// The special characters of generated passwords: no space, no quotes, nothing that a form or
// a shell commonly mangles.
inline constexpr std::string_view PASSWORD_SPECIALS = "!#$%&*+-=?@_";

inline constexpr int DEFAULT_PASSWORD_LENGTH = 18;

inline constexpr const char* PASSWORD_TOO_SHORT =
    "Un mot de passe généré doit contenir au moins quatre caractères.";

// A random password of `length` characters with at least one lower-case letter, one upper-case
// letter, one digit and one special character; characters easily mistaken for one another
// (l, I, O, 0, 1) never appear. Throws std::invalid_argument(PASSWORD_TOO_SHORT) when length < 4.
std::string generate_password(int length = DEFAULT_PASSWORD_LENGTH);

// The character classes a generated password draws from; each one chosen appears at least once.
struct PasswordClasses {
    bool lowercase = true;
    bool uppercase = true;
    bool digits = true;
    bool specials = true;
};

inline constexpr const char* NO_PASSWORD_CLASS =
    "Choisis au moins une sorte de caractères pour le mot de passe.";

// As above, from the chosen classes only. Throws std::invalid_argument(NO_PASSWORD_CLASS) when
// none is chosen, and when `length` is below the number chosen or below 4, PASSWORD_TOO_SHORT.
std::string generate_password(int length, const PasswordClasses& classes);

}  // namespace quivane
