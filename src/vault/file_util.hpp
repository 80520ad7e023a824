#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace quivane {

// Flushes a file's content, or a folder's entries, to the disk.
void sync_file(const std::filesystem::path& file);
void sync_directory(const std::filesystem::path& folder);

// Renames `from` over `to` atomically, with the file flushed before and its folder after, so
// that a crash leaves either the old file or the new one whole under the name. A symbolic link
// at `to` is replaced, not followed.
void durable_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives `from` the name `to` only if no item bears that name yet; false when one does. The
// file is flushed before and its folder after, as by durable_rename.
bool durable_rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Local time as YYYY-MM-DDTHH:MM:SS.
std::string local_timestamp();
// Local time of `when` as YYYY-MM-DD_HH-MM-SS_ffffff, for backup names.
std::string local_backup_stamp(std::chrono::system_clock::time_point when);

// `path` with `suffix` appended to its full file name.
std::filesystem::path with_suffix(const std::filesystem::path& path, const std::string& suffix);

// Creates `folder` and its missing parents, each one the user's alone (0700 whatever the
// umask); folders that exist already keep their mode.
void make_private_folders(const std::filesystem::path& folder);

// Creates the folder that will hold `file`, as above; nothing for a bare file name.
void create_parent_directories(const std::filesystem::path& file);

// `file` with the links of its folders resolved, its own name kept as it is: a link there is
// replaced, not followed, by whoever makes a file under the name. The folder must exist.
std::filesystem::path resolved_folder(const std::filesystem::path& file);

// Creates a new, empty file that no one else can read (0600 whatever the umask) under a fresh
// name `prefix` + six random characters + `suffix` in `folder`, exclusively: never an item
// that is there already, a symbolic link included. Gives its path.
std::filesystem::path create_unique_file(const std::filesystem::path& folder,
                                         const std::string& prefix, const std::string& suffix);

// Creates the file `file` exclusively, empty and 0600; fails when any item bears the name.
void create_private_file(const std::filesystem::path& file);

// Removes `file`, quietly: for cleaning up after a failure that is already being reported.
void remove_quietly(const std::filesystem::path& file) noexcept;

}  // namespace quivane
