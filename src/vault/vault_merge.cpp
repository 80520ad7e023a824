/*
 * Writes a merge planned elsewhere into the open vault, and gives the planner the decrypted rows
 * and sync states it works from. The plan is made without holding the write lock, so both apply
 * methods take the lock, read the rows again and go on only if these equal the ones the plan was
 * made on. Removals, updates and inserts then run in that order inside one write, and a throw on
 * the way leaves before the commit. The sync merge can also move the vault to the key of another
 * open vault. The rest reads and restores an entry's past versions, and reads row times from a
 * file without its key.
 */
#include "cipher.hpp"
#include "file_util.hpp"
#include "merge.hpp"
#include "merge_ancestor.hpp"
#include "schema.hpp"
#include "sqlite_util.hpp"
#include "stored_row.hpp"
#include "sync_merge.hpp"
#include "sync_state.hpp"
#include "vault.hpp"
#include "vault_lock.hpp"
#include "vault_write.hpp"

namespace quivane {
namespace {

// SQLiteCpp copies the bytes while binding, so the vector may be moved from or freed before the
// statement runs.
void bind_blob(SQLite::Statement& statement, int index, const Bytes& bytes) {
    statement.bind(index, bytes.data(), static_cast<int>(bytes.size()));
}

// The highest id the file ever gave: AUTOINCREMENT's record of it, or the highest row when a
// file has none.
std::int64_t last_given_id(SQLite::Database& db) {
    // Removed rows still count: with 5 as the highest row and 9 in the sequence the result is 9.
    // An empty table gives 0 here, not NULL.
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

// The creation time is matched beside the id, so that another entry holding the same id is not
// removed in its place. Such a mismatch deletes no row and throws like a missing one.
void remove_rows(SQLite::Database& db, const std::vector<RowKey>& removals) {
    SQLite::Statement erase(db, "DELETE FROM entries WHERE id = ? AND created_at = ?");
    for (const RowKey& key : removals) {
        // SQLite refuses new bindings on a statement that has run until it is reset.
        erase.reset();
        erase.bind(1, key.id);
        erase.bind(2, key.created_at);
        if (erase.exec() != 1) {
            throw EntryNotFoundError(key.id);
        }
    }
}

// Seals the row's entry again and writes it with its updated_at; gives the new nonce.
Bytes reseal_row(SQLite::Database& db, const StoredEntry& row, const Key& key) {
    if (!row.entry.id) {
        throw std::invalid_argument(ENTRY_WITHOUT_ID);
    }
    SQLite::Statement update(db,
                             "UPDATE entries SET nonce = ?, ciphertext = ?, updated_at = ?"
                             " WHERE id = ? AND created_at = ?");
    auto [nonce, sealed] = Vault::encrypt_entry_with_key(row.entry, key);
    bind_blob(update, 1, nonce);
    bind_blob(update, 2, sealed);
    update.bind(3, row.updated_at);
    update.bind(4, *row.entry.id);
    update.bind(5, row.created_at);
    if (update.exec() != 1) {
        throw EntryNotFoundError(*row.entry.id);
    }
    // A structured binding is not moved implicitly on return: without the move the nonce would be
    // copied.
    return std::move(nonce);
}

void update_rows(SQLite::Database& db, const std::vector<StoredEntry>& updates, const Key& key) {
    for (const StoredEntry& row : updates) {
        reseal_row(db, row, key);
    }
}

// Inserts the row with its own times; gives its id and nonce.
std::pair<std::int64_t, Bytes> insert_sealed_row(SQLite::Database& db, const StoredEntry& row,
                                                 const Key& key) {
    SQLite::Statement insert(db,
                             "INSERT INTO entries (id, nonce, ciphertext, created_at, updated_at)"
                             " VALUES (?, ?, ?, ?, ?)");
    auto [nonce, sealed] = Vault::encrypt_entry_with_key(row.entry, key);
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
    // The id given can differ from the one in `row`, when that one was taken or absent, so callers
    // must use this one for anything they attach to the row.
    return {db.getLastInsertRowid(), std::move(nonce)};
}

void insert_rows(SQLite::Database& db, const std::vector<StoredEntry>& inserts, const Key& key) {
    for (const StoredEntry& row : inserts) {
        insert_sealed_row(db, row, key);
    }
}

// The cast also finds a key stored as a blob, which SQLite never holds equal to a text. A name
// that matches no row changes nothing and raises no error here.
void set_meta_value(SQLite::Database& db, const char* name, const Bytes& value) {
    SQLite::Statement update(db, "UPDATE meta SET value = ? WHERE CAST(key AS TEXT) = ?");
    update.bind(1, value.data(), static_cast<int>(value.size()));
    update.bind(2, name);
    update.exec();
}

}  // namespace

// One row that fails to decrypt fails the whole reading, unlike read_row, which returns the row
// without its entry. The caller holds the transaction that makes the rows and the last id belong
// to one state.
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
    // Removals come first so that an id they free can be kept by an insert: with row 7 removed, an
    // inserted entry 7 finds its id free instead of getting a new one.
    remove_rows(write.db(), plan.removals);
    update_rows(write.db(), plan.updates, write.key());
    insert_rows(write.db(), plan.inserts, write.key());
    // The rows merged in and the ones changed get their state as any change of ours gives it.
    SyncStore(write.db(), write.key()).refresh(utc_timestamp());
    step("written");
    write.commit();
    step("committed");
}

Vault::SyncedRows Vault::list_synced() {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    SyncedRows synced;
    synced.rows = read_stored(state.connection, state.key);
    synced.state = read_sync_state(state.connection, state.key);
    return synced;
}

// `key_source` is needed only when the plan chooses the other key, and must then hold its key.
// That is checked before the write begins.
void Vault::apply_sync_merge(const SyncMergePlan& plan, const StoredRows& planned_on,
                             const Vault* key_source) {
    require_open();
    if (plan.empty()) {
        return;
    }
    if (plan.key == KeyChoice::other && (key_source == nullptr || !key_source->has_key_)) {
        throw std::invalid_argument("la clé de l'autre copie manque à la fusion");
    }
    Write write(*this);
    if (read_stored(write.db(), write.key()) != planned_on) {
        throw MergeOutdatedError(MERGE_OUTDATED);
    }
    SyncStore sync(write.db(), write.key());
    // Here the refresh precedes the plan's changes, where apply_merge has it last: the plan
    // carries its own sync states, and they are written after it.
    sync.refresh(utc_timestamp());
    for (const RowKey& removal : plan.removals) {
        sync.remove(removal.id);
    }
    remove_rows(write.db(), plan.removals);
    for (const SyncedRow& update : plan.updates) {
        // Sealing gives a new nonce, and the sync state is written with the one the row now holds.
        const Bytes nonce = reseal_row(write.db(), update.row, write.key());
        sync.write(*update.row.entry.id, nonce, update.sync);
    }
    for (const SyncedRow& insert : plan.inserts) {
        const auto [id, nonce] = insert_sealed_row(write.db(), insert.row, write.key());
        sync.write(id, nonce, insert.sync);
    }
    if (!plan.deletions.empty()) {
        sync.add_deletions(plan.deletions);
    }
    std::optional<KeyMaterial> material;
    if (plan.key == KeyChoice::other) {
        // The other copy's key material as its file holds it, and every row and record sealed
        // again under its key: the vault then opens with its password, as the other copy does.
        material = key_source->file_.key_material();
        set_meta_value(write.db(), "salt", material->salt);
        set_meta_value(write.db(), "check_nonce", material->check_nonce);
        set_meta_value(write.db(), "check_ciphertext", material->check_ciphertext);
        // Read back because an update of a missing meta row passes unnoticed; going on would seal
        // the rows under a key the file does not describe.
        if (read_key_material(write.db()) != *material) {
            throw VaultCorruptedError(VAULT_UNREADABLE);
        }
        // The rows are all decrypted under the old key before the first is sealed again, so no
        // query is still walking the table while it is updated. The temporary lives until the loop
        // ends.
        for (const StoredEntry& row : read_stored(write.db(), write.key()).entries) {
            reseal_row(write.db(), row, key_source->key_);
        }
        sync.reseal(key_source->key_);
        sync.set_key_time(plan.key_set_at);
    }
    step("written");
    write.commit(material);
    // The key in memory changes only once the commit has returned: a throw before this point
    // leaves the old one in place.
    if (material) {
        wipe_key();
        key_ = key_source->key_;
        has_key_ = true;
    }
    step("committed");
}

std::vector<EntryVersion> Vault::entry_history(std::int64_t id) {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    const auto row = read_row(state.connection, state.key, id);
    if (!row) {
        throw EntryNotFoundError(id);
    }
    // Only the row's creation time is used, so an entry whose current bytes no longer decrypt
    // still gives its history.
    return SyncStore(state.connection, state.key).read(id, row->created_at).history;
}

// `index` counts from 0 and the message from 1: index 2 in a history of two versions is refused as
// version 3.
void Vault::restore_version(std::int64_t id, std::size_t index) {
    const std::vector<EntryVersion> history = entry_history(id);
    if (index >= history.size()) {
        throw std::out_of_range("aucune version " + std::to_string(index + 1));
    }
    Entry entry = history[index].entry;
    // The version is written over the row asked for, whatever id it was kept with.
    entry.id = id;
    update_row(entry, nullptr, true);
}

// Needs no key, as ids and times are stored in clear. Any standard exception, from a file that
// does not open to a foreign schema, gives nullopt, while a vault without entries gives an empty
// list.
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
