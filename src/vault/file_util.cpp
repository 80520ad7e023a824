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

[[noreturn]] void throw_errno(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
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

}  // namespace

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
