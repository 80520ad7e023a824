/*
 * Turns an import file into an ImportBatch: the whole file is read into memory, passed through
 * checked_utf8, then handed to the reader of its format. A format named in the options wins;
 * without one, the first character that is not blank decides, and CSV takes whatever is left.
 */
#include "cli/import_dispatch.hpp"

#include <fstream>
#include <sstream>

#include "cli/import_formats.hpp"

namespace quivane::cli {
namespace {

std::string read_whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ImportError(file.string(), 0, "le fichier ne peut pas être lu");
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool starts_with_character(const std::string& content, char wanted) {
    const auto first = content.find_first_not_of(" \t\r\n");
    return first != std::string::npos && content[first] == wanted;
}

}  // namespace

ImportBatch read_import_file(const std::filesystem::path& file, const ImportOptions& options) {
    const std::string name = file.string();
    const std::string content = checked_utf8(read_whole(file), name);
    std::string chosen = options.format;
    // A mapping without a format settles on "generic" before the content is looked at, so a mapped
    // CSV that begins with '[' is not taken for JSON.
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
        return read_keepass_xml(content, name);
    }
    if (chosen == "bitwarden-json") {
        return read_bitwarden_json(content, name);
    }
    if (chosen == "json") {
        return read_own_json(content, name);
    }
    // Formats not matched above, the empty one included, are left to the CSV reader.
    ImportOptions csv = options;
    csv.format = chosen;
    return read_csv_file(content, name, csv);
}

}  // namespace quivane::cli
