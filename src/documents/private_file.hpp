#pragma once

#include <QByteArray>
#include <filesystem>

namespace quivane {

// Writes `content` to `path`, replacing what was there, in a file that only its owner can read
// or write (mode 0600 on POSIX, also when the file existed before with a wider mode).
// Throws std::runtime_error naming the path when the file cannot be written or made private.
void write_owner_only_file(const std::filesystem::path& path, const QByteArray& content);

}  // namespace quivane
