#include <nlohmann/json.hpp>

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "vault.hpp"

namespace quivane {
namespace {

using Field = std::string Entry::*;
constexpr const auto& FIELDS = ENTRY_FIELDS;

// Reads exactly one flat JSON object whose members are payload fields with string values,
// under the rules of the JSON library that writes payloads: an optional UTF-8 byte order mark
// at the very start, white space of the four JSON kinds, strict UTF-8 (no overlong forms, no
// encoded surrogates, nothing past U+10FFFF), the JSON escapes with \u surrogate pairs, no raw
// control character, a repeated member keeping its last value, so that a member's earlier value
// may be any JSON value (a number that a double cannot hold is refused, as the library does).
// Each text is built once, in place; the listing reads thousands of payloads, and a
// byte-at-a-time lexer dominated it.
class PayloadReader {
  public:
    // `service_only`: every member is read and checked, but only the service is kept.
    PayloadReader(std::string_view payload, bool service_only)
        : begin_(reinterpret_cast<const unsigned char*>(payload.data())),
          at_(begin_),
          end_(begin_ + payload.size()),
          service_only_(service_only) {}

    Entry read() {
        skip_byte_order_mark();
        skip_space();
        expect('{');
        skip_space();
        if (!take('}')) {
            do {
                skip_space();
                read_member();
                skip_space();
            } while (take(','));
            expect('}');
        }
        skip_space();
        if (at_ != end_) {
            refuse("données après l'objet");
        }
        if (not_text_.any()) {
            refuse("valeur non textuelle");
        }
        if (!has_service_) {
            throw std::invalid_argument("contenu de fiche sans service");
        }
        return std::move(entry_);
    }

  private:
    // Only the offset is told: the message reaches the standard error stream, and the
    // payload is the entry's decrypted content.
    [[noreturn]] void refuse(const char* why) const {
        throw std::invalid_argument("contenu de fiche invalide: " + std::string(why) +
                                    " vers l'octet " + std::to_string(at_ - begin_));
    }

    bool take(unsigned char expected) {
        if (at_ != end_ && *at_ == expected) {
            ++at_;
            return true;
        }
        return false;
    }

    void expect(unsigned char expected) {
        if (!take(expected)) {
            refuse(expected == '{' ? "le contenu n'est pas un objet" : "JSON invalide");
        }
    }

    void skip_byte_order_mark() {
        if (at_ != end_ && *at_ == 0xEF) {
            if (end_ - at_ < 3 || at_[1] != 0xBB || at_[2] != 0xBF) {
                refuse("marque d'ordre des octets invalide");
            }
            at_ += 3;
        }
    }

    void skip_space() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) {
            ++at_;
        }
    }

    void read_member() {
        expect('"');
        const std::string_view key = read_key();
        std::size_t index = FIELDS.size();
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            if (key == FIELDS[i].first) {
                index = i;
            }
        }
        if (index == FIELDS.size()) {
            refuse("membre inconnu");
        }
        const Field field = FIELDS[index].second;
        has_service_ = has_service_ || field == &Entry::service;
        skip_space();
        expect(':');
        skip_space();
        // Only the last value counts: an earlier one that is no text is read and let go.
        not_text_[index] = !take('"');
        if (not_text_[index]) {
            skip_value();
            return;
        }
        std::string* value = nullptr;
        if (!service_only_ || field == &Entry::service) {
            value = &(entry_.*field);
            value->clear();
        }
        read_string(value);
    }

    // A member's name, read in place when it holds only plain characters, as the writer's
    // names do; built in key_ otherwise.
    std::string_view read_key() {
        const unsigned char* start = at_;
        skip_plain_words();
        if (at_ != end_ && *at_ == '"') {
            ++at_;
            return {reinterpret_cast<const char*>(start),
                    static_cast<std::size_t>(at_ - 1 - start)};
        }
        at_ = start;
        key_.clear();
        read_string(&key_);
        return key_;
    }

    // Reads one JSON value of any kind, without building it. The containers still open are
    // kept on a stack of their closing brackets, so that no depth overflows the call stack.
    void skip_value() {
        std::string closing;
        while (true) {
            skip_space();
            if (take('[')) {
                skip_space();
                if (!take(']')) {
                    closing.push_back(']');
                    continue;
                }
            } else if (take('{')) {
                skip_space();
                if (!take('}')) {
                    closing.push_back('}');
                    skip_name();
                    continue;
                }
            } else {
                skip_scalar();
            }
            // A value is complete: the next element of its container, or the container's end.
            while (true) {
                if (closing.empty()) {
                    return;
                }
                skip_space();
                if (take(',')) {
                    if (closing.back() == '}') {
                        skip_space();
                        skip_name();
                    }
                    break;
                }
                expect(static_cast<unsigned char>(closing.back()));
                closing.pop_back();
            }
        }
    }

    void skip_name() {
        expect('"');
        read_string(nullptr);
        skip_space();
        expect(':');
    }

    void skip_scalar() {
        if (take('"')) {
            read_string(nullptr);
        } else if (!take_word("true") && !take_word("false") && !take_word("null")) {
            skip_number();
        }
    }

    bool take_word(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() ||
            std::string_view(reinterpret_cast<const char*>(at_), word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    bool take_digits() {
        const unsigned char* start = at_;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
            ++at_;
        }
        return at_ != start;
    }

    void skip_number() {
        const unsigned char* start = at_;
        take('-');
        if (!take('0') && !take_digits()) {
            refuse("JSON invalide");
        }
        if (take('.') && !take_digits()) {
            refuse("nombre invalide");
        }
        if (take('e') || take('E')) {
            if (!take('+')) {
                take('-');
            }
            if (!take_digits()) {
                refuse("nombre invalide");
            }
        }
        // The JSON library reads every number as a double when no 64-bit integer holds it, and
        // refuses one past the double's range; read without the user's locale.
        static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
        const std::string text(reinterpret_cast<const char*>(start),
                               static_cast<std::size_t>(at_ - start));
        if (!std::isfinite(::strtod_l(text.c_str(), nullptr, c_locale))) {
            refuse("nombre trop grand");
        }
    }

    // Reads the rest of a string whose opening quote is behind; appends its text to `out`
    // unless it is null. Runs of plain characters are appended whole, so a text without
    // escapes is copied once.
    void read_string(std::string* out) {
        const unsigned char* run = at_;
        while (true) {
            skip_plain_words();
            if (at_ == end_) {
                refuse("texte non terminé");
            }
            const unsigned char c = *at_;
            if (c == '"') {
                append_run(out, run);
                ++at_;
                return;
            }
            if (c == '\\') {
                append_run(out, run);
                ++at_;
                read_escape(out);
                run = at_;
            } else if (c < 0x20) {
                refuse("caractère de contrôle dans un texte");
            } else if (c < 0x80) {
                ++at_;
            } else {
                skip_utf8_sequence();
            }
        }
    }

    // Steps to the first byte that needs a look of its own (a quote, a backslash, a control
    // character or a byte past ASCII), eight at a time, or to the end. The last few bytes are
    // read as a word padded with plain ones.
    void skip_plain_words() {
        while (at_ != end_) {
            std::uint64_t word = PLAIN_WORD;
            const std::size_t left = static_cast<std::size_t>(end_ - at_);
            const std::size_t taken = left < sizeof word ? left : sizeof word;
            std::memcpy(&word, at_, taken);
            const std::uint64_t special = special_bytes(word);
            if (special != 0) {
                at_ += first_byte(special);
                return;
            }
            at_ += taken;
        }
    }

    static constexpr std::uint64_t ONES = 0x0101010101010101;
    static constexpr std::uint64_t HIGHS = 0x8080808080808080;
    static constexpr std::uint64_t PLAIN_WORD = ONES * 'a';

    // The high bit of each special byte of `word` (read as little-endian) is set; above the
    // first special byte a plain one may be marked too (a borrow goes up), never below, so the
    // lowest mark is exact.
    static std::uint64_t special_bytes(std::uint64_t word) {
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        // Marks the bytes below `bound` (at most 0x80) among those below 0x80.
        const auto below = [](std::uint64_t subject, std::uint64_t bound) {
            return (subject - ONES * bound) & ~subject & HIGHS;
        };
        return (word & HIGHS) | below(word, 0x20) | below(word ^ (ONES * '"'), 1) |
               below(word ^ (ONES * '\\'), 1);
    }

    static std::size_t first_byte(std::uint64_t marks) {
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }

    void append_run(std::string* out, const unsigned char* run) const {
        if (out != nullptr) {
            out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at_ - run));
        }
    }

    void skip_utf8_sequence() {
        const unsigned char lead = *at_;
        // The allowed range of the second byte depends on the lead byte; the others are
        // plain continuation bytes.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        std::size_t length = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            refuse("UTF-8 invalide");
        }
        if (static_cast<std::size_t>(end_ - at_) < length || at_[1] < low || at_[1] > high) {
            refuse("UTF-8 invalide");
        }
        for (std::size_t i = 2; i < length; ++i) {
            if (at_[i] < 0x80 || at_[i] > 0xBF) {
                refuse("UTF-8 invalide");
            }
        }
        at_ += length;
    }

    void read_escape(std::string* out) {
        if (at_ == end_) {
            refuse("texte non terminé");
        }
        const unsigned char c = *at_++;
        char plain = 0;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                plain = static_cast<char>(c);
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                const std::uint32_t code_point = read_escaped_code_point();
                if (out != nullptr) {
                    append_code_point(*out, code_point);
                }
                return;
            }
            default:
                refuse("échappement inconnu");
        }
        if (out != nullptr) {
            out->push_back(plain);
        }
    }

    // After "\u": one code point, from a surrogate pair when the first unit is a high one.
    std::uint32_t read_escaped_code_point() {
        const std::uint32_t first = read_hex4();
        if (first >= 0xDC00 && first <= 0xDFFF) {
            refuse("demi-caractère isolé");
        }
        if (first < 0xD800 || first > 0xDBFF) {
            return first;
        }
        if (!take('\\') || !take('u')) {
            refuse("demi-caractère isolé");
        }
        const std::uint32_t second = read_hex4();
        if (second < 0xDC00 || second > 0xDFFF) {
            refuse("demi-caractère isolé");
        }
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }

    std::uint32_t read_hex4() {
        if (end_ - at_ < 4) {
            refuse("échappement \\u incomplet");
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = *at_++;
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                refuse("échappement \\u incomplet");
            }
            value = (value << 4) | digit;
        }
        return value;
    }

    static void append_code_point(std::string& out, std::uint32_t cp) {
        const auto byte = [&out](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
        if (cp < 0x80) {
            byte(cp);
        } else if (cp < 0x800) {
            byte(0xC0 | (cp >> 6));
            byte(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            byte(0xE0 | (cp >> 12));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        } else {
            byte(0xF0 | (cp >> 18));
            byte(0x80 | ((cp >> 12) & 0x3F));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        }
    }

    const unsigned char* begin_;
    const unsigned char* at_;
    const unsigned char* end_;
    const bool service_only_;
    Entry entry_;
    std::string key_;
    std::bitset<FIELDS.size()> not_text_;
    bool has_service_ = false;
};

}  // namespace

std::string entry_payload(const Entry& entry) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    for (const auto& [name, field] : FIELDS) {
        payload[std::string(name)] = entry.*field;
    }
    return payload.dump();
}

Entry parse_entry_payload(std::string_view payload) {
    return PayloadReader(payload, false).read();
}

Entry parse_entry_service(std::string_view payload) {
    return PayloadReader(payload, true).read();
}

}  // namespace quivane
