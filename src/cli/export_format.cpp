#include "cli/export_format.hpp"

#include <csv.h>

#include <nlohmann/json.hpp>

namespace quivane::cli {
namespace {

void append_field(std::string& out, const std::string& value) {
    // libcsv quotes the field and doubles its quotes; it tells the room it needs first.
    const std::size_t start = out.size();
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
    std::vector<std::string> header(std::begin(EXPORT_COLUMNS), std::end(EXPORT_COLUMNS));
    std::vector<const std::string*> fields;
    for (const std::string& name : header) {
        fields.push_back(&name);
    }
    append_record(out, fields);
    for (const Entry& entry : entries) {
        append_record(out, {&entry.service, &entry.login, &entry.password, &entry.url,
                            &entry.expiration, &entry.note});
    }
    return out;
}

std::string entries_json(const std::vector<Entry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Entry& entry : entries) {
        list.push_back({{"service", entry.service},
                        {"login", entry.login},
                        {"password", entry.password},
                        {"url", entry.url},
                        {"expiration", entry.expiration},
                        {"note", entry.note}});
    }
    return list.dump(2, ' ', false) + "\n";
}

}  // namespace quivane::cli
