#include "file_util.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

namespace quivane {
namespace {

constexpr mode_t PRIVATE_FILE = 0600;
constexpr mode_t PRIVATE_FOLDER = 0700;

[[noreturn]] void throw_errno(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

void sync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        throw_errno(errno, path);
    }
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename itself has still happened.
    if (rc != 0 && saved != EINVAL && saved != EROFS) {
        throw_errno(saved, path);
    }
}

std::tm local_tm(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// The umask may take bits away from a new item's mode; set exactly the mode meant.
void set_mode(int fd, mode_t mode, const std::filesystem::path& path) {
    if (::fchmod(fd, mode) != 0) {
        throw_errno(errno, path);
    }
}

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

}  // namespace

void sync_file(const std::filesystem::path& file) {
    sync_path(file, O_RDONLY | O_NOFOLLOW);
}

void sync_directory(const std::filesystem::path& folder) {
    sync_path(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
}

void durable_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    sync_file(from);
    std::filesystem::rename(from, to);
    sync_directory(to.parent_path());
}

bool durable_rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    sync_file(from);
    if (!rename_no_replace(from, to)) {
        return false;
    }
    sync_directory(to.parent_path());
    return true;
}

std::string local_timestamp() {
    const std::tm tm = local_tm(std::time(nullptr));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

std::string local_backup_stamp(std::chrono::system_clock::time_point when) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    auto seconds = micros / 1000000;
    auto fraction = micros % 1000000;
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    const std::tm tm = local_tm(static_cast<std::time_t>(seconds));
    char text[48];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &tm);
    std::snprintf(text + n, sizeof text - n, "_%06lld", static_cast<long long>(fraction));
    return text;
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const std::string& suffix) {
    std::filesystem::path out = path;
    out += suffix;
    return out;
}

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
        if (::chmod(it->c_str(), PRIVATE_FOLDER) != 0) {
            throw_errno(errno, *it);
        }
    }
    if (!std::filesystem::is_directory(folder)) {
        throw std::filesystem::filesystem_error("pas un dossier", folder,
                                                std::make_error_code(std::errc::not_a_directory));
    }
}

void create_parent_directories(const std::filesystem::path& file) {
    const auto parent = file.parent_path();
    if (!parent.empty()) {
        make_private_folders(parent);
    }
}

std::filesystem::path resolved_folder(const std::filesystem::path& file) {
    const auto folder = file.parent_path();
    return std::filesystem::canonical(folder.empty() ? std::filesystem::path(".") : folder) /
           file.filename();
}

std::filesystem::path create_unique_file(const std::filesystem::path& folder,
                                         const std::string& prefix, const std::string& suffix) {
    std::string name = (folder / (prefix + "XXXXXX" + suffix)).string();
    // mkstemps opens with O_CREAT | O_EXCL: an existing item or link is never opened.
    const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        // The folder, not the name template: the folder is what the user can look at and fix.
        throw_errno(errno, folder);
    }
    try {
        set_mode(fd, PRIVATE_FILE, name);
    } catch (...) {
        ::close(fd);
        ::unlink(name.c_str());
        throw;
    }
    // Closed at once: the database engine opens the file by its name, and closing another
    // descriptor of a file later would drop the engine's locks on it.
    ::close(fd);
    return name;
}

void create_private_file(const std::filesystem::path& file) {
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE);
    if (fd < 0) {
        throw_errno(errno, file);
    }
    try {
        set_mode(fd, PRIVATE_FILE, file);
    } catch (...) {
        ::close(fd);
        ::unlink(file.c_str());
        throw;
    }
    ::close(fd);
}

void remove_quietly(const std::filesystem::path& file) noexcept {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace quivane
