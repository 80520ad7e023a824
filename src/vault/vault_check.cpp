/*
 * Checks an open vault at two levels: whether each row of entries still decrypts and parses under
 * the open key, and whether SQLite finds the structure of its own file sound. Both checks hold a
 * CheckedRead throughout and return what they found, an empty list when nothing was.
 */
#include "cipher.hpp"
#include "sqlite_util.hpp"
#include "stored_row.hpp"
#include "vault.hpp"
#include "vault_lock.hpp"

namespace quivane {

std::vector<std::int64_t> Vault::damaged_entry_ids(const CheckProgress& progress) {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    const auto total = static_cast<std::size_t>(
        state.connection.execAndGet("SELECT count(*) FROM entries").getInt64());
    GcmOpener opener(state.key);
    RowQuery query(state.connection, "SELECT id, nonce, ciphertext FROM entries ORDER BY id");
    std::vector<std::int64_t> damaged;
    std::size_t done = 0;
    while (query.step()) {
        const StoredRow row = StoredRow::at(query);
        try {
            // Only the throw matters here, so the entry is dropped. Any exception other than
            // VaultCorruptedError ends the whole check.
            decrypt_entry(row, opener);
        } catch (const VaultCorruptedError&) {
            damaged.push_back(row.id);
        }
        if (progress) {
            progress(++done, total);
        }
    }
    return damaged;
}

std::vector<std::string> Vault::integrity_problems() {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    SQLite::Statement query(state.connection, "PRAGMA integrity_check");
    std::vector<std::string> problems;
    while (query.executeStep()) {
        std::string line = query.getColumn(0).getString();
        // SQLite answers the single row "ok" when it finds nothing, and otherwise one row per
        // problem.
        if (line != "ok") {
            problems.push_back(std::move(line));
        }
    }
    return problems;
}

}  // namespace quivane
