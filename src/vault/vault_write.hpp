#pragma once

#include <optional>
#include <vector>

#include "file_write.hpp"
#include "sync_state.hpp"
#include "vault.hpp"

namespace quivane {

// One change of the vault as its entries' API makes it: the change of the file (FileWrite), the
// key the rows are sealed under, and the rows it wrote, which bring a listing of the file as the
// change found it up to date without a reading of every row.
class Vault::Write {
  public:
    using Basis = FileWrite::Basis;

    explicit Write(Vault& vault, Basis basis = Basis::read_file);
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;

    // The working copy, in its transaction.
    SQLite::Database& db() { return file_write_.db(); }
    // The open file, under the write lock, unchanged: what a change reads its state from.
    SQLite::Database& original() { return file_write_.original(); }
    const Key& key() const { return vault_.key_; }

    // FileWrite::commit, the vault then reading the new file.
    void commit(std::optional<KeyMaterial> new_material = std::nullopt);
    // The rows this change writes, ids ascending.
    void record(std::vector<WrittenRow> rows) { rows_ = std::move(rows); }
    // SyncStore::refresh of the working copy, unless it copies the file as the last change of
    // ours left it; the change then keeps the sync state whole, and the next one can trust it.
    void refresh_sync(SyncStore& sync, const std::string& now);

  private:
    // The sum of the rows this change leaves, when it keeps the sync state whole and knows
    // every row it writes.
    std::optional<std::uint64_t> rows_left();
    // Checks that the vault is open and marks the change's beginning, before the lock is taken.
    static VaultFile& begin(Vault& vault);
    void remember_own_change();

    Vault& vault_;
    FileWrite file_write_;
    std::optional<std::vector<WrittenRow>> rows_;
    // What the vault knew of its sync state when the change began, whether this change keeps
    // it whole, and the sum of the rows it found (sync_rows.hpp), when known.
    std::optional<ListedState> synced_before_;
    bool keeps_sync_state_ = false;
    std::optional<std::uint64_t> rows_found_;
};

}  // namespace quivane
