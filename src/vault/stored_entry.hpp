#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "entry.hpp"

namespace quivane {

// One row of a vault as stored: the entry with its id, and the row's two times (local time to
// the second, YYYY-MM-DDTHH:MM:SS, which orders as text). The id with `created_at` is what
// makes two copies' rows one entry.
struct StoredEntry {
    Entry entry;
    std::string created_at;
    std::string updated_at;

    bool operator==(const StoredEntry&) const = default;
};

// Every row of a vault, ids ascending, with the highest id the file ever gave: ids are never
// given twice, so it tells which rows a copy can have known.
struct StoredRows {
    std::vector<StoredEntry> entries;
    std::int64_t last_id = 0;

    bool operator==(const StoredRows&) const = default;
};

}  // namespace quivane
