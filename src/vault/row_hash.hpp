#pragma once

#include <cstdint>
#include <span>

namespace quivane {

// A fast 64-bit hash of a stored row's nonce and ciphertext, their storage types included:
// telling whether a row's stored bytes changed in any way since they were read. Not a
// cryptographic hash, and no defence against someone who crafts a collision; damage is not
// crafted. Each step is a bijection of the state for a given word, so any change confined to
// one 8-byte word of either value always changes the hash.
std::uint64_t row_hash(int nonce_type, std::span<const unsigned char> nonce, int ciphertext_type,
                       std::span<const unsigned char> ciphertext) noexcept;

}  // namespace quivane
