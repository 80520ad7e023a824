#pragma once

#include <filesystem>

#include "files/descriptor.hpp"

namespace quivane {

// Copies the bytes of `from` into the empty file `to`, in the kernel where it can
// (copy_file_range, which shares blocks on file systems that can). `from` is read through
// `keep_open`, opened there unless it holds a descriptor already, and left open: closing any
// descriptor of a file drops every lock this process holds on it, the database engine's
// included, so the caller closes it only once those locks are released.
void copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to,
                     Descriptor& keep_open);

// Copies the whole file open at `in`, from its start, to the empty file open at `out`, as
// copy_file_bytes does; `to` names the destination in errors.
void copy_descriptor_bytes(int in, int out, const std::filesystem::path& to);

// Gives the file `from` the further name `to` without replacing anything there: a hard link
// where the file system has them, else a copy under a temporary name renamed into place. The
// new name is flushed to the disk. False when an item bears the name `to` already. A copy reads
// `from` through `keep_open`, as copy_file_bytes does.
bool link_or_copy_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                             Descriptor& keep_open);

}  // namespace quivane
