/*
 * Checks and tidies the text a user typed before it is stored. Trimming and password length both
 * work on the code points that decode gives, so a character of several bytes counts once and is
 * never cut. Refusals are returned as constant messages, with nullptr for acceptance;
 * apply_entry_rules changes its entry only when it accepts it.
 */
#include "entry_rules.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quivane {
namespace {

// The white space that trimming removes: the C0 spaces, NEL, the no-break space and every
// space, line and paragraph separator of Unicode.
bool is_white_space(UChar32 c) {
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0) {
        return true;
    }
    // NEL is a control character for Unicode, so the categories would miss it; here they add
    // spaces such as U+2003 and the separators U+2028 and U+2029.
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return c > 0x7F &&
           (type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR);
}

// `begin` and `end` are byte offsets into the decoded text, `end` excluded.
struct CodePoint {
    UChar32 value;
    std::size_t begin;
    std::size_t end;
};

// The code points of `text`, an invalid sequence as U+FFFD.
std::vector<CodePoint> decode(std::string_view text) {
    std::vector<CodePoint> points;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t begin = at;
        UChar32 c = 0;
        // U8_NEXT moves `at` past what it read, and gives a negative value for an ill-formed
        // sequence.
        U8_NEXT(bytes, at, length, c);
        points.push_back(
            {c < 0 ? 0xFFFD : c, static_cast<std::size_t>(begin), static_cast<std::size_t>(at)});
    }
    return points;
}

}  // namespace

std::string trimmed_text(std::string_view text) {
    const std::vector<CodePoint> points = decode(text);
    std::size_t first = 0;
    while (first < points.size() && is_white_space(points[first].value)) {
        ++first;
    }
    std::size_t last = points.size();
    // Stopping at `first` makes a text of white space alone come out empty.
    while (last > first && is_white_space(points[last - 1].value)) {
        --last;
    }
    std::string result;
    for (std::size_t i = first; i < last; ++i) {
        const CodePoint& point = points[i];
        // The value 0xFFFD also stands for a U+FFFD really present in the text; the bytes tell the
        // two apart. For the bytes 20 61 FF 20, the points kept are 1 and 2, and the result is 61
        // EF BF BD.
        if (point.value == 0xFFFD &&
            text.substr(point.begin, point.end - point.begin) != std::string_view("\xEF\xBF\xBD")) {
            result += "\xEF\xBF\xBD";
        } else {
            result += text.substr(point.begin, point.end - point.begin);
        }
    }
    return result;
}

const char* apply_entry_rules(Entry& entry) {
    // Trimmed into a local first, so that a refusal leaves the entry untouched.
    std::string service = trimmed_text(entry.service);
    if (service.empty()) {
        return SERVICE_REQUIRED;
    }
    entry.service = std::move(service);
    entry.url = trimmed_text(entry.url);
    entry.expiration = trimmed_text(entry.expiration);
    return nullptr;
}

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

const char* new_master_password_refusal(std::string_view password, std::string_view confirmation,
                                        NewMasterPassword where) {
    const bool first = where == NewMasterPassword::first;
    // Three accented letters of two bytes each count as 3, not 6, and are refused even as a first
    // password.
    if (decode(password).size() < (first ? FIRST_MASTER_MINIMUM : CHANGED_MASTER_MINIMUM)) {
        return first ? FIRST_MASTER_TOO_SHORT : CHANGED_MASTER_TOO_SHORT;
    }
    if (password != confirmation) {
        return PASSWORDS_DIFFER;
    }
    return nullptr;
}

std::string single_line(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        // Going byte by byte is sound in UTF-8: these values never occur inside a longer sequence.
        // A "\r\n" gives two spaces.
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    return line;
}

}  // namespace quivane
