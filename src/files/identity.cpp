/*
 * Tells files apart through stat calls: by device and inode alone, or by a stamp that adds the
 * size and the change time. A failed call gives an absent result, not an exception.
 * regular_file_identity_after_gap repeats regular_file_identity until it finds a file or its time
 * runs out.
 */
#include "files/identity.hpp"

#include <sys/stat.h>

#include <thread>

namespace quivane {
namespace {

FileStamp stamp_of(const struct stat& status) {
    // Seconds and nanoseconds become one count: 5 s and 7 ns give 5,000,000,007.
    return FileStamp{
        FileIdentity{status.st_dev, status.st_ino}, static_cast<std::int64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat status {};
    if (is_fuzzing_uri(path) || ::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return stamp_of(status);
}

std::optional<FileStamp> file_stamp(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return stamp_of(status);
}

bool is_fuzzing_uri(const std::filesystem::path& path) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    return path.native().starts_with("file:");
#else
    (void)path;
    return false;
#endif
}

std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path) {
    if (is_fuzzing_uri(path)) {
        return FileIdentity{};
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

std::optional<FileIdentity> regular_file_identity_after_gap(const std::filesystem::path& path,
                                                            std::chrono::milliseconds bound) {
    // A steady clock, so that setting the system time neither stretches nor cuts the wait.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // The look comes before the deadline check, so a bound of zero still looks once.
        if (auto identity = regular_file_identity(path)) {
            return identity;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::optional<FileIdentity> item_identity(const std::filesystem::path& path) {
    struct stat status {};
    // lstat does not follow a link, so one whose target is gone still has an identity here.
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace quivane
