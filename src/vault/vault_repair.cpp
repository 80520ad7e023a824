#include "cipher.hpp"
#include "sqlite_util.hpp"
#include "stored_row.hpp"
#include "vault.hpp"
#include "vault_lock.hpp"
#include "vault_write.hpp"

namespace quivane {
namespace {

std::span<const unsigned char> blob_of(const SQLite::Column& column) {
    return {static_cast<const unsigned char*>(column.getBlob()),
            static_cast<std::size_t>(column.getBytes())};
}

void bind_blob(SQLite::Statement& statement, int index, const Bytes& bytes) {
    statement.bind(index, bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

std::optional<Vault::EntryRow> Vault::read_row(SQLite::Database& connection, const Key& key,
                                               std::int64_t id) {
    SQLite::Statement query(
        connection, "SELECT nonce, ciphertext, created_at, updated_at FROM entries WHERE id = ?");
    query.bind(1, id);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    EntryRow result;
    result.id = id;
    result.created_at = query.getColumn(2).getString();
    result.updated_at = query.getColumn(3).getString();
    // The types first: asking for a blob converts the value in place.
    const SQLite::Column nonce = query.getColumn(0);
    const SQLite::Column ciphertext = query.getColumn(1);
    const int nonce_type = nonce.getType();
    const int ciphertext_type = ciphertext.getType();
    const StoredRow row{id, nonce_type, blob_of(nonce), ciphertext_type, blob_of(ciphertext)};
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
    step("written");
    write.commit();
    step("committed");
}

}  // namespace quivane
