/*
 * Loads an import file as raw bytes or checked text, and passes text to the one reader that suits
 * it. A named format wins, then a column map, then the first character that is not white space;
 * whatever is left goes to the CSV reader.
 */
#include "import/import_dispatch.hpp"

#include <fstream>

#include "import/import_formats.hpp"

namespace quivane::import {
namespace {}  // namespace

std::string read_import_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ImportError(file.string(), 0, "le fichier ne peut pas être lu");
    }
    // Reserved at the file's size and filled in place: no second copy of a large file.
    std::string content;
    std::error_code ignored;
    // The error code keeps an unknown size from throwing; the string then simply grows as it is
    // filled.
    const auto size = std::filesystem::file_size(file, ignored);
    if (!ignored) {
        content.reserve(static_cast<std::size_t>(size));
    }
    char buffer[1 << 16];
    // A short last read fails but still delivers bytes, hence gcount(): 70000 bytes come as 65536,
    // then 4464, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        throw ImportError(file.string(), 0, "le fichier ne peut pas être lu");
    }
    return content;
}

namespace {

bool starts_with_character(const std::string& content, char wanted) {
    const auto first = content.find_first_not_of(" \t\r\n");
    return first != std::string::npos && content[first] == wanted;
}

}  // namespace

std::string read_import_text(const std::filesystem::path& file) {
    return checked_utf8(read_import_bytes(file), file.string());
}

ImportBatch read_import(const std::string& content, const std::string& file,
                        const ImportOptions& options, RowSink sink) {
    std::string chosen = options.format;
    // Settled before the content is looked at, so mapped text starting with "[" still counts as
    // CSV.
    if (options.map && chosen.empty()) {
        chosen = "generic";
    }
    if (chosen.empty()) {
        if (starts_with_character(content, '<')) {
            chosen = "keepass-xml";
        } else if (starts_with_character(content, '[')) {
            chosen = "json";
        } else if (starts_with_character(content, '{')) {
            chosen = "bitwarden-json";
        }
    }
    if (chosen == "keepass-xml") {
        return read_keepass_xml(content, file, options.database, std::move(sink));
    }
    if (chosen == "bitwarden-json") {
        return read_bitwarden_json(content, file, std::move(sink));
    }
    if (chosen == "json") {
        return read_own_json(content, file, std::move(sink));
    }
    // Still empty here, the format is recognised from the header; an unknown name is refused
    // there.
    ImportOptions csv = options;
    csv.format = chosen;
    return read_csv_file(content, file, csv, std::move(sink));
}

}  // namespace quivane::import
