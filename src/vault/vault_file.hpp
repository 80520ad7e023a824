#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "backup_folder.hpp"
#include "bytes.hpp"
#include "files/identity.hpp"
#include "listing.hpp"

namespace SQLite {
class Database;
}

namespace quivane {

// A sync tool's removal of the vault and its rename of another version in follow each other
// within milliseconds, a loaded machine's scheduling included; a vault missing for longer was
// moved or deleted.
inline constexpr int MISSING_FILE_WAIT_MS = 1000;

// The stored salt and check record a vault was opened with, as their bytes in the file.
struct KeyMaterial {
    Bytes salt, check_nonce, check_ciphertext;
    bool operator==(const KeyMaterial&) const = default;
};
// Read as opening reads them (vault.cpp), a repeated key refused alike: what is compared is
// what was opened.
KeyMaterial read_key_material(SQLite::Database& connection);

// Which file the vault's path names, and the one connection that reads it. Sync tools and other
// programs of ours rename files over the path at any instant: this tells whether the path still
// names the file read, follows a file renamed there when that is safe, and keeps the seams every
// write of the file goes through (its steps, the lock's wait, where kept copies are reported).
// It holds no key: only the key material the file must keep, which tells a file sealed under
// another master password (docs/sync-safe-writes.md).
class VaultFile {
  public:
    VaultFile(std::filesystem::path path, int backup_limit);
    ~VaultFile();
    VaultFile(const VaultFile&) = delete;
    VaultFile& operator=(const VaultFile&) = delete;

    // The vault's name as given.
    const std::filesystem::path& path() const { return path_; }
    // The open file's name with every link resolved, once, at opening: the copies of a change
    // are made in its folder and swapped with it, so a link to the vault stays a link. Empty
    // before the first opening.
    const std::filesystem::path& name() const { return file_; }
    int backup_limit() const { return backup_limit_; }

    // A connection to the file at the path, and the identity of the file it reads.
    struct Connection {
        std::unique_ptr<SQLite::Database> db;
        FileIdentity identity;
    };
    // Resolves the path's links; the file it leads to is the one every later look compares.
    void resolve();
    Connection connect() const;
    // Reads from now on through `connection`, a file under `material`.
    void hold(Connection connection, KeyMaterial material);
    void close() noexcept;
    bool is_open() const { return connection_ != nullptr; }
    // The connection to the file read; needs is_open().
    SQLite::Database& connection() const { return *connection_; }

    const FileIdentity& identity() const { return identity_; }
    const KeyMaterial& key_material() const { return key_material_; }
    // Fails with VaultChangedError when the file `connection` reads is under other key material.
    void require_key_material(SQLite::Database& connection) const;

    // Whether the file at the path is still the one the connection reads.
    bool path_names_open_file() const;
    // The identity of the regular file at the path, waiting out a sync tool's instant between
    // its removal of the file and its rename of its own version in; absent when none came.
    std::optional<FileIdentity> identity_at_path() const;
    // Moves the connection to the file now at the path when another file was renamed there:
    // for a write only when a program of ours put it there (replaced_by_us), for a read when it
    // holds the same key material. Nothing is followed while no file is at the path. Fails with
    // VaultChangedError when the new file is under another key, and for a write with
    // VaultReplacedError when the file is foreign.
    enum class Purpose { read, write };
    void follow_path(Purpose purpose);
    // Vault::follow_outside_change, for the open file.
    bool follow_outside_change();
    // The state of the open file now, seen through `connection`, which reads it; absent when
    // the path does not lead to that file, or it cannot be told.
    std::optional<ListedState> state(SQLite::Database& connection) const;

    // "Sauvegardes" beside the real file: a vault reached through a link at its name and the
    // same vault opened by its own path keep one set of backups.
    std::filesystem::path backup_directory() const;
    BackupFolder backup_folder() const;
    // A backup that is the open file itself, under another name, if there is one.
    std::optional<std::filesystem::path> backup_of_open_file() const;

    using KeptCopyNotice = std::function<void(const std::filesystem::path&)>;
    void on_kept_copy(KeptCopyNotice notice) { kept_copy_notice_ = std::move(notice); }
    void report_kept_copy(const std::filesystem::path& copy) const {
        if (kept_copy_notice_) {
            kept_copy_notice_(copy);
        }
    }
    void keep_written_states_in(std::filesystem::path folder) {
        written_states_ = std::move(folder);
    }
    const std::filesystem::path& written_states() const { return written_states_; }

    // How long an operation waits for another program's lock: BUSY_TIMEOUT_MS, lowered by
    // tests that wait it out on purpose. Applies to the open connection and to every later one.
    int busy_timeout_ms() const { return busy_timeout_ms_; }
    void set_busy_timeout(int milliseconds);
    // How long a vault missing from its path is waited for: a sync tool's instant, never more
    // than the wait for a lock.
    std::chrono::milliseconds gap_wait() const {
        return std::chrono::milliseconds(std::min(busy_timeout_ms_, MISSING_FILE_WAIT_MS));
    }

    // Marks the steps of every write, for tests that act from another process between them.
    void step(std::string_view name) const {
        if (step_hook_) {
            step_hook_(name);
        }
    }
    void set_step_hook(std::function<void(std::string_view)> hook) { step_hook_ = std::move(hook); }
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // The clock that names backups, for tests.
    void set_backup_clock(Clock clock) { backup_clock_ = std::move(clock); }

  private:
    friend class FileWrite;

    // Reads from now on through `next`, and notes whether it holds entries: a table that cannot
    // be read fails, or counts as holding some.
    enum class Unreadable { fails, as_holding };
    void take(Connection next, Unreadable unreadable);
    bool replaced_by_us() const;
    // A write just took the lock on the open file while the path named it.
    void seen_under_lock();
    // A write put the file under new key material.
    void set_key_material(KeyMaterial material) { key_material_ = std::move(material); }

    std::filesystem::path path_;
    int backup_limit_;
    std::filesystem::path file_;
    std::unique_ptr<SQLite::Database> connection_;
    FileIdentity identity_;
    // Numbers the connections this vault makes, so that a state seen by an earlier one is
    // never taken for one of the current connection.
    std::uint64_t connection_number_ = 0;
    // The connection's data_version when this program last looked: it moves when another
    // connection commits into the file.
    std::int64_t data_version_ = 0;
    // Whether the open file held no entries when this program last looked at it while it was
    // at the path: a file without entries has nothing that a write following the file renamed
    // over it could mistake, and it is told without a statement on a file that may be gone.
    bool empty_when_seen_ = false;
    // Whether a read or a write moved to a file another program renamed over the path since
    // follow_outside_change last told.
    bool followed_ = false;
    // Every write checks that the file still holds this key material, as stored.
    KeyMaterial key_material_;
    int busy_timeout_ms_;
    std::function<void(std::string_view)> step_hook_;
    Clock backup_clock_;
    KeptCopyNotice kept_copy_notice_;
    std::filesystem::path written_states_;
};

}  // namespace quivane
