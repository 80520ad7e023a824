#include "import/export_format.hpp"

#include <csv.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

namespace quivane::import {
namespace {

// Enough to make each write cheap, small enough to be nothing beside the vault.
constexpr std::size_t PIECE_BYTES = std::size_t{1} << 20;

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

// One object of the list as a whole list's dump lays it out: indented by two more.
void append_object(std::string& out, const Entry& entry) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [name, field] : EXPORT_COLUMNS) {
        object[std::string(name)] = entry.*field;
    }
    std::string text = object.dump(2, ' ', false);
    out += "  ";
    // Line breaks inside values are escaped: each one here ends a line of the layout.
    for (const char c : text) {
        out += c;
        if (c == '\n') {
            out += "  ";
        }
    }
    sodium_memzero(text.data(), text.size());
}

std::string collected(ExportFormat format, const std::vector<Entry>& entries) {
    std::string out;
    ExportWriter writer(format, [&](std::string_view piece) { out += piece; });
    for (const Entry& entry : entries) {
        writer.add(entry);
    }
    writer.finish();
    return out;
}

}  // namespace

ExportWriter::ExportWriter(ExportFormat format, Sink sink)
    : format_(format), sink_(std::move(sink)) {
    pending_.reserve(PIECE_BYTES + PIECE_BYTES / 4);
    if (format_ == ExportFormat::csv) {
        std::vector<std::string> header;
        for (const auto& [name, field] : EXPORT_COLUMNS) {
            header.emplace_back(name);
        }
        std::vector<const std::string*> fields;
        for (const std::string& name : header) {
            fields.push_back(&name);
        }
        append_record(pending_, fields);
    }
}

ExportWriter::~ExportWriter() {
    sodium_memzero(pending_.data(), pending_.size());
}

void ExportWriter::add(const Entry& entry) {
    if (format_ == ExportFormat::csv) {
        std::vector<const std::string*> fields;
        for (const auto& [name, field] : EXPORT_COLUMNS) {
            fields.push_back(&(entry.*field));
        }
        append_record(pending_, fields);
    } else {
        pending_ += count_ == 0 ? "[\n" : ",\n";
        append_object(pending_, entry);
    }
    ++count_;
    if (pending_.size() >= PIECE_BYTES) {
        hand_over();
    }
}

void ExportWriter::finish() {
    if (format_ == ExportFormat::json) {
        pending_ += count_ == 0 ? "[]\n" : "\n]\n";
    }
    hand_over();
}

void ExportWriter::hand_over() {
    sink_(pending_);
    // A grown string may have left copies behind; the one it holds now is wiped.
    sodium_memzero(pending_.data(), pending_.size());
    pending_.clear();
}

std::string entries_csv(const std::vector<Entry>& entries) {
    return collected(ExportFormat::csv, entries);
}

std::string entries_json(const std::vector<Entry>& entries) {
    return collected(ExportFormat::json, entries);
}

}  // namespace quivane::import
