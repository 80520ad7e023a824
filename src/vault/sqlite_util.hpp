#pragma once

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quivane {

// How long a vault operation waits for another program's lock before it fails. The longest a
// vault holds the write lock is a master password change: listing, backup, key derivation,
// sealing and writing every entry, well under a second on a slow machine.
inline constexpr int BUSY_TIMEOUT_MS = 3000;

// Whether the database failed because another connection holds it locked: what the user is
// told as "Le coffre est utilisé par un autre programme.".
inline bool is_lock_error(const std::exception& error) {
    const auto* failure = dynamic_cast<const SQLite::Exception*>(&error);
    const int code = failure != nullptr ? failure->getErrorCode() & 0xFF : SQLITE_OK;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// A statement stepped through SQLite's own calls, for the readings of stored rows: the
// wrapper's column objects share the statement, and their count and checks cost more per row
// than the reading of the row. Errors are thrown as the wrapper throws them.
class RowQuery {
  public:
    RowQuery(SQLite::Database& db, const char* sql) {
        const int result = sqlite3_prepare_v2(db.getHandle(), sql, -1, &statement_, nullptr);
        if (result != SQLITE_OK) {
            sqlite3_finalize(statement_);
            throw SQLite::Exception(db.getHandle(), result);
        }
    }
    ~RowQuery() { sqlite3_finalize(statement_); }
    RowQuery(const RowQuery&) = delete;
    RowQuery& operator=(const RowQuery&) = delete;

    // Whether a row is ready.
    bool step() {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) {
            return true;
        }
        if (result == SQLITE_DONE) {
            return false;
        }
        throw SQLite::Exception(sqlite3_db_handle(statement_), result);
    }

    void bind(int index, std::int64_t value) {
        const int result = sqlite3_bind_int64(statement_, index, value);
        if (result != SQLITE_OK) {
            throw SQLite::Exception(sqlite3_db_handle(statement_), result);
        }
    }

    // A column of the current row as text; empty for NULL.
    std::string text(int column) const {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
        return bytes != nullptr ? std::string(bytes, size) : std::string();
    }

    sqlite3_stmt* get() const { return statement_; }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

// Whether the vault's table holds any row: the first one found answers, where a count would
// read the whole table.
inline bool holds_entries(SQLite::Database& db) {
    return db.execAndGet("SELECT EXISTS(SELECT 1 FROM entries)").getInt() != 0;
}

// Puts a database found in write-ahead-log mode back into the rollback mode vaults are created
// in, its log applied; throws when that cannot be done now.
void leave_wal_mode(SQLite::Database& db);

// Copies the whole database `source` into the empty file at `destination`, made by the caller,
// in one pass of the online backup; the destination's connection is closed whether or not the
// copy succeeded.
void copy_database(SQLite::Database& source, const std::filesystem::path& destination);

}  // namespace quivane
