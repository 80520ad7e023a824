#pragma once

#include <filesystem>
#include <string>

namespace quivane::cli {

// Writes `content` to `path` whole or not at all: a new file that only its owner may read
// (mode 0600), filled and flushed beside the destination, then renamed over it. On any failure
// the destination is as it was and the partial file is gone. Throws std::runtime_error.
void write_private_file(const std::filesystem::path& path, const std::string& content);

}  // namespace quivane::cli
