#include "vault_write.hpp"

#include <stdexcept>
#include <utility>

#include "stored_row.hpp"
#include "sync_rows.hpp"

namespace quivane {

Vault::Write::Write(Vault& vault, Basis basis)
    : vault_(vault),
      file_write_(begin(vault), basis),
      synced_before_(std::exchange(vault.synced_state_, std::nullopt)) {}

VaultFile& Vault::Write::begin(Vault& vault) {
    if (!vault.file_.is_open() || !vault.has_key_) {
        throw std::logic_error(VAULT_NOT_OPEN);
    }
    vault.step("begin");
    // From here the file may change: no listing is brought up to date with an earlier change.
    vault.own_change_.reset();
    return vault.file_;
}

void Vault::Write::refresh_sync(SyncStore& sync, const std::string& now) {
    // The file's stamp and the connection's data_version move with any write of another
    // program, in place or by rename, as they do for a listing kept without a reading.
    const auto& copied = file_write_.copied_state();
    if (!copied || !synced_before_ || *copied != *synced_before_) {
        rows_found_ = sync.refresh(now);
    } else {
        rows_found_ = stored_rows_digest(db());
    }
    keeps_sync_state_ = true;
}

std::optional<std::uint64_t> Vault::Write::rows_left() {
    if (!keeps_sync_state_ || !rows_found_ || !rows_) {
        return std::nullopt;
    }
    std::uint64_t sum = *rows_found_;
    // The rows as they were are those of the file copied, which the lock keeps unchanged.
    RowQuery before(original(), "SELECT id, nonce, ciphertext FROM entries WHERE id = ?");
    for (const WrittenRow& row : *rows_) {
        sqlite3_reset(before.get());
        before.bind(1, row.id);
        if (before.step()) {
            const StoredRow was = StoredRow::at(before);
            sum -= row_term(row.id, was.nonce_type, was.nonce);
        }
        if (row.sealed) {
            sum += row_term(row.id, SQLITE_BLOB, row.sealed->first);
        }
    }
    return sum;
}

void Vault::Write::commit(std::optional<KeyMaterial> new_material) {
    store_rows_digest(db(), rows_left());
    file_write_.commit(std::move(new_material), [this] { remember_own_change(); });
}

void Vault::Write::remember_own_change() {
    // The stamp is taken right after the swap: a write of another program's in between would
    // have to bypass the database's locks and fall within the same tick of the clock.
    try {
        const auto after = vault_.current_state(vault_.file_.connection());
        if (keeps_sync_state_) {
            vault_.synced_state_ = after;
        }
        if (rows_ && file_write_.copied_state() && after) {
            vault_.own_change_ = OwnChange{*file_write_.copied_state(), *after, std::move(*rows_)};
        }
    } catch (const std::exception&) {
        // The change is in the file; the next listing reads it.
    }
}

}  // namespace quivane
