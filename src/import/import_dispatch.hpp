#pragma once

#include <filesystem>
#include <string>

#include "import/import_batch.hpp"

namespace quivane::import {

// The import file's bytes, as they are; ImportError when it cannot be read.
std::string read_import_bytes(const std::filesystem::path& file);

// The import file's text, checked to be UTF-8 (its byte order mark removed); ImportError when it
// cannot be read or at its first line that is not UTF-8.
std::string read_import_text(const std::filesystem::path& file);

// Reads `content`, the text of `file`, in the format named, or the one that its beginning shows,
// with the reader of that format: each entry goes to `sink` as it is read. Throws ImportError
// for the file's faults and UsageError for a format or mapping that cannot be used. The same
// text and options give the same entries, findings and faults every time.
ImportBatch read_import(const std::string& content, const std::string& file,
                        const ImportOptions& options, RowSink sink);

}  // namespace quivane::import
