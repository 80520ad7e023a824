#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vault/entry.hpp"

namespace quivane::import {

// The import file cannot be read as a whole; the text names the file and the line. `cause` is
// the reading library's own text, when it has one.
class ImportError : public std::runtime_error {
  public:
    ImportError(const std::string& file, std::size_t line, const std::string& message,
                std::string cause = "");
    const std::string& cause() const { return cause_; }

  private:
    std::string cause_;
};

// The options of a reading do not fit the file or one another (--map, --format): the user's
// command is to change, not the file. The text is the user's.
class OptionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One row of the file turned into an entry, with where it came from.
struct ImportRow {
    Entry entry;
    std::size_t line = 0;
};

struct SkippedRow {
    std::size_t line = 0;
    std::string reason;
};

// Where a reader hands each entry as soon as it is read, in the file's order: a large file's
// entries are never all held at once.
using RowSink = std::function<void(ImportRow&&)>;

// What a reading found, besides the entries handed to its sink.
struct ImportBatch {
    std::string format;              // the French name of the format read
    std::string position = "ligne";  // what a row's number counts
    std::size_t rows = 0;            // the entries handed to the sink
    std::vector<SkippedRow> skipped;
    // For a file of columns: each field of an entry ("service", ..., "note", "ignore") and the
    // columns that fill it, as --dry-run shows them.
    std::vector<std::pair<std::string, std::string>> columns;
    // Values of an imported row that neither a field nor the note may hold (a secret that is not
    // the entry's password), each with its row: the report names them.
    std::vector<SkippedRow> left_out;
    // Secrets of a row that are not its password, each made an entry of its own: the report
    // names them.
    std::vector<SkippedRow> split;
    RowSink sink;
    // What the reader changed in the whole file, for the report (a known export fault undone).
    std::vector<std::string> notices;
};

// A row as read, before it becomes an entry: the entry's fields plus labelled values that have
// no field of their own and go into the note.
struct Draft {
    Entry entry;
    std::vector<std::pair<std::string, std::string>> extras;
    // Labelled secrets that are not the entry's password (a PIN, a hidden field): the note would
    // show them to anyone, so each becomes an entry of its own.
    std::vector<std::pair<std::string, std::string>> secrets;
};

// Gives the draft's entry its last touches: the service from the web address's host when it has
// none, the extras as labelled lines at the end of the note. Skips it (with the reason) when no
// service can be found. Each secret follows as an entry named "service — label", with the same
// login and web address and the secret as its password.
void add_draft(ImportBatch& batch, Draft draft, std::size_t line);

// The host of a web address, "" when it has none ("https://www.banque.fr/x" gives
// www.banque.fr; a bare "banque.fr" gives banque.fr).
std::string host_of(const std::string& url);

// How to read an import file, from the command line.
struct ImportOptions {
    std::string format;              // --format; "" to recognise it from the file
    std::optional<std::string> map;  // --map, for a CSV of any other header
    std::optional<char> separator;   // --separator; else the CSV header line shows it
    // The XML came out of a KeePass database of this format ("base KeePass (KDBX 4)"): its
    // entries are numbered, the XML's lines mean nothing to the user.
    std::string database;
};

// The file's content with a UTF-8 byte order mark removed; ImportError at the first line that
// is not valid UTF-8.
std::string checked_utf8(std::string content, const std::string& file);

// The line (from 1) that holds byte `offset` of `content`.
std::size_t line_at(const std::string& content, std::size_t offset);

}  // namespace quivane::import
