#include "cipher.hpp"
#include "sqlite_util.hpp"
#include "stored_row.hpp"
#include "sync_state.hpp"
#include "vault.hpp"
#include "vault_lock.hpp"
#include "vault_write.hpp"

namespace quivane {
namespace {

void bind_blob(SQLite::Statement& statement, int index, const Bytes& bytes) {
    statement.bind(index, bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

std::optional<Vault::EntryRow> Vault::read_row(SQLite::Database& connection, const Key& key,
                                               std::int64_t id) {
    RowQuery query(
        connection,
        "SELECT id, nonce, ciphertext, created_at, updated_at FROM entries WHERE id = ?");
    query.bind(1, id);
    if (!query.step()) {
        return std::nullopt;
    }
    EntryRow result;
    result.id = id;
    result.created_at = query.text(3);
    result.updated_at = query.text(4);
    const StoredRow row = StoredRow::at(query);
    GcmOpener opener(key);
    try {
        result.entry = decrypt_entry(row, opener);
    } catch (const VaultCorruptedError&) {
        // A damaged row is what a repair looks for: told by the absent entry.
    }
    return result;
}

std::optional<Vault::EntryRow> Vault::read_entry_row(std::int64_t id) {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    return read_row(state.connection, state.key, id);
}

void Vault::repair_entries(const std::vector<RowRepair>& repairs) {
    require_open();
    if (repairs.empty()) {
        return;
    }
    Write write(*this);
    // Judged again under the write lock: a row that another program changed since it was
    // found damaged is no longer this repair's to replace or remove.
    for (const RowRepair& repair : repairs) {
        const auto row = read_row(write.db(), write.key(), repair.id);
        if (!row || row->created_at != repair.created_at || row->entry) {
            throw DamagedRowChangedError(repair.id);
        }
    }
    {
        SQLite::Statement update(write.db(),
                                 "UPDATE entries SET nonce = ?, ciphertext = ?, updated_at = ?"
                                 " WHERE id = ?");
        SQLite::Statement erase(write.db(), "DELETE FROM entries WHERE id = ?");
        for (const RowRepair& repair : repairs) {
            if (repair.restored) {
                // Sealed again under this vault's key: the backup may be under another.
                const auto [nonce, sealed] = encrypt_entry_with_key(*repair.restored, write.key());
                update.reset();
                bind_blob(update, 1, nonce);
                bind_blob(update, 2, sealed);
                update.bind(3, repair.restored_updated_at);
                update.bind(4, repair.id);
                update.exec();
            } else {
                erase.reset();
                erase.bind(1, repair.id);
                erase.exec();
            }
        }
    }
    {
        // A row put back from a backup keeps its identity, its times now unknown. A row removed
        // because nothing could put it back is no deletion: other copies may hold it intact.
        SyncStore sync(write.db(), write.key());
        for (const RowRepair& repair : repairs) {
            if (!repair.restored) {
                sync.remove(repair.id);
            }
        }
        sync.refresh(utc_timestamp());
    }
    step("written");
    write.commit();
    step("committed");
}

}  // namespace quivane
