#include "base64.hpp"

#include <array>
#include <stdexcept>

namespace quivane {
namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<signed char, 256> make_decode_table() {
    std::array<signed char, 256> table{};
    for (auto& value : table) {
        value = -1;
    }
    for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<signed char>(i);
    }
    return table;
}

constexpr auto DECODE = make_decode_table();

[[noreturn]] void invalid() {
    throw std::invalid_argument("valeur Base64 invalide");
}

}  // namespace

std::string b64encode(std::span<const unsigned char> data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest == 1) {
        const unsigned v = data[i] << 16;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

Bytes b64decode(std::span<const unsigned char> data) {
    if (data.size() % 4 != 0) {
        invalid();
    }
    std::size_t padding = 0;
    if (!data.empty() && data.back() == '=') {
        padding = data[data.size() - 2] == '=' ? 2 : 1;
    }
    Bytes out;
    out.reserve(data.size() / 4 * 3);
    for (std::size_t i = 0; i < data.size(); i += 4) {
        const bool last = i + 4 == data.size();
        const std::size_t digits = last ? 4 - padding : 4;
        unsigned v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            v <<= 6;
            if (j < digits) {
                const signed char d = DECODE[data[i + j]];
                if (d < 0) {
                    invalid();
                }
                v |= static_cast<unsigned>(d);
            }
        }
        // Padding bits must be zero, or two texts would decode to the same bytes.
        if ((digits == 2 && (v & 0xFFFF) != 0) || (digits == 3 && (v & 0xFF) != 0)) {
            invalid();
        }
        out.push_back(static_cast<unsigned char>(v >> 16));
        if (digits >= 3) {
            out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
        }
        if (digits == 4) {
            out.push_back(static_cast<unsigned char>(v & 0xFF));
        }
    }
    return out;
}

Bytes b64decode(std::string_view text) {
    return b64decode(as_bytes(text));
}

}  // namespace quivane
