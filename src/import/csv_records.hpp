#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quivane::import {

struct CsvRecord {
    std::size_t line = 0;  // where the record begins
    std::vector<std::string> fields;
};

// Every record of an RFC 4180 text, read by libcsv in strict mode: spaces kept, quoted fields
// may hold separators, quotes and line breaks. ImportError naming `file` and the line at the
// first fault. Each record is handed to `on_record` as soon as it is read, in order; none is
// kept.
void read_csv_records(const std::string& content, const std::string& file, char separator,
                      const std::function<void(CsvRecord&)>& on_record);

// The records of KeePass 2's "KeePass CSV (1.x)" export, which quotes every field and escapes
// with a backslash instead of RFC 4180's doubled quote: `\\` for a backslash, `\"` for a
// quote (a doubled quote is read as RFC 4180 reads it; any other backslash is text). Same
// contract as read_csv_records, comma-separated.
void read_backslash_csv_records(const std::string& content, const std::string& file,
                                const std::function<void(CsvRecord&)>& on_record);

// Whether `content` begins with the header of that export.
bool is_keepass1_csv(const std::string& content);

// The separator of a CSV text as its first record shows it: the most frequent of comma,
// semicolon and tab outside quotes, a comma when none appears.
char detect_separator(const std::string& content);

}  // namespace quivane::import
