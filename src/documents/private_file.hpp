#pragma once

#include <QByteArray>
#include <filesystem>

namespace quivane {

// Writes `content` to `path` in a file that only its owner can read or write, whole or not at
// all, as write_private_file does (files/private_files.hpp). Throws std::runtime_error naming
// the path when the file cannot be written.
void write_owner_only_file(const std::filesystem::path& path, const QByteArray& content);

}  // namespace quivane
