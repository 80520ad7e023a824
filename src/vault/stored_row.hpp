#pragma once

#include <cstdint>
#include <span>

#include "sqlite_util.hpp"
#include "vault.hpp"

namespace quivane {

// One row of `entries` as read, before its payload is opened.
struct Vault::StoredRow {
    std::int64_t id;
    int nonce_type;
    std::span<const unsigned char> nonce;
    int ciphertext_type;
    std::span<const unsigned char> ciphertext;

    // The row at the query's current step, whose first three columns are id, nonce and
    // ciphertext. The spans live until the query's next step.
    static StoredRow at(const RowQuery& query) {
        sqlite3_stmt* const statement = query.get();
        // The types before the contents: asking for a blob converts the value in place.
        const int nonce_type = sqlite3_column_type(statement, 1);
        const int ciphertext_type = sqlite3_column_type(statement, 2);
        return {sqlite3_column_int64(statement, 0), nonce_type, blob(statement, 1), ciphertext_type,
                blob(statement, 2)};
    }

  private:
    static std::span<const unsigned char> blob(sqlite3_stmt* statement, int column) {
        // The pointer first, then the size, as SQLite asks.
        const auto* bytes =
            static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
        return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
    }
};

}  // namespace quivane
