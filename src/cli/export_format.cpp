/*
 * Writes entries as CSV or JSON text, both driven by the same table of column names and Entry
 * members, so a column added there appears in both.
 */
#include "cli/export_format.hpp"

#include <csv.h>

#include <nlohmann/json.hpp>

namespace quivane::cli {
namespace {

void append_field(std::string& out, const std::string& value) {
    // libcsv quotes the field and doubles its quotes; it tells the room it needs first.
    const std::size_t start = out.size();
    // The worst case is a value made only of quotes: each is doubled and two more enclose the
    // field. For a"b, 3 bytes, this reserves 8 and uses 6, and the second resize cuts the rest.
    out.resize(start + 2 * value.size() + 2);
    const std::size_t used =
        csv_write(out.data() + start, out.size() - start, value.data(), value.size());
    out.resize(start + used);
}

void append_record(std::string& out, const std::vector<const std::string*>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        append_field(out, *fields[i]);
    }
    out += "\r\n";
}

}  // namespace

std::string entries_csv(const std::vector<Entry>& entries) {
    std::string out;
    std::vector<std::string> header;
    for (const auto& [name, field] : EXPORT_COLUMNS) {
        header.emplace_back(name);
    }
    // Pointers into header are taken only once it is full, as a growing vector would move its
    // strings.
    std::vector<const std::string*> fields;
    for (const std::string& name : header) {
        fields.push_back(&name);
    }
    append_record(out, fields);
    for (const Entry& entry : entries) {
        fields.clear();
        for (const auto& [name, field] : EXPORT_COLUMNS) {
            fields.push_back(&(entry.*field));
        }
        append_record(out, fields);
    }
    return out;
}

std::string entries_json(const std::vector<Entry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Entry& entry : entries) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        for (const auto& [name, field] : EXPORT_COLUMNS) {
            item[std::string(name)] = entry.*field;
        }
        list.push_back(std::move(item));
    }
    // Non-ASCII text stays as UTF-8 and is not escaped; dump throws when a string is not valid
    // UTF-8.
    return list.dump(2, ' ', false) + "\n";
}

}  // namespace quivane::cli
