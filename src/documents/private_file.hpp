#pragma once

#include <QByteArray>
#include <filesystem>

namespace quivane {

// Writes `content` to `path` in a file that only its owner can read or write (mode 0600 on
// POSIX). The bytes go to a fresh file of a unique name, created exclusively in the same folder,
// which is then renamed over `path`: a link or an older file at `path` is replaced, never written
// through, and a failure leaves no partial file behind. Throws std::runtime_error naming the
// path when the file cannot be written.
void write_owner_only_file(const std::filesystem::path& path, const QByteArray& content);

}  // namespace quivane
