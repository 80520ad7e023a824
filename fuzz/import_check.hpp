#pragma once

// What the import targets check: any input gives entries or a French refusal that names where,
// never a crash, a hang, a different result on a second reading (the import reads the file
// twice), or an entry's password in a note.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "import/import_batch.hpp"

namespace quivane::fuzz {

// Every text of an input as its format reads it (fields, members and values, element names,
// texts and attributes), each on its own: what a note may legitimately repeat.
using SourceTexts = std::vector<std::string>;

// The first character of the input that is not a space, after a byte order mark: what the
// import recognises a format by; '\0' when there is none.
char first_character(std::string_view input);

// Reads `input` as the import does with `options`; `sources` gives the texts of the UTF-8
// content; `where` is the word that a refusal must contain to name its place ("ligne" for
// formats of lines). Aborts with a finding on anything else.
void check_import(std::string_view input, const import::ImportOptions& options,
                  SourceTexts (*sources)(const std::string& content),
                  std::initializer_list<const char*> where);

}  // namespace quivane::fuzz
