/*
 * Defines the byte buffer and key types, with the conversions between text and bytes.
 */
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "constants.hpp"

namespace quivane {

using Bytes = std::vector<unsigned char>;
using Key = std::array<unsigned char, KEY_BYTES>;

// The span borrows the text's storage without copying, so it must not outlive it.
inline std::span<const unsigned char> as_bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

inline std::string to_string(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Two lower-case hexadecimal digits per byte, in order.
inline std::string hex_text(std::span<const unsigned char> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const unsigned char byte : bytes) {
        // The high half comes first: 0x3F gives '3' (0x3F >> 4 is 3), then 'f' (0x3F & 15 is 15).
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

}  // namespace quivane
