#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quivane {

// Which file a name leads to: its device and inode. Two names with one identity are one file;
// a file renamed over a name gives the name another identity.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What tells one content of a file from another without reading it: its identity, its size and
// the time its inode last changed. Every write through the file system moves that time, and no
// program can set it back, as it can the modification time. Within one tick of the file
// system's clock, two writes may leave the same time.
struct FileStamp {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t change_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path` leads to, links followed, or of the open descriptor `fd`;
// absent when it cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
std::optional<FileStamp> file_stamp(int fd);

// Fuzzing builds only: the fuzz targets open in-memory databases by SQLite URI ("file:/x?vfs=
// memdb"), which have no file to resolve or identify; they all share one identity. Always
// false in the program.
bool is_fuzzing_uri(const std::filesystem::path& path);

// The identity of the regular file that `path` leads to, links followed; absent when nothing
// is there, or something other than a regular file.
std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path);

// regular_file_identity, looked at again for up to `bound` while no regular file is at `path`:
// a sync tool replaces a file by removing it, then renaming its own version in, and for the
// instant between, the name leads nowhere.
std::optional<FileIdentity> regular_file_identity_after_gap(const std::filesystem::path& path,
                                                            std::chrono::milliseconds bound);

// The identity of `path` itself, a link as the link; absent when nothing is there.
std::optional<FileIdentity> item_identity(const std::filesystem::path& path);

}  // namespace quivane
