#pragma once

#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "vault/entry.hpp"
#include "vault/entry_rules.hpp"

namespace quivane::cli {

using Json = nlohmann::ordered_json;

// Unicode characters (code points) of a UTF-8 text.
std::size_t code_points(std::string_view text);

// Columns separated by two spaces and padded to their widest cell; the last one is not padded.
void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

// The fields of an entry as a JSON object; the password only when asked for.
Json entry_json(const Entry& entry, bool with_password, bool with_note);

void print_json(std::ostream& out, const Json& value);

// The cells of `rows` cut, from the widest column down and never in the first, so that every
// row printed by print_table fits in `columns` characters; a cut cell ends with "…". A column
// is never cut below a few characters: on a very narrow terminal the lines still wrap.
void fit_table(std::vector<std::vector<std::string>>& rows, std::size_t columns);

// Entries to print, in their order: how many, each one's service name, and each one's entry,
// read only when more than its name is printed.
struct ListedRows {
    std::size_t size = 0;
    std::function<std::string_view(std::size_t)> service;
    std::function<Entry(std::size_t)> entry;
};

// The services, one a line, or with `long_form` a table with login, web address and expiration,
// cut to `columns` characters when that is not 0.
void print_listing(std::ostream& out, const ListedRows& rows, bool long_form,
                   std::size_t columns = 0);
Json listing_json(const ListedRows& rows);

}  // namespace quivane::cli
