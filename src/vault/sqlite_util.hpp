#pragma once

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>

namespace quivane {

// How long a vault operation waits for another process's lock before it fails.
inline constexpr int BUSY_TIMEOUT_MS = 500;

// Copies the whole database `source` into a new file at `destination` in one pass of the
// online backup; the destination's connection is closed whether or not the copy succeeded.
void copy_database(SQLite::Database& source, const std::filesystem::path& destination);

}  // namespace quivane
