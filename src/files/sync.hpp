#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace quivane {

// Flushes an open file's content, or a folder's entries, to the disk: ::fsync, through the one
// place that tests can watch. 0, or -1 with errno set.
int sync_descriptor(int fd) noexcept;

// Flushes a file's content, or a folder's entries, to the disk. A file system that cannot flush
// a folder is let be: the rename it follows has happened all the same. Throws std::system_error.
void sync_file(const std::filesystem::path& file);
void sync_directory(const std::filesystem::path& folder);

// For tests: while one lives, every flush of the program is noted by the file it flushed, and
// fails with `fail_with` when that is not 0. A power cut is the only thing that shows a missing
// flush otherwise.
class SyncRecorder {
  public:
    explicit SyncRecorder(int fail_with = 0);
    ~SyncRecorder();
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    // Whether the item now at `path` (links followed) was flushed while this recorder lived.
    bool flushed(const std::filesystem::path& path) const;
    std::size_t count() const;

  private:
    friend int sync_descriptor(int fd) noexcept;
    int note(int fd);

    mutable std::mutex mutex_;
    std::vector<std::pair<dev_t, ino_t>> flushed_;
    int fail_with_;
};

}  // namespace quivane
