#pragma once

#include <span>
#include <string>
#include <string_view>

#include "bytes.hpp"

namespace quivane {

// Standard Base64 with the URL- and filename-safe alphabet (RFC 4648 section 5), padded.
std::string b64encode(std::span<const unsigned char> data);

// Strict decoding of b64encode's form. Anything else (a character outside the alphabet,
// a missing or misplaced "=", non-zero padding bits, a non-ASCII character) throws
// std::invalid_argument.
Bytes b64decode(std::string_view text);
Bytes b64decode(std::span<const unsigned char> data);

}  // namespace quivane
