#pragma once

#include <filesystem>
#include <string>

namespace quivane {

// Flushes a file's content, or a folder's entries, to the disk.
void sync_file(const std::filesystem::path& file);
void sync_directory(const std::filesystem::path& folder);

// Renames `from` over `to` atomically, with the file flushed before and its folder after, so
// that a crash leaves either the old file or the new one whole under the name.
void durable_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Local time as YYYY-MM-DDTHH:MM:SS.
std::string local_timestamp();
// Local time as YYYY-MM-DD_HH-MM-SS_ffffff, for backup names.
std::string local_backup_stamp();

// `path` with `suffix` appended to its full file name.
std::filesystem::path with_suffix(const std::filesystem::path& path, const std::string& suffix);

// Creates the folder that will hold `file`, with its parents; nothing for a bare file name.
void create_parent_directories(const std::filesystem::path& file);

}  // namespace quivane
