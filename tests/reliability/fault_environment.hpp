#pragma once

// Ways to make the file system refuse writes for the fault tests: a small tmpfs that fills
// up, and read-only folders. Mounts need root and happen in a mount namespace of the test
// process's own, so that nothing is left mounted whatever becomes of the test. Without root,
// a folder is made read-only through its permission bits, which root would ignore.

#include <filesystem>
#include <string>

namespace quivane::faults {

// Whether this process may mount; the reason why not in `why`.
bool can_mount(std::string& why);

// Mounts a tmpfs of `bytes` at `folder` (created if missing).
void mount_tmpfs(const std::filesystem::path& folder, std::size_t bytes);

// Fills the file system that holds `folder` to the last byte with a file in it.
void fill_file_system(const std::filesystem::path& folder);

// Makes `folder` and everything below it read-only, while what is already open stays so.
// Gives false, with the reason in `why`, when this process cannot do it.
bool make_read_only(const std::filesystem::path& folder, std::string& why);

// Undoes make_read_only and mount_tmpfs; quiet when there is nothing to undo.
void make_writable(const std::filesystem::path& folder);
void unmount(const std::filesystem::path& folder);

}  // namespace quivane::faults
