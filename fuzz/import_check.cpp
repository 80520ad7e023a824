/*
 * Runs one input through the import twice and aborts through finding() when the outcome breaks a
 * rule. The text is first checked as UTF-8, then read into a Reading, whose rows and batch are
 * compared with those of a second run. Refusals leave early after a check of their wording. What
 * remains is a search for passwords that slipped into notes, limited to passwords distinctive
 * enough to prove a leak.
 */
#include "import_check.hpp"

#include <algorithm>
#include <stdexcept>

#include "fuzz_support.hpp"
#include "import/import_dispatch.hpp"

namespace quivane::fuzz {
namespace {

// Refusal messages are expected to start with this name, so the reader and check_refusal() must
// use the same one.
constexpr const char* FILE_NAME = "export";

struct Reading {
    std::vector<import::ImportRow> rows;
    import::ImportBatch batch;
};

Reading read(const std::string& content, const import::ImportOptions& options) {
    Reading reading;
    // Rows arrive one by one through the callback, while the batch is the return value; keeping
    // both lets check_import() compare their counts.
    reading.batch = import::read_import(content, FILE_NAME, options, [&](import::ImportRow&& row) {
        reading.rows.push_back(std::move(row));
    });
    return reading;
}

bool same(const Reading& a, const Reading& b) {
    const auto same_rows = [](const import::ImportRow& x, const import::ImportRow& y) {
        return x.line == y.line && x.entry == y.entry;
    };
    const auto same_reasons = [](const std::vector<import::SkippedRow>& x,
                                 const std::vector<import::SkippedRow>& y) {
        // The four-iterator form of std::equal also returns false when the lengths differ.
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
            return p.line == q.line && p.reason == q.reason;
        });
    };
    return std::equal(a.rows.begin(), a.rows.end(), b.rows.begin(), b.rows.end(), same_rows) &&
           a.batch.rows == b.batch.rows && a.batch.format == b.batch.format &&
           same_reasons(a.batch.skipped, b.batch.skipped) &&
           same_reasons(a.batch.left_out, b.batch.left_out);
}

void check_refusal(const std::string& text, std::initializer_list<const char*> where) {
    // Two openings are accepted: "export : " and "export, ligne ".
    if (!is_valid_utf8(text) || !(text.starts_with(std::string(FILE_NAME) + " : ") ||
                                  text.starts_with(std::string(FILE_NAME) + ", ligne "))) {
        finding("a refusal that does not begin with the file's name: " + text);
    }
    // An empty file has no line to name.
    if (text.find("fichier vide") != std::string::npos) {
        return;
    }
    // One of the words is enough.
    if (std::none_of(where.begin(), where.end(),
                     [&](const char* word) { return text.find(word) != std::string::npos; })) {
        finding("a refusal that does not say where: " + text);
    }
}

// How many times `piece` stands in `text`, not overlapping.
std::size_t occurrences(std::string_view text, const std::string& piece) {
    std::size_t count = 0;
    // The piece must not be empty, or the search would never advance; telling() rules that out by
    // its length test. "aa" counts twice in "aaaa".
    for (auto at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

// A password that no reader could write into a note from another text: found in one text of
// the input only (its own field), and without the pieces that readers join texts with. The
// input's bytes are counted too: the texts come from a parser of the test's own, which may stop
// at a fault that the reader under test reads past, and so miss a second field holding the
// same value.
bool telling(const std::string& password, const SourceTexts& texts, std::string_view content) {
    // The test is "more than one", not "exactly one", because the format may escape the password:
    // p|w,"1" stands in a CSV with doubled quotes and is then found zero times. The length test
    // comes first, so that occurrences() gets a usable piece.
    if (password.size() < 3 || password.find('|') == std::string::npos ||
        occurrences(content, password) > 1) {
        return false;
    }
    // A password containing one of these could arise from two unrelated texts being joined, which
    // would be a false alarm.
    for (const char* joint : {"\n", "\r", " : ", ", ", "/"}) {
        if (password.find(joint) != std::string::npos) {
            return false;
        }
    }
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
               return text.find(password) != std::string::npos;
           }) == 1;
}

void check_notes(const Reading& reading, const SourceTexts& texts, std::string_view content) {
    for (const import::ImportRow& row : reading.rows) {
        if (!telling(row.entry.password, texts, content)) {
            continue;
        }
        // The entry's own note is searched too, not just those of the others.
        for (const import::ImportRow& other : reading.rows) {
            if (other.entry.note.find(row.entry.password) != std::string::npos) {
                finding("the password of the entry at " + std::to_string(row.line) +
                        " is in the note of the entry at " + std::to_string(other.line));
            }
        }
    }
}

}  // namespace

char first_character(std::string_view input) {
    if (input.starts_with("\xEF\xBB\xBF")) {
        input.remove_prefix(3);
    }
    // The byte order mark has to go first, since it is not among the skipped characters and would
    // be returned itself.
    const auto first = input.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos ? '\0' : input[first];
}

void check_import(std::string_view input, const import::ImportOptions& options,
                  SourceTexts (*sources)(const std::string& content),
                  std::initializer_list<const char*> where) {
    std::string content;
    try {
        content = import::checked_utf8(std::string(input), FILE_NAME);
    } catch (const import::ImportError& error) {
        // Refusals at this step must name a line whatever the format, so `where` is not used.
        check_refusal(error.what(), {"ligne"});
        return;
    }
    Reading first;
    try {
        first = read(content, options);
    } catch (const import::ImportError& error) {
        check_refusal(error.what(), where);
        return;
    } catch (const import::OptionError&) {
        return;
    } catch (const std::exception& error) {
        finding("the import failed with an undocumented error: " + describe(error));
    }
    for (const import::ImportRow& row : first.rows) {
        // finding() does not return, so the steps from here on work on a completed first reading.
        if (row.entry.service.empty()) {
            finding("an entry without a service, at " + std::to_string(row.line));
        }
    }
    if (first.batch.rows != first.rows.size()) {
        finding("the count of entries read is not the number handed over");
    }
    try {
        // Any exception here is a finding, even an ImportError, because the same content and
        // options were accepted a moment ago.
        if (!same(first, read(content, options))) {
            finding("a second reading gives other entries");
        }
    } catch (const std::exception& error) {
        finding("a second reading fails where the first did not: " + describe(error));
    }
    // The source texts are needed for this last check alone, so refused inputs never reach that
    // parser.
    check_notes(first, sources(content), content);
}

}  // namespace quivane::fuzz
