#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/entry.hpp"

namespace quivane::import {

// The export's columns, in this order, also its CSV header and its JSON members: the entry's
// fields.
inline constexpr const auto& EXPORT_COLUMNS = ENTRY_FIELDS;

enum class ExportFormat { csv, json };

// Writes an export entry by entry: the text goes to `sink` in pieces of about a megabyte, each
// wiped once handed over, so that an export of any size holds one piece of clear text at a
// time. finish() writes what ends the file and hands the last piece.
class ExportWriter {
  public:
    using Sink = std::function<void(std::string_view)>;
    ExportWriter(ExportFormat format, Sink sink);
    ~ExportWriter();
    ExportWriter(const ExportWriter&) = delete;
    ExportWriter& operator=(const ExportWriter&) = delete;

    void add(const Entry& entry);
    void finish();

  private:
    void hand_over();

    ExportFormat format_;
    Sink sink_;
    std::string pending_;
    std::size_t count_ = 0;
};

// CSV, RFC 4180: a header line, then one record per entry, every field quoted, CR LF between
// records; line breaks inside fields stay as they are.
std::string entries_csv(const std::vector<Entry>& entries);

// A JSON list of objects with the six members.
std::string entries_json(const std::vector<Entry>& entries);

}  // namespace quivane::import
