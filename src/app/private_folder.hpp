#pragma once

#include <filesystem>

namespace quivane {

// Creates `folder` and any missing parents, each readable and writable by its owner only (0700
// on POSIX, whatever the umask). Folders that exist already are left as they are. Throws
// std::system_error when a folder cannot be made, or when `folder` names something else.
void create_private_directories(const std::filesystem::path& folder);

}  // namespace quivane
