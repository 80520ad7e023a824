#include "file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>

#include "files/copy.hpp"
#include "files/private_files.hpp"

#include "conflict_copies.hpp"
#include "constants.hpp"
#include "errors.hpp"
#include "fd_vfs.hpp"
#include "file_util.hpp"
#include "schema.hpp"
#include "written_state.hpp"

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
                    Descriptor& keep_open) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        sync_directory(to.parent_path());
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // A file renamed over it since took its name, and left it with none (no link can be made
    // to it then): its bytes are copied from the descriptor, never the file now at its name.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && (held.st_nlink == 0 || ::stat(by_name.c_str(), &named) != 0 ||
                                    named.st_dev != held.st_dev || named.st_ino != held.st_ino)) {
        const int out =
            ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            if (errno == EEXIST) {
                return false;
            }
            throw std::system_error(errno, std::generic_category(), to.string());
        }
        try {
            copy_descriptor_bytes(fd, out, to);
            if (sync_descriptor(out) != 0 && errno != EINVAL && errno != EROFS) {
                throw std::system_error(errno, std::generic_category(), to.string());
            }
        } catch (...) {
            ::close(out);
            remove_quietly(to);
            throw;
        }
        ::close(out);
        sync_directory(to.parent_path());
        return true;
    }
    return link_or_copy_no_replace(by_name, to, keep_open);
}

// Gives the file open at `fd` the owner and group in `status`, as far as this process may:
// only the superuser gives a file away, and an owner may give it only a group of their own.
void keep_owner(int fd, const struct stat& status) {
    if (::fchown(fd, status.st_uid, status.st_gid) == 0) {
        return;
    }
    if (errno == EPERM && ::fchown(fd, static_cast<uid_t>(-1), status.st_gid) == 0) {
        return;
    }
    if (errno != EPERM) {
        throw std::system_error(errno, std::generic_category(), "fchown");
    }
}

// A fresh name of the working copy's form: the prefix, six characters, the suffix.
std::filesystem::path random_working_name(const std::filesystem::path& file) {
    static constexpr std::string_view LETTERS =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = working_prefix(file);
    for (int i = 0; i < 6; ++i) {
        name += LETTERS[randombytes_uniform(static_cast<std::uint32_t>(LETTERS.size()))];
    }
    name += WORKING_SUFFIX;
    return file.parent_path() / name;
}

// An unnamed file in `folder` (O_TMPFILE): no other program sees it until it is given a name.
// -1 where the file system cannot make one, or where it could not be named later because the
// process's descriptors are not reachable by name (/proc not mounted).
int unnamed_file_in(const std::filesystem::path& folder) {
    if (::access("/proc/self/fd", X_OK) != 0) {
        return -1;
    }
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
        return -1;
    }
    throw std::system_error(errno, std::generic_category(), folder.string());
}

}  // namespace

FileWrite::FileWrite(VaultFile& file, Basis basis) : file_(file), basis_(basis) {
    try {
        lock_file_at_path();
        // Nothing is written, not even a copy, under a key that another program has replaced.
        file_.require_key_material(original());
        file_.step("locked");
        keep_lost_written_state();
        remove_stale_copies();
        make_working_copy();
    } catch (...) {
        abandon();
        throw;
    }
}

FileWrite::~FileWrite() {
    abandon();
}

void FileWrite::abandon() noexcept {
    copy_.reset();
    if (!committed_) {
        if (!working_.empty()) {
            remove_quietly(working_);
            working_.clear();
        }
        // A change that did not happen leaves no backup behind, and pruned nothing.
        if (backup_) {
            remove_quietly(*backup_);
            backup_.reset();
        }
    }
    working_fd_.close();
    end_original();
    original_fd_.close();
}

void FileWrite::lock_file_at_path() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(file_.busy_timeout_ms());
    for (int moved = 0;;) {
        // Before every statement, each attempt included: the database engine takes a rollback
        // journal by the path's name as its file's own, so a statement on a file that is no
        // longer at the path (a backup, since another program's change) could roll another
        // writer's journal into it.
        if (!file_.identity_at_path()) {
            throw VaultReplacedError(VAULT_REPLACED);
        }
        // A change of new rows alone holds to no row of the file it read: another version of
        // the vault that a sync tool renamed in since is as good a base, and is taken as one.
        file_.follow_path(basis_ == Basis::any_version ? VaultFile::Purpose::read
                                                       : VaultFile::Purpose::write);
        if (!try_begin(deadline)) {
            continue;
        }
        locked_ = true;
        const bool in_wal = original().execAndGet("PRAGMA journal_mode").getString() == "wal";
        if (!in_wal && open_original()) {
            file_.seen_under_lock();
            return;
        }
        end_original();
        if (++moved == 4) {
            throw VaultReplacedError(VAULT_REPLACED);
        }
        if (in_wal && file_.path_names_open_file()) {
            leave_wal_mode(original());
        }
    }
}

bool FileWrite::open_original() {
    // The file is opened by the name and known by its descriptor: the one at the path when the
    // lock was held, whatever is renamed over it later, is the one copied.
    original_fd_.reset(::open(file_.name().c_str(), O_RDONLY | O_CLOEXEC));
    if (!original_fd_.valid()) {
        if (errno == ENOENT) {
            return false;
        }
        throw std::system_error(errno, std::generic_category(), file_.name().string());
    }
    struct stat status {};
    if (::fstat(original_fd_.get(), &status) != 0 ||
        FileIdentity{status.st_dev, status.st_ino} != file_.identity()) {
        original_fd_.close();
        return false;
    }
    return true;
}

bool FileWrite::try_begin(std::chrono::steady_clock::time_point deadline) {
    // The engine's own wait would retry on the file it holds, without looking at the path
    // again: this one waits, and looks before every attempt.
    sqlite3* handle = original().getHandle();
    sqlite3_busy_timeout(handle, 0);
    const int result = sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(handle, file_.busy_timeout_ms());
    if (result == SQLITE_OK) {
        return true;
    }
    const int code = result & 0xFF;
    try {
        throw SQLite::Exception(handle, result);
    } catch (const SQLite::Exception&) {
        if (code != SQLITE_BUSY && code != SQLITE_LOCKED) {
            throw;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::throw_with_nested(VaultBusyError(VAULT_BUSY));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
}

void FileWrite::make_working_copy() {
    struct stat status {};
    if (::fstat(original_fd_.get(), &status) != 0) {
        throw std::system_error(errno, std::generic_category(), file_.name().string());
    }
    // Renaming needs only the folder's permission: a vault file the user made read-only would
    // be replaced all the same, where writing it in place is refused. Judged with the rights the
    // process acts with, as an open for writing would be, on the file held: a sync tool may be
    // between its removal of the name and its rename.
    const std::string held = "/proc/self/fd/" + std::to_string(original_fd_.get());
    const bool by_descriptor = ::access("/proc/self/fd", X_OK) == 0;
    if (::faccessat(AT_FDCWD, by_descriptor ? held.c_str() : file_.name().c_str(), W_OK,
                    AT_EACCESS) != 0) {
        throw std::system_error(errno, std::generic_category(), file_.name().string());
    }
    working_fd_.reset(unnamed_file_in(file_.name().parent_path()));
    if (!working_fd_.valid()) {
        // Named from the start where no unnamed file can be made, under the form that the
        // next change removes if this one is killed.
        working_ = create_unique_file(file_.name().parent_path(), working_prefix(file_.name()),
                                      std::string(WORKING_SUFFIX));
        working_fd_.reset(::open(working_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!working_fd_.valid()) {
            throw std::system_error(errno, std::generic_category(), working_.string());
        }
    }
    // The new file takes the place of the old one with its owner, group and permissions: a
    // change made by root or by a backup job leaves the vault its owner's, and a vault the user
    // made readable to a group (a sync service's, say) stays so. The owner first: a change of
    // owner clears the set-id bits.
    keep_owner(working_fd_.get(), status);
    if (::fchmod(working_fd_.get(), status.st_mode & 07777) != 0) {
        throw std::system_error(errno, std::generic_category(), file_.name().string());
    }
    // Under the write lock the file holds exactly its last commit, with no journal to apply:
    // its bytes are the database.
    copy_descriptor_bytes(original_fd_.get(), working_fd_.get(), file_.name());
    // Taken once the copy is made: a write during the copy leaves another stamp than the one
    // a listing took before it.
    copied_state_ = file_.state(original());
    // Written through its descriptor: the file may have no name yet.
    copy_ = std::make_unique<SQLite::Database>(descriptor_database_name(working_fd_.get()),
                                               SQLite::OPEN_READWRITE, 0, fd_vfs_name());
    distrust_schema(*copy_);
    // The copy becomes the vault whole or not at all, so it needs no journal on disk (a crash
    // throws it away) and no flush per commit: it is flushed once, before the swap. The
    // journal in memory still undoes a failed statement.
    if (copy_->execAndGet("PRAGMA journal_mode=MEMORY").getString() != "memory") {
        throw SQLite::Exception("mode de journal refusé pour la copie de travail", SQLITE_ERROR);
    }
    copy_->exec("PRAGMA synchronous=OFF");
    copy_->exec("PRAGMA foreign_keys=ON");
    copy_->exec("BEGIN IMMEDIATE");
}

void FileWrite::require_file_at_path() const {
    if (!file_.identity_at_path()) {
        throw VaultReplacedError(VAULT_REPLACED);
    }
}

std::optional<std::filesystem::path> FileWrite::link_backup() {
    if (!holds_entries(original())) {
        return std::nullopt;
    }
    // A change killed between its backup and its swap left the file linked among the
    // backups already: that is the backup of this very state, and it stays where it is
    // whatever becomes of this change.
    if (auto earlier = file_.backup_of_open_file()) {
        return earlier;
    }
    const BackupFolder backups = file_.backup_folder();
    const auto folder = backups.made();
    // More backups than kept are there only when the last change was stopped between its
    // swap and its pruning: what it had to remove goes now, before this change adds one.
    backups.prune();
    auto backup = backups.take_name(folder, [&](const std::filesystem::path& name) {
        return link_open_file(original_fd_.get(), name, file_.name(), original_fd_);
    });
    backup_ = backup;
    return backup;
}

void FileWrite::commit(std::optional<KeyMaterial> new_material,
                       const std::function<void()>& on_read_written) {
    copy_->exec("COMMIT");
    copy_.reset();
    const auto stamp = file_stamp(working_fd_.get());
    if (!stamp) {
        throw std::system_error(errno, std::generic_category(), file_.name().string());
    }
    const FileIdentity written = stamp->identity;
    // Flushed before the last look, not after: the flush may take a tenth of a second, and a
    // file that another program renames over the vault meanwhile must not go unseen.
    if (sync_descriptor(working_fd_.get()) != 0 && errno != EINVAL && errno != EROFS) {
        throw std::system_error(errno, std::generic_category(), file_.name().string());
    }
    // The change is whole in the copy and planned on the file held under the lock: a file that
    // a sync tool renamed over that one meanwhile is another device's version, which the swap
    // brings out and keeps beside the vault for a merge. Refusing here would lose this change
    // to a retry that the user may never make.
    require_file_at_path();
    const auto backup = link_backup();
    file_.step("backup");
    name_working_copy();
    require_file_at_path();
    file_.step("swap");
    put_in_place();
    file_.step("swapped");
    remember_written_state();
    try {
        sync_directory(file_.name().parent_path());
    } catch (const std::exception&) {
        // The change is at the path already; only its survival of a power cut is less sure.
    }

    end_original();
    if (new_material) {
        file_.set_key_material(std::move(*new_material));
    }
    if (read_written(written) && on_read_written) {
        on_read_written();
    }
    if (backup) {
        // The original's time is its last change; the backup is dated when it became one, so
        // that pruning keeps it among the newest.
        ::utimensat(AT_FDCWD, backup->c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    }
    try {
        file_.backup_folder().prune();
    } catch (const std::exception&) {
        // Old backups that cannot be removed now are removed after a later change.
    }
    if (kept_) {
        file_.report_kept_copy(*kept_);
    }
    // Looked at last, when the most time has passed since the swap.
    if (const auto rescued = keep_if_removed()) {
        file_.report_kept_copy(*rescued);
    }
}

std::optional<std::filesystem::path> FileWrite::keep_if_removed() const {
    // A sync tool that looked at the vault just before the swap may remove what is at the path
    // just after it, to rename its own version in: Syncthing checks that the file is the one it
    // knows, then removes it, then renames. The swap landing between its look and its removal
    // would lose the change, unseen by either program. A written file that has no name left
    // is such a change (a sync tool's conflict copy of it keeps a name): it is kept beside the
    // vault, like another program's version, for a merge to bring back.
    struct stat status {};
    if (::fstat(working_fd_.get(), &status) != 0 || status.st_nlink != 0) {
        return std::nullopt;
    }
    const auto folder = file_.name().parent_path();
    std::filesystem::path temporary;
    try {
        temporary =
            create_unique_file(folder, working_prefix(file_.name()), std::string(WORKING_SUFFIX));
        const Descriptor out(::open(temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!out.valid()) {
            throw std::system_error(errno, std::generic_category(), temporary.string());
        }
        copy_descriptor_bytes(working_fd_.get(), out.get(), temporary);
        ::fchmod(out.get(), status.st_mode & 07777);
        return keep_as_conflict_copy(temporary, file_.name());
    } catch (const std::exception&) {
        // The change is lost only if this copy cannot be made either; the working copy, named
        // as a stale one, goes at the next change.
        if (!temporary.empty()) {
            remove_quietly(temporary);
        }
        return std::nullopt;
    }
}

void FileWrite::keep_lost_written_state() {
    if (file_.written_states().empty()) {
        return;
    }
    const auto link = written_state_link(file_.written_states(), file_.name());
    const auto identity = regular_file_identity(link);
    if (!identity || *identity == file_.identity()) {
        // Nothing kept, or the state is still at the path: no read at all.
        return;
    }
    try {
        bool held = false;
        {
            SQLite::Database written(link, SQLite::OPEN_READONLY, file_.busy_timeout_ms());
            distrust_schema(written);
            held = holds_changes_of(original(), written);
        }
        if (!held) {
            // Another name of the same file, beside the vault, given the conflict copy's form:
            // the sync tool's own conflict copy of it, if one is still there, is merged too, to
            // no effect.
            std::filesystem::path temporary;
            for (int attempt = 0; temporary.empty() && attempt < 100; ++attempt) {
                const auto name = random_working_name(file_.name());
                if (::link(link.c_str(), name.c_str()) == 0) {
                    temporary = name;
                } else if (errno == EXDEV) {
                    std::filesystem::copy_file(link, name);
                    temporary = name;
                } else if (errno != EEXIST) {
                    throw std::system_error(errno, std::generic_category(), name.string());
                }
            }
            if (temporary.empty()) {
                return;
            }
            file_.report_kept_copy(keep_as_conflict_copy(temporary, file_.name()));
        }
        remove_quietly(link);
    } catch (const std::exception&) {
        // Left where it is: the next change looks at it again.
    }
}

void FileWrite::remember_written_state() const {
    // A further name of the written file, which costs no copy: whatever a sync tool renames
    // over the vault or over its conflict copies, this state stays reachable until the next
    // change has found it in the vault or kept it beside.
    auto fresh = std::filesystem::path();
    std::filesystem::path link;
    fresh += ".new";
    try {
        if (file_.written_states().empty()) {
            return;
        }
        std::filesystem::create_directories(file_.written_states());
        link = written_state_link(file_.written_states(), file_.name());
        fresh = link;
        fresh += ".new";
        remove_quietly(fresh);
        const std::string proc = "/proc/self/fd/" + std::to_string(working_fd_.get());
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, fresh.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            // Another file system, or the written file already gone (kept below): the state
            // kept before stays.
            return;
        }
        std::filesystem::rename(fresh, link);
    } catch (const std::exception&) {
        if (!fresh.empty()) {
            remove_quietly(fresh);
        }
    }
}

void FileWrite::name_working_copy() {
    if (!working_.empty()) {
        return;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(working_fd_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto name = random_working_name(file_.name());
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            working_ = name;
            return;
        }
        if (errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), name.string());
        }
    }
    throw std::system_error(EEXIST, std::generic_category(), file_.name().parent_path().string());
}

void FileWrite::put_in_place() {
    bool exchanged = false;
    for (int attempt = 0;; ++attempt) {
        try {
            // The two names trade their files in one step: no instant exists at which a file
            // that another program renames over the vault is overwritten unseen. It comes out
            // under the working copy's name instead.
            exchanged = exchange_names(working_, file_.name());
            break;
        } catch (const std::system_error& error) {
            // Removed since the last look: by a sync tool about to rename its own version in,
            // which is waited for and traded, or by the user, and not brought back.
            if (error.code().value() != ENOENT) {
                throw;
            }
            if (attempt == 3 || !file_.identity_at_path()) {
                throw VaultReplacedError(VAULT_REPLACED);
            }
        }
    }
    if (!exchanged) {
        // A file system that cannot exchange two names: a rename would replace another
        // program's version unseen, so it is made only over the original, one system call after
        // the last look, which is the narrowest this order allows (docs/sync-safe-writes.md).
        if (!file_.path_names_open_file()) {
            throw VaultReplacedError(VAULT_REPLACED);
        }
        std::filesystem::rename(working_, file_.name());
        committed_ = true;
        return;
    }
    committed_ = true;
    const auto out = item_identity(working_);
    if (!out) {
        return;
    }
    if (*out == file_.identity()) {
        // The file this change replaced: among the backups already when it held entries.
        remove_quietly(working_);
        return;
    }
    // Another program's version of the vault, renamed over it after the last look: kept beside
    // the vault, never lost, for a merge to bring back.
    try {
        kept_ = keep_as_conflict_copy(working_, file_.name());
    } catch (const std::exception&) {
        kept_ = working_;
    }
}

bool FileWrite::read_written(const FileIdentity& written) {
    try {
        VaultFile::Connection next = file_.connect();
        if (next.identity == written) {
            file_.take(std::move(next), VaultFile::Unreadable::fails);
            return true;
        }
    } catch (const std::exception&) {
        // The change is in the file; the next operation follows it there.
    }
    return false;
}

void FileWrite::remove_stale_copies() const {
    // Left by a program that died in the middle of a change: changes are made only under the
    // write lock, which this one holds.
    const std::string prefix = working_prefix(file_.name());
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(file_.name().parent_path(), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto name = it->path().filename().string();
        struct stat status {};
        if (is_working_copy_name(name, prefix) && ::lstat(it->path().c_str(), &status) == 0 &&
            S_ISREG(status.st_mode)) {
            remove_quietly(it->path());
        }
    }
}

void FileWrite::end_original() noexcept {
    if (locked_) {
        // Nothing was written to the original: ending its transaction only releases the lock.
        sqlite3_exec(file_.connection().getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
        locked_ = false;
    }
}

}  // namespace quivane
