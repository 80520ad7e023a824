#pragma once

#include <filesystem>

#include "cli/import_batch.hpp"

namespace quivane::cli {

// Reads `file` in the format named, or the one that its beginning shows, with the reader of that
// format. Throws ImportError for the file's faults and UsageError for a format or mapping that
// cannot be used.
ImportBatch read_import_file(const std::filesystem::path& file, const ImportOptions& options);

}  // namespace quivane::cli
