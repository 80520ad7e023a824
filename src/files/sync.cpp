/*
 * Flushes files and folders to the disk, with sync_descriptor as the step that both path functions
 * share. While a SyncRecorder lives, `recorder` points to it, and sync_descriptor reports to it
 * before the flush and fails if it answers with an error.
 */
#include "files/sync.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "files/descriptor.hpp"
#include "files/system_error.hpp"

namespace quivane {
namespace {

// Null while no recorder lives. It holds a single one, so recorders must not overlap: the end of
// either clears it.
std::atomic<SyncRecorder*> recorder{nullptr};

void sync_path(const std::filesystem::path& path, int flags) {
    const Descriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!fd.valid()) {
        throw_errno(errno, path);
    }
    // These two errors are let pass even when a recorder asks for them; EIO, for example, throws.
    if (sync_descriptor(fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
        throw_errno(errno, path);
    }
}

}  // namespace

int sync_descriptor(int fd) noexcept {
    if (SyncRecorder* watching = recorder.load(); watching != nullptr) {
        if (const int error = watching->note(fd); error != 0) {
            errno = error;
            return -1;
        }
    }
    return ::fsync(fd);
}

void sync_file(const std::filesystem::path& file) {
    sync_path(file, O_RDONLY | O_NOFOLLOW);
}

void sync_directory(const std::filesystem::path& folder) {
    // The parent_path() of a bare file name is empty and stands for the current folder.
    sync_path(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
}

SyncRecorder::SyncRecorder(int fail_with) : fail_with_(fail_with) {
    recorder.store(this);
}

SyncRecorder::~SyncRecorder() {
    recorder.store(nullptr);
}

int SyncRecorder::note(int fd) {
    struct stat status {};
    const std::lock_guard lock(mutex_);
    // Noted by device and inode, not by path: a file flushed under a temporary name is still found
    // under its final name after the rename.
    if (::fstat(fd, &status) == 0) {
        flushed_.emplace_back(status.st_dev, status.st_ino);
    }
    return fail_with_;
}

bool SyncRecorder::flushed(const std::filesystem::path& path) const {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    return std::find(flushed_.begin(), flushed_.end(), std::pair{status.st_dev, status.st_ino}) !=
           flushed_.end();
}

std::size_t SyncRecorder::count() const {
    const std::lock_guard lock(mutex_);
    return flushed_.size();
}

}  // namespace quivane
