// Any bytes as a CSV export, the format recognised from its header as the import does: entries
// or a refusal naming its line, the same on a second reading, and no password in a note.

#include <cstddef>
#include <cstdint>

#include "import/csv_records.hpp"
#include "import_check.hpp"

using namespace quivane;
using namespace quivane::fuzz;

namespace {

SourceTexts fields(const std::string& content) {
    SourceTexts texts;
    const auto take = [&](import::CsvRecord& record) {
        for (std::string& field : record.fields) {
            texts.push_back(std::move(field));
        }
    };
    // The fields as the import itself splits them: KeePass 2's export with its backslashes.
    const char separator = import::detect_separator(content);
    if (import::is_keepass1_csv(content) && separator == ',') {
        import::read_backslash_csv_records(content, "export", take);
    } else {
        import::read_csv_records(content, "export", separator, take);
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const char first = first_character(input);
    // Never XML or JSON: those have targets of their own.
    if (first == '<' || first == '[' || first == '{') {
        return 0;
    }
    check_import(input, {}, fields, {"ligne"});
    return 0;
}
