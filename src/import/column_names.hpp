#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quivane::import {

// A column name as people vary it: lower case, accents off, and nothing but letters and digits
// ("Mot de passe" and "mot_de-passe" give "motdepasse", "Contraseña" gives "contrasena").
std::string folded_column_name(std::string_view name);

// Whether a column (or a field) named so holds passwords in some language: such a column may
// never be written into a note, which `show` prints without asking.
bool reads_as_password(std::string_view name);

// Whether a field named so holds a secret: a password, or a PIN, a card's number or security
// code, an answer or code kept secret.
bool reads_as_secret(std::string_view name);

// A --map value for `header`, guessed from the usual names of each field in the common
// languages, quoted for a shell: every column of passwords is named, the first as the
// password, any other as ignore=.
std::string suggested_map(const std::vector<std::string>& header);

// The text as one word for a POSIX shell: unchanged when nothing in it is special, else quoted.
std::string shell_quoted(const std::string& text);

}  // namespace quivane::import
