#include "files/private_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "files/descriptor.hpp"
#include "files/system_error.hpp"

namespace quivane {
namespace {

constexpr mode_t PRIVATE_FILE = 0600;
constexpr mode_t PRIVATE_FOLDER = 0700;

// Renames without replacing: renameat2 where the file system has it, else a hard link (which
// never replaces either) and the removal of the old name.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        throw_errno(errno, to);
    }
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) != 0) {
            throw_errno(errno, from);
        }
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) {
        throw_errno(errno, to);
    }
    // A file system with neither (some network and foreign ones): a test, then the rename.
    // Only a program that bypasses the vault's write lock could slip in between.
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) {
        return false;
    }
    if (errno != ENOENT) {
        throw_errno(errno, to);
    }
    std::filesystem::rename(from, to);
    return true;
}

void write_all(int fd, std::string_view content, const std::filesystem::path& path) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw_errno(written < 0 ? errno : EIO, path);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A file just made by us, `fd` open on it, given exactly the owner-only mode (the umask may have
// taken bits away); the file is removed again if it cannot be.
void make_owner_only(const Descriptor& fd, const std::filesystem::path& path) {
    if (::fchmod(fd.get(), PRIVATE_FILE) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw_errno(error, path);
    }
}

// Removes the temporary file unless it took the destination's name.
class TemporaryName {
  public:
    explicit TemporaryName(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryName() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    const std::filesystem::path& get() const { return path_; }
    void renamed() { path_.clear(); }

  private:
    std::filesystem::path path_;
};

}  // namespace

void make_private_folders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    for (auto at = folder.lexically_normal(); !at.empty(); at = at.parent_path()) {
        if (at.filename().empty()) {
            at = at.parent_path();  // a trailing separator
        }
        std::error_code error;
        if (std::filesystem::exists(at, error) || at == at.parent_path()) {
            break;
        }
        missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), PRIVATE_FOLDER) != 0) {
            // Another program may have made it in the meantime; a file of that name is no
            // folder, and the next step fails on it.
            if (errno == EEXIST && std::filesystem::is_directory(*it)) {
                continue;
            }
            throw_errno(errno, *it);
        }
        // The umask may have taken the owner's own rights away.
        if (::chmod(it->c_str(), PRIVATE_FOLDER) != 0) {
            throw_errno(errno, *it);
        }
    }
    if (!std::filesystem::is_directory(folder)) {
        throw_errno(ENOTDIR, folder);
    }
}

void durable_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    sync_file(from);
    std::filesystem::rename(from, to);
    sync_directory(to.parent_path());
}

bool exchange_names(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        return false;
    }
    throw_errno(errno, b);
}

bool durable_rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    sync_file(from);
    if (!rename_no_replace(from, to)) {
        return false;
    }
    sync_directory(to.parent_path());
    return true;
}

bool write_private_file(const std::filesystem::path& path, std::string_view content,
                        Replace replace) {
    return write_private_file_in_pieces(
        path, [&](const PieceWriter& write) { write(content); }, replace);
}

bool write_private_file_in_pieces(const std::filesystem::path& path, const ContentPieces& fill,
                                  Replace replace) {
    const std::filesystem::path folder = path.parent_path();
    std::string pattern = ((folder.empty() ? std::filesystem::path(".") : folder) /
                           ("." + path.filename().string() + ".XXXXXX"))
                              .string();
    // mkostemp picks a name nobody holds and creates it with O_EXCL: never an item that is
    // there already, a link included.
    Descriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!file.valid()) {
        throw_errno(errno, path);
    }
    TemporaryName temporary(pattern);
    if (::fchmod(file.get(), PRIVATE_FILE) != 0) {
        throw_errno(errno, path);
    }
    fill([&](std::string_view piece) { write_all(file.get(), piece, path); });
    // The rename only promises "old or new, whole" once the new bytes are on the disk.
    if (sync_descriptor(file.get()) != 0 || file.close() != 0) {
        throw_errno(errno, path);
    }
    if (replace == Replace::never) {
        if (!rename_no_replace(temporary.get(), path)) {
            return false;
        }
    } else if (::rename(temporary.get().c_str(), path.c_str()) != 0) {
        throw_errno(errno, path);
    }
    temporary.renamed();
    sync_directory(folder);
    return true;
}

std::filesystem::path create_unique_file(const std::filesystem::path& folder,
                                         const std::string& prefix, const std::string& suffix) {
    std::string name = (folder / (prefix + "XXXXXX" + suffix)).string();
    // mkstemps opens with O_CREAT | O_EXCL: an existing item or link is never opened.
    const Descriptor fd(::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
    if (!fd.valid()) {
        // The folder, not the name template: the folder is what the user can look at and fix.
        throw_errno(errno, folder);
    }
    make_owner_only(fd, name);
    // Closed at once, with `fd`: the database engine opens the file by its name, and closing
    // another descriptor of a file later would drop the engine's locks on it.
    return name;
}

void create_private_file(const std::filesystem::path& file) {
    const Descriptor fd(
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE));
    if (!fd.valid()) {
        throw_errno(errno, file);
    }
    make_owner_only(fd, file);
}

void remove_quietly(const std::filesystem::path& file) noexcept {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace quivane
