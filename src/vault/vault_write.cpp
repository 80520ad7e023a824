#include "vault_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "file_util.hpp"
#include "schema.hpp"
#include "vault_lock.hpp"

namespace quivane {
namespace {

// The working copy of a change lies beside the vault as ".~{name}-XXXXXX.tmp": hidden, and of a
// form that sync tools commonly leave alone.
std::string working_prefix(const std::filesystem::path& file) {
    return ".~" + file.filename().string() + "-";
}
constexpr std::string_view WORKING_SUFFIX = ".tmp";
constexpr std::string_view JOURNAL_SUFFIX = "-journal";

bool is_working_copy_name(const std::string& name, const std::string& prefix) {
    std::string_view rest(name);
    if (!rest.starts_with(prefix)) {
        return false;
    }
    rest.remove_prefix(prefix.size());
    if (rest.ends_with(JOURNAL_SUFFIX)) {
        rest.remove_suffix(JOURNAL_SUFFIX.size());
    }
    return rest.size() == 6 + WORKING_SUFFIX.size() && rest.ends_with(WORKING_SUFFIX);
}

// Gives the file open at `fd` the further name `to` without replacing anything: through
// /proc/self/fd, so that the link is made to that very file even if a rename just gave its name
// to another. False when the name is taken.
bool link_open_file(int fd, const std::filesystem::path& to, const std::filesystem::path& by_name,
                    int& keep_open) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        sync_directory(to.parent_path());
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    return link_or_copy_no_replace(by_name, to, keep_open);
}

}  // namespace

Vault::Write::Write(Vault& vault) : vault_(vault) {
    if (!vault_.connection_ || !vault_.has_key_) {
        throw std::logic_error(VAULT_NOT_OPEN);
    }
    vault_.step("begin");
    // From here the file may change: no listing is brought up to date with an earlier change.
    vault_.own_change_.reset();
    try {
        lock_file_at_path();
        // Nothing is written, not even a copy, under a key that another program has replaced.
        vault_.require_key_material(original());
        vault_.step("locked");
        remove_stale_copies();
        make_working_copy();
    } catch (...) {
        abandon();
        throw;
    }
}

Vault::Write::~Write() {
    abandon();
}

void Vault::Write::abandon() noexcept {
    copy_.reset();
    if (!committed_) {
        if (!working_.empty()) {
            remove_quietly(working_);
            remove_quietly(with_suffix(working_, std::string(JOURNAL_SUFFIX)));
            working_.clear();
        }
        // A change that did not happen leaves no backup behind, and pruned nothing.
        if (backup_) {
            remove_quietly(*backup_);
            backup_.reset();
        }
    }
    end_original();
    if (original_fd_ >= 0) {
        ::close(original_fd_);
        original_fd_ = -1;
    }
}

void Vault::Write::lock_file_at_path() {
    for (int attempt = 0;; ++attempt) {
        try {
            original().exec("BEGIN IMMEDIATE");
        } catch (const SQLite::Exception& error) {
            if (is_lock_error(error)) {
                std::throw_with_nested(VaultBusyError(VAULT_BUSY));
            }
            throw;
        }
        locked_ = true;
        const bool in_wal = original().execAndGet("PRAGMA journal_mode").getString() == "wal";
        if (!in_wal && vault_.path_names_open_file()) {
            return;
        }
        end_original();
        if (attempt == 3) {
            throw VaultReplacedError(VAULT_REPLACED);
        }
        if (in_wal) {
            leave_wal_mode(original());
        } else {
            vault_.follow_path(Purpose::write);
        }
    }
}

void Vault::Write::make_working_copy() {
    original_fd_ = ::open(vault_.file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (original_fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), vault_.file_.string());
    }
    struct stat status {};
    if (::fstat(original_fd_, &status) != 0 ||
        FileIdentity{status.st_dev, status.st_ino} != vault_.identity_) {
        throw VaultReplacedError(VAULT_REPLACED);
    }
    // Renaming needs only the folder's permission: a vault file the user made read-only would
    // be replaced all the same, where writing it in place is refused.
    if (::access(vault_.file_.c_str(), W_OK) != 0) {
        throw std::system_error(errno, std::generic_category(), vault_.file_.string());
    }
    working_ = create_unique_file(vault_.file_.parent_path(), working_prefix(vault_.file_),
                                  std::string(WORKING_SUFFIX));
    // The new file takes the place of the old one with its permissions: a vault the user made
    // readable to a group (a sync service's, say) stays so.
    if (::chmod(working_.c_str(), status.st_mode & 07777) != 0) {
        throw std::system_error(errno, std::generic_category(), working_.string());
    }
    // Under the write lock the file holds exactly its last commit, with no journal to apply:
    // its bytes are the database.
    copy_file_bytes(vault_.file_, working_, original_fd_);
    // Taken once the copy is made: a write during the copy leaves another stamp than the one
    // a listing took before it.
    copied_state_ = vault_.current_state(original());
    copy_ =
        std::make_unique<SQLite::Database>(working_, SQLite::OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    distrust_schema(*copy_);
    // The copy becomes the vault whole or not at all, so it needs no journal on disk (a crash
    // throws it away) and no flush per commit: it is flushed once, before the rename. The
    // journal in memory still undoes a failed statement.
    if (copy_->execAndGet("PRAGMA journal_mode=MEMORY").getString() != "memory") {
        throw SQLite::Exception("mode de journal refusé pour la copie de travail", SQLITE_ERROR);
    }
    copy_->exec("PRAGMA synchronous=OFF");
    copy_->exec("PRAGMA foreign_keys=ON");
    copy_->exec("BEGIN IMMEDIATE");
}

void Vault::Write::require_path_unchanged() const {
    if (!vault_.path_names_open_file()) {
        throw VaultReplacedError(VAULT_REPLACED);
    }
}

std::optional<std::filesystem::path> Vault::Write::link_backup() {
    if (original().execAndGet("SELECT count(*) FROM entries").getInt64() == 0) {
        return std::nullopt;
    }
    // A change killed between its backup and its rename left the file linked among the
    // backups already: that is the backup of this very state, and it stays where it is
    // whatever becomes of this change.
    if (auto earlier = vault_.backup_of_open_file()) {
        return earlier;
    }
    const auto folder = vault_.backup_folder_made();
    // More backups than kept are there only when the last change was stopped between its
    // rename and its pruning: what it had to remove goes now, before this change adds one.
    vault_.prune_backups();
    auto backup = vault_.take_backup_name(folder, [&](const std::filesystem::path& name) {
        return link_open_file(original_fd_, name, vault_.file_, original_fd_);
    });
    backup_ = backup;
    return backup;
}

void Vault::Write::commit(std::optional<KeyMaterial> new_material) {
    copy_->exec("COMMIT");
    copy_.reset();
    const auto written = regular_file_identity(working_);
    if (!written) {
        throw VaultReplacedError(VAULT_REPLACED);
    }
    require_path_unchanged();
    const auto backup = link_backup();
    vault_.step("backup");
    // The last look before the rename: from here a rename of another program's comes after
    // this change, which is then in the file it replaced.
    require_path_unchanged();
    sync_file(working_);
    std::filesystem::rename(working_, vault_.file_);
    committed_ = true;
    try {
        sync_directory(vault_.file_.parent_path());
    } catch (const std::exception&) {
        // The change is at the path already; only its survival of a power cut is less sure.
    }

    end_original();
    if (new_material) {
        vault_.key_material_ = std::move(*new_material);
    }
    try {
        Connection next = vault_.connect();
        if (next.identity == *written) {
            vault_.connection_ = std::move(next.db);
            vault_.identity_ = next.identity;
            ++vault_.connection_number_;
            vault_.data_version_ = vault_.connection_->execAndGet("PRAGMA data_version").getInt64();
            remember_own_change();
        }
    } catch (const std::exception&) {
        // The change is in the file; the next operation follows it there.
    }
    if (backup) {
        // The original's time is its last change; the backup is dated when it became one, so
        // that pruning keeps it among the newest.
        ::utimensat(AT_FDCWD, backup->c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    }
    try {
        vault_.prune_backups();
    } catch (const std::exception&) {
        // Old backups that cannot be removed now are removed after a later change.
    }
}

void Vault::Write::remember_own_change() {
    // The stamp is taken right after the rename: a write of another program's in between would
    // have to bypass the database's locks and fall within the same tick of the clock.
    const auto after = vault_.current_state(*vault_.connection_);
    if (rows_ && copied_state_ && after) {
        vault_.own_change_ = OwnChange{*copied_state_, *after, std::move(*rows_)};
    }
}

void Vault::Write::remove_stale_copies() const {
    // Left by a program that died in the middle of a change: changes are made only under the
    // write lock, which this one holds.
    const std::string prefix = working_prefix(vault_.file_);
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(vault_.file_.parent_path(), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto name = it->path().filename().string();
        struct stat status {};
        if (is_working_copy_name(name, prefix) && ::lstat(it->path().c_str(), &status) == 0 &&
            S_ISREG(status.st_mode)) {
            remove_quietly(it->path());
        }
    }
}

void Vault::Write::end_original() noexcept {
    if (locked_) {
        // Nothing was written to the original: ending its transaction only releases the lock.
        sqlite3_exec(vault_.connection_->getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
        locked_ = false;
    }
}

}  // namespace quivane
