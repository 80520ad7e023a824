#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace SQLite {
class Database;
}  // namespace SQLite

namespace quivane {

// The entries table as its rows' ids and nonces, summed into one number, which a change of
// ours stores beside the sync state it leaves whole (meta key `sync_rows`). A reading that
// walks every row anyway and finds the same sum finds the very rows that state was written
// for: no other program wrote a row since, and the next change need not check each row's
// record. A sum, so that a change updates it by its own rows alone.
std::uint64_t row_term(std::int64_t id, int nonce_type, std::span<const unsigned char> nonce);

// The stored sum, when the file has one and keeps the sync state's table.
std::optional<std::uint64_t> stored_rows_digest(SQLite::Database& db);
// Stores `digest`, or removes the stored sum when there is none: a change that does not know
// the sum it leaves must not leave an older one.
void store_rows_digest(SQLite::Database& db, std::optional<std::uint64_t> digest);

}  // namespace quivane
