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

inline std::span<const unsigned char> as_bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

inline std::string to_string(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace quivane
