#pragma once

#include <filesystem>

namespace SQLite {
class Database;
}

namespace quivane {

// Where this device keeps a further name of the last file a change of ours wrote to the vault
// file `vault_file` (its real path), in its own folder `folder`: one name per vault file.
std::filesystem::path written_state_link(const std::filesystem::path& folder,
                                         const std::filesystem::path& vault_file);

// Whether `current` still holds every change of `written`, judged on what the rows store
// unsealed: each row of `written` there with its creation time and the same sealing or a later
// change time (any sealing under another key material), no row that `written` removed back. A doubt
// answers no: the state is then merged once more, which changes nothing when it held nothing new.
bool holds_changes_of(SQLite::Database& current, SQLite::Database& written);

}  // namespace quivane
