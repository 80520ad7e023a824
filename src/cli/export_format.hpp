#pragma once

#include <string>
#include <vector>

#include "vault/entry.hpp"

namespace quivane::cli {

// The export's columns, in this order, also its CSV header and its JSON members: the entry's
// fields.
inline constexpr const auto& EXPORT_COLUMNS = ENTRY_FIELDS;

// RFC 4180: a header line, then one record per entry, every field quoted, CR LF between
// records; line breaks inside fields stay as they are.
std::string entries_csv(const std::vector<Entry>& entries);

// A JSON list of objects with the six members.
std::string entries_json(const std::vector<Entry>& entries);

}  // namespace quivane::cli
