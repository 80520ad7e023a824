#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "files/descriptor.hpp"
#include "sqlite_util.hpp"
#include "vault_file.hpp"

namespace quivane {

// One change of the vault file, from the write lock to the swap. Construction takes the write
// lock on the file at the path (following a file that a program of ours renamed there), checks
// the key material and copies the file into a private working copy, unnamed, in its folder.
// The change is written into `db()`; `commit` makes it the vault. Destroyed without a commit, it
// leaves the vault, its backups and its folder as they were. It holds no key: what it writes is
// sealed by its caller.
class FileWrite {
  public:
    // What the change was planned on. `read_file`: rows read from the file held (an id, a row's
    // version), which another version of the vault may give to another entry, so a version
    // that another program renamed over it is refused. `any_version`: nothing read (new rows
    // only), so such a version under the same key material is followed and changed instead.
    enum class Basis { read_file, any_version };

    FileWrite(VaultFile& file, Basis basis);
    ~FileWrite();
    FileWrite(const FileWrite&) = delete;
    FileWrite& operator=(const FileWrite&) = delete;

    // The working copy, in its transaction.
    SQLite::Database& db() { return *copy_; }
    // The open file, under the write lock, unchanged: what a change reads its state from.
    SQLite::Database& original() { return file_.connection(); }
    // The original as copied, when nothing wrote it while it was copied.
    const std::optional<ListedState>& copied_state() const { return copied_state_; }

    // Makes the written copy the vault: its backup first (the original file itself, when it
    // holds entries), then, once the path still names the original, the swap with it. The
    // file then reads the new file, under `new_material` when the change brought new key
    // material, and `on_read_written` hears it right then, before anything else is done. Old
    // backups are pruned only after that.
    void commit(std::optional<KeyMaterial> new_material,
                const std::function<void()>& on_read_written = {});

  private:
    void lock_file_at_path();
    // One attempt at the write lock; false when another program holds it and there is time
    // left to wait, VaultBusyError when there is none.
    bool try_begin(std::chrono::steady_clock::time_point deadline);
    // Opens the file at the path, when it is the one the connection holds locked.
    bool open_original();
    void make_working_copy();
    // Refuses when no file is at the path any more. Another file there (a sync tool's rename
    // since the lock was taken) is brought out by the swap and kept.
    void require_file_at_path() const;
    // Swaps the working copy and the file at the path (a rename where the file system cannot
    // swap); keeps what came out when it is not the original. The change is done from here.
    void put_in_place();
    // Gives the unnamed working copy its name in the vault's folder, for the swap.
    void name_working_copy();
    std::optional<std::filesystem::path> link_backup();
    void remove_stale_copies() const;
    // Moves the connection to the file written, when it is the one at the path; gives whether.
    bool read_written(const FileIdentity& written);
    // Keeps the written file beside the vault when another program removed it right after the
    // swap. Gives where.
    std::optional<std::filesystem::path> keep_if_removed() const;
    // Keeps the state the last change of ours wrote as a conflict copy beside the vault when
    // the file at the path no longer holds its changes; and, once this change is in place, the
    // state it wrote, for the next one to look at.
    void keep_lost_written_state();
    void remember_written_state() const;
    void end_original() noexcept;
    void abandon() noexcept;

    VaultFile& file_;
    Basis basis_;
    bool locked_ = false;
    // A descriptor of the original, kept until its lock is released (files/copy.hpp).
    Descriptor original_fd_;
    // The working copy: unnamed until just before the swap where the file system allows.
    Descriptor working_fd_;
    std::filesystem::path working_;
    std::unique_ptr<SQLite::Database> copy_;
    std::optional<std::filesystem::path> backup_;
    bool committed_ = false;
    // Where another program's file that the swap brought out was kept.
    std::optional<std::filesystem::path> kept_;
    std::optional<ListedState> copied_state_;
};

}  // namespace quivane
