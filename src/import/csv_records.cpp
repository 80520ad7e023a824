/*
 * Splits CSV text into records and hands each to the caller's callback with the line where it
 * began. read_csv_records feeds libcsv one line at a time; the C callbacks gather finished records
 * in a Reader, and hand_on delivers them once csv_parse has returned. read_backslash_csv_records
 * scans by hand, because libcsv knows no backslash escapes. detect_separator and is_keepass1_csv
 * only look at the start of the text, so a caller can choose reader and separator first. Either
 * reader may throw after earlier records were delivered.
 */
#include "import/csv_records.hpp"

#include <csv.h>

#include "import/import_batch.hpp"

namespace quivane::import {
namespace {

// State that the C callbacks reach through libcsv's user pointer. Lines count from 1, so a
// pending_start of 0 means that no record is open.
struct Reader {
    std::vector<CsvRecord> records;
    CsvRecord current;
    std::size_t line = 0;
    std::size_t pending_start = 0;  // the line where the record being read began
};

extern "C" void on_field(void* data, std::size_t size, void* reader_pointer) {
    auto& reader = *static_cast<Reader*>(reader_pointer);
    reader.current.fields.emplace_back(static_cast<const char*>(data), size);
}

extern "C" void on_record_end(int, void* reader_pointer) {
    auto& reader = *static_cast<Reader*>(reader_pointer);
    // A record that begins after a lone carriage return, inside a line, is known by the line
    // where it ends.
    reader.current.line = reader.pending_start != 0 ? reader.pending_start : reader.line;
    reader.records.push_back(std::move(reader.current));
    reader.current = {};
    reader.pending_start = 0;
}

// The records that libcsv's callbacks gathered, handed on outside libcsv: what `on_record` throws
// must not cross its C frames.
void hand_on(Reader& reader, const std::function<void(CsvRecord&)>& on_record) {
    for (CsvRecord& record : reader.records) {
        on_record(record);
    }
    reader.records.clear();
}

// Spaces around unquoted fields belong to them: a password may begin with one.
extern "C" int no_space(unsigned char) {
    return 0;
}

// Frees libcsv's buffer on every way out of the reading, a thrown ImportError included.
class Parser {
  public:
    Parser() {
        // CSV_STRICT makes a stray quote an error instead of text; with it, CSV_STRICT_FINI makes
        // csv_fini fail when the text ends inside quotes.
        csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);
        csv_set_space_func(&parser_, no_space);
    }
    ~Parser() { csv_free(&parser_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    csv_parser* get() { return &parser_; }

  private:
    csv_parser parser_{};
};

std::string fault(int code) {
    switch (code) {
        case CSV_EPARSE:
            return "CSV mal formé : guillemet mal placé";
        case CSV_ETOOBIG:
            return "CSV mal formé : champ trop long";
        default:
            return "CSV illisible (mémoire insuffisante)";
    }
}

// libcsv makes no record of an empty line, so such a line must not count as the start of one.
bool blank(std::string_view line) {
    return line.find_first_not_of("\r\n") == std::string_view::npos;
}

}  // namespace

// A tie goes to the comma first, then to the semicolon: "a;b;c,d" has two semicolons against one
// comma and gives a semicolon, while "a;b,c" gives a comma.
char detect_separator(const std::string& content) {
    std::size_t commas = 0;
    std::size_t semicolons = 0;
    std::size_t tabs = 0;
    bool quoted = false;
    for (const char c : content) {
        if (c == '"') {
            quoted = !quoted;  // a doubled quote inside a field toggles twice
        } else if (quoted) {
            continue;
        } else if (c == '\n') {
            break;
        } else if (c == ',') {
            ++commas;
        } else if (c == ';') {
            ++semicolons;
        } else if (c == '\t') {
            ++tabs;
        }
    }
    if (semicolons > commas && semicolons >= tabs) {
        return ';';
    }
    return tabs > commas && tabs > semicolons ? '\t' : ',';
}

bool is_keepass1_csv(const std::string& content) {
    return content.starts_with("\"Account\",\"Login Name\",\"Password\",\"Web Site\"");
}

void read_backslash_csv_records(const std::string& content, const std::string& file,
                                const std::function<void(CsvRecord&)>& on_record) {
    std::size_t line = 1;
    std::size_t i = 0;
    const std::size_t size = content.size();
    while (i < size) {
        // The field loop stops on the line feed that ends a record; it is consumed and counted
        // here, like empty lines. A carriage return adds nothing, so CR LF counts once.
        if (content[i] == '\n' || content[i] == '\r') {
            line += content[i] == '\n' ? 1 : 0;
            ++i;
            continue;
        }
        CsvRecord record;
        record.line = line;
        for (;;) {
            std::string field;
            if (i < size && content[i] == '"') {
                // The field may span lines, and the fault must name the one where its quote
                // opened.
                const std::size_t opened = line;
                for (++i;; ++i) {
                    if (i >= size) {
                        throw ImportError(file, opened, "guillemet ouvrant sans guillemet fermant");
                    }
                    const char c = content[i];
                    const char next = i + 1 < size ? content[i + 1] : '\0';
                    // KeePass escapes only these two; a doubled quote, which it never writes
                    // inside a field, is read as RFC 4180 reads it.
                    if ((c == '\\' && (next == '\\' || next == '"')) || (c == '"' && next == '"')) {
                        // Keeps the second character of the pair and steps over it: a\"b gives
                        // a"b, while the backslash of C:\dir falls through as text.
                        field += next;
                        ++i;
                    } else if (c == '"') {
                        ++i;
                        break;
                    } else {
                        field += c;
                        line += c == '\n' ? 1 : 0;
                    }
                }
            } else {
                // An empty field is still a field: "a," gives two, the second read here with
                // nothing left.
                while (i < size && content[i] != ',' && content[i] != '\n' && content[i] != '\r') {
                    field += content[i++];
                }
            }
            record.fields.push_back(std::move(field));
            if (i < size && content[i] == ',') {
                ++i;
                continue;
            }
            if (i < size && content[i] == '\r') {
                ++i;
            }
            if (i < size && content[i] != '\n') {
                throw ImportError(file, line, "CSV mal formé : guillemet mal placé");
            }
            break;
        }
        on_record(record);
    }
}

void read_csv_records(const std::string& content, const std::string& file, char separator,
                      const std::function<void(CsvRecord&)>& on_record) {
    Parser parser;
    csv_set_delim(parser.get(), static_cast<unsigned char>(separator));
    Reader reader;
    // Line by line, so that every record and every fault is known by its line.
    std::size_t start = 0;
    while (start < content.size()) {
        // Without a further line feed, find gives npos and the minimum makes `end` the content's
        // size: in "a,b\nc", 5 bytes long, the chunks end at 4 and 5.
        const std::size_t end = std::min(content.find('\n', start), content.size() - 1) + 1;
        const std::string_view chunk(content.data() + start, end - start);
        ++reader.line;
        if (reader.pending_start == 0 && !blank(chunk)) {
            reader.pending_start = reader.line;
        }
        if (csv_parse(parser.get(), chunk.data(), chunk.size(), on_field, on_record_end, &reader) !=
            chunk.size()) {
            throw ImportError(file, reader.line, fault(csv_error(parser.get())));
        }
        hand_on(reader, on_record);
        start = end;
    }
    // A last record without a line break ends only here, which is why hand_on runs once more
    // below.
    if (csv_fini(parser.get(), on_field, on_record_end, &reader) != 0) {
        throw ImportError(file, reader.pending_start != 0 ? reader.pending_start : reader.line,
                          "guillemet ouvrant sans guillemet fermant");
    }
    hand_on(reader, on_record);
}

}  // namespace quivane::import
