/*
 * Formats local times as text and handles the folder part of file paths. Both stamps go through
 * local_tm, so they follow the machine's time zone.
 */
#include "file_util.hpp"

#include <time.h>

#include <cstdio>
#include <ctime>

namespace quivane {
namespace {

// localtime_r fills the caller's structure, not a buffer shared between threads.
std::tm local_tm(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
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
    // Division rounds toward zero, so a time before 1970 needs a correction: -1 microsecond gives
    // 0 and -1, then second -1 and fraction 999999.
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    const std::tm tm = local_tm(static_cast<std::time_t>(seconds));
    char text[48];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &tm);
    // The padding to six digits keeps stamps of the same second in order when compared as text.
    std::snprintf(text + n, sizeof text - n, "_%06lld", static_cast<long long>(fraction));
    return text;
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const std::string& suffix) {
    std::filesystem::path out = path;
    out += suffix;
    return out;
}

void create_parent_directories(const std::filesystem::path& file) {
    // A bare file name has no parent to create.
    const auto parent = file.parent_path();
    if (!parent.empty()) {
        make_private_folders(parent);
    }
}

std::filesystem::path resolved_folder(const std::filesystem::path& file) {
    // Only the folder is resolved, and it must exist or canonical throws; a link bearing the
    // file's own name is kept as it is.
    const auto folder = file.parent_path();
    return std::filesystem::canonical(folder.empty() ? std::filesystem::path(".") : folder) /
           file.filename();
}

}  // namespace quivane
