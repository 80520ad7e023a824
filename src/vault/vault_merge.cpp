#include "cipher.hpp"
#include "file_util.hpp"
#include "merge.hpp"
#include "merge_ancestor.hpp"
#include "schema.hpp"
#include "sqlite_util.hpp"
#include "stored_row.hpp"
#include "vault.hpp"
#include "vault_lock.hpp"
#include "vault_write.hpp"

namespace quivane {
namespace {

void bind_blob(SQLite::Statement& statement, int index, const Bytes& bytes) {
    statement.bind(index, bytes.data(), static_cast<int>(bytes.size()));
}

// The highest id the file ever gave: AUTOINCREMENT's record of it, or the highest row when a
// file has none.
std::int64_t last_given_id(SQLite::Database& db) {
    std::int64_t last = db.execAndGet("SELECT coalesce(max(id), 0) FROM entries").getInt64();
    SQLite::Statement query(db, "SELECT seq FROM sqlite_sequence WHERE name = 'entries'");
    while (query.executeStep()) {
        last = std::max(last, query.getColumn(0).getInt64());
    }
    return last;
}

bool id_taken(SQLite::Database& db, std::int64_t id) {
    SQLite::Statement query(db, "SELECT 1 FROM entries WHERE id = ?");
    query.bind(1, id);
    return query.executeStep();
}

void remove_rows(SQLite::Database& db, const std::vector<RowKey>& removals) {
    SQLite::Statement erase(db, "DELETE FROM entries WHERE id = ? AND created_at = ?");
    for (const RowKey& key : removals) {
        erase.reset();
        erase.bind(1, key.id);
        erase.bind(2, key.created_at);
        if (erase.exec() != 1) {
            throw EntryNotFoundError(key.id);
        }
    }
}

void update_rows(SQLite::Database& db, const std::vector<StoredEntry>& updates, const Key& key) {
    SQLite::Statement update(db,
                             "UPDATE entries SET nonce = ?, ciphertext = ?, updated_at = ?"
                             " WHERE id = ? AND created_at = ?");
    for (const StoredEntry& row : updates) {
        if (!row.entry.id) {
            throw std::invalid_argument(ENTRY_WITHOUT_ID);
        }
        const auto [nonce, sealed] = Vault::encrypt_entry_with_key(row.entry, key);
        update.reset();
        bind_blob(update, 1, nonce);
        bind_blob(update, 2, sealed);
        update.bind(3, row.updated_at);
        update.bind(4, *row.entry.id);
        update.bind(5, row.created_at);
        if (update.exec() != 1) {
            throw EntryNotFoundError(*row.entry.id);
        }
    }
}

void insert_rows(SQLite::Database& db, const std::vector<StoredEntry>& inserts, const Key& key) {
    SQLite::Statement insert(db,
                             "INSERT INTO entries (id, nonce, ciphertext, created_at, updated_at)"
                             " VALUES (?, ?, ?, ?, ?)");
    for (const StoredEntry& row : inserts) {
        const auto [nonce, sealed] = Vault::encrypt_entry_with_key(row.entry, key);
        insert.reset();
        // A NULL id is a new one, above every id the file gave.
        if (row.entry.id && !id_taken(db, *row.entry.id)) {
            insert.bind(1, *row.entry.id);
        } else {
            insert.bind(1);
        }
        bind_blob(insert, 2, nonce);
        bind_blob(insert, 3, sealed);
        insert.bind(4, row.created_at);
        insert.bind(5, row.updated_at);
        insert.exec();
    }
}

}  // namespace

StoredRows Vault::read_stored(SQLite::Database& connection, const Key& key) {
    StoredRows rows;
    GcmOpener opener(key);
    RowQuery query(connection,
                   "SELECT id, nonce, ciphertext, created_at, updated_at FROM entries ORDER BY id");
    while (query.step()) {
        const StoredRow row = StoredRow::at(query);
        rows.entries.push_back({decrypt_entry(row, opener), query.text(3), query.text(4)});
    }
    rows.last_id = last_given_id(connection);
    return rows;
}

StoredRows Vault::list_stored() {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    return read_stored(state.connection, state.key);
}

void Vault::apply_merge(const MergePlan& plan, const StoredRows& planned_on) {
    require_open();
    if (plan.empty()) {
        return;
    }
    Write write(*this);
    if (read_stored(write.db(), write.key()) != planned_on) {
        throw MergeOutdatedError(MERGE_OUTDATED);
    }
    remove_rows(write.db(), plan.removals);
    update_rows(write.db(), plan.updates, write.key());
    insert_rows(write.db(), plan.inserts, write.key());
    step("written");
    write.commit();
    step("committed");
}

std::optional<RowStamps> read_row_stamps(const std::filesystem::path& file) {
    try {
        SQLite::Database db(file, SQLite::OPEN_READONLY, BUSY_TIMEOUT_MS);
        distrust_schema(db);
        require_vault_schema(db);
        // One read transaction: the rows and the last id of one state.
        SQLite::Transaction read(db, SQLite::TransactionBehavior::DEFERRED);
        RowStamps stamps;
        SQLite::Statement query(db, "SELECT id, created_at, updated_at FROM entries ORDER BY id");
        while (query.executeStep()) {
            stamps.rows.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getString(),
                                   query.getColumn(2).getString()});
        }
        stamps.last_id = last_given_id(db);
        return stamps;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quivane
