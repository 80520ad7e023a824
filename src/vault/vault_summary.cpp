/*
 * Counts the stored entries and finds their latest change time in one query.
 */
#include "sqlite_util.hpp"
#include "vault.hpp"
#include "vault_lock.hpp"

namespace quivane {

Vault::Summary Vault::summary() {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    // Over no rows max() is NULL; coalesce gives text instead.
    SQLite::Statement query(state.connection,
                            "SELECT count(*), coalesce(max(updated_at), '') FROM entries");
    query.executeStep();
    return {static_cast<std::size_t>(query.getColumn(0).getInt64()),
            query.getColumn(1).getString()};
}

}  // namespace quivane
