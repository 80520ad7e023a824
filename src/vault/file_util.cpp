#include "file_util.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace quivane {
namespace {

void sync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename itself has still happened.
    if (rc != 0 && saved != EINVAL && saved != EROFS) {
        throw std::system_error(saved, std::generic_category(), path.string());
    }
}

std::tm local_tm(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

void sync_file(const std::filesystem::path& file) {
    sync_path(file, O_RDONLY);
}

void sync_directory(const std::filesystem::path& folder) {
    sync_path(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
}

void durable_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    sync_file(from);
    std::filesystem::rename(from, to);
    sync_directory(to.parent_path());
}

std::string local_timestamp() {
    const std::tm tm = local_tm(std::time(nullptr));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

std::string local_backup_stamp() {
    const auto now = std::chrono::system_clock::now();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const std::tm tm = local_tm(static_cast<std::time_t>(micros / 1000000));
    char text[48];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &tm);
    std::snprintf(text + n, sizeof text - n, "_%06lld", static_cast<long long>(micros % 1000000));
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
        std::filesystem::create_directories(parent);
    }
}

}  // namespace quivane
