#include "row_hash.hpp"

#include <bit>
#include <cstring>

namespace quivane {
namespace {

constexpr std::uint64_t K1 = 0x87c37b91114253d5ULL;
constexpr std::uint64_t K2 = 0x4cf5ad432745937fULL;

// Both halves are bijections: the word scrambled on its own, then folded into the state.
std::uint64_t absorb(std::uint64_t state, std::uint64_t word) noexcept {
    word *= K1;
    word = std::rotl(word, 31);
    word *= K2;
    state ^= word;
    return std::rotl(state, 27) * 5 + 0x52dce729;
}

// Eight bytes at a time; the last word padded with zeros, the length told apart by the
// caller.
std::uint64_t absorb_bytes(std::uint64_t state, std::span<const unsigned char> bytes) noexcept {
    const unsigned char* at = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 8; left -= 8, at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        state = absorb(state, word);
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, left);
        state = absorb(state, word);
    }
    return state;
}

// Spreads every bit of the state over the whole result.
std::uint64_t finish(std::uint64_t state) noexcept {
    state ^= state >> 33;
    state *= 0xff51afd7ed558ccdULL;
    state ^= state >> 33;
    state *= 0xc4ceb9fe1a85ec53ULL;
    state ^= state >> 33;
    return state;
}

}  // namespace

std::uint64_t row_hash(int nonce_type, std::span<const unsigned char> nonce, int ciphertext_type,
                       std::span<const unsigned char> ciphertext) noexcept {
    // Types and lengths first: the bytes that follow then split in one way only.
    std::uint64_t state = absorb(0, static_cast<std::uint64_t>(nonce_type & 0xff) |
                                        static_cast<std::uint64_t>(ciphertext_type & 0xff) << 8 |
                                        static_cast<std::uint64_t>(nonce.size()) << 16);
    state = absorb(state, ciphertext.size());
    state = absorb_bytes(state, nonce);
    state = absorb_bytes(state, ciphertext);
    return finish(state);
}

}  // namespace quivane
