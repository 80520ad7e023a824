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

}  // namespace quivane
