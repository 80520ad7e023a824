#pragma once

#include <span>
#include <string_view>

#include "bytes.hpp"

namespace quivane {

// scrypt (RFC 7914) with explicit parameters. Refuses, with std::invalid_argument, parameters
// whose working memory (128 * r * (N + 2) + 128 * r * p bytes) exceeds max_memory.
void scrypt(std::span<const unsigned char> password, std::span<const unsigned char> salt,
            unsigned long long n, unsigned r, unsigned p, unsigned long long max_memory,
            std::span<unsigned char> out);

}  // namespace quivane
