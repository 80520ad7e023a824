#pragma once

#include <chrono>
#include <filesystem>
#include <string>

// The flushes, the durable renames, the private folders and files come from the files library.
#include "files/private_files.hpp"

namespace quivane {

// Local time as YYYY-MM-DDTHH:MM:SS.
std::string local_timestamp();
// Local time of `when` as YYYY-MM-DD_HH-MM-SS_ffffff, for backup names.
std::string local_backup_stamp(std::chrono::system_clock::time_point when);

// `path` with `suffix` appended to its full file name.
std::filesystem::path with_suffix(const std::filesystem::path& path, const std::string& suffix);

// Creates the folder that will hold `file` as make_private_folders does; nothing for a bare
// file name.
void create_parent_directories(const std::filesystem::path& file);

// `file` with the links of its folders resolved, its own name kept as it is: a link there is
// replaced, not followed, by whoever makes a file under the name. The folder must exist.
std::filesystem::path resolved_folder(const std::filesystem::path& file);

}  // namespace quivane
