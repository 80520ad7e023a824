#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "merge.hpp"

namespace quivane {

// The state two copies of a vault parted from, found among the backups.
struct Ancestor {
    std::filesystem::path file;
    StoredRows rows;
};

// The identities and times of the rows of the vault file `file`, read without its key; absent
// when it is not a vault file that can be read.
std::optional<RowStamps> read_row_stamps(const std::filesystem::path& file);

// The backups in `folders` (each folder once, however it is named), newest first as pruning
// orders them.
std::vector<std::filesystem::path> backups_newest_first(
    const std::vector<std::filesystem::path>& folders);

// The newest backup in `folders` that both `vault` and `other` descend from (descends_from),
// opened with the first of `passwords` that opens it: a backup made before a master password
// change opens with the former one when it is given. Backups that do not open are passed over.
std::optional<Ancestor> find_common_ancestor(const std::vector<std::filesystem::path>& folders,
                                             const StoredRows& vault, const StoredRows& other,
                                             const std::vector<std::string_view>& passwords);

}  // namespace quivane
