/*
 * Checks that row_hash tells apart rows whose nonce, ciphertext, type codes or lengths differ, and
 * that it repeats its result for equal input. Each test hashes one reference row, changes a copy
 * of it in one way and compares the two hashes. The byte patterns are computed, not random, so a
 * failure comes back with the same size, byte and bit.
 */
#include "vault/row_hash.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <vector>

namespace quivane {
namespace {

using Bytes = std::vector<unsigned char>;

std::uint64_t hash(const Bytes& nonce, const Bytes& ciphertext, int nonce_type = SQLITE_BLOB,
                   int ciphertext_type = SQLITE_BLOB) {
    return row_hash(nonce_type, nonce, ciphertext_type, ciphertext);
}

// Byte i is first + 37 * i modulo 256: from 1 the bytes run 1, 38, 75, and the eighth is 260 - 256
// = 4. As 37 is odd, no value repeats within 256 bytes.
Bytes counting(std::size_t size, unsigned char first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(first + 37 * i);
    }
    return bytes;
}

// A reload trusts an equal hash to mean unchanged bytes: one damaged bit anywhere, in rows of
// every length up to a few words and across the tail word, must show.
TEST(RowHash, EverySingleBitFlipChangesTheHash) {
    for (std::size_t size = 0; size <= 41; ++size) {
        const Bytes nonce = counting(12, 1);
        const Bytes ciphertext = counting(size, 7);
        const std::uint64_t original = hash(nonce, ciphertext);
        // Positions run through both values as if joined: 0 to 11 fall in the nonce, 12 is the
        // ciphertext's first byte.
        for (std::size_t at = 0; at < nonce.size() + size; ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes damaged_nonce = nonce;
                Bytes damaged_ciphertext = ciphertext;
                unsigned char& byte =
                    at < nonce.size() ? damaged_nonce[at] : damaged_ciphertext[at - nonce.size()];
                byte ^= static_cast<unsigned char>(1 << bit);
                ASSERT_NE(hash(damaged_nonce, damaged_ciphertext), original)
                    << "size " << size << ", byte " << at << ", bit " << bit;
            }
        }
    }
}

TEST(RowHash, LengthsTypesAndTheSplitBetweenTheValuesCount) {
    const Bytes nonce = counting(12, 1);
    const Bytes ciphertext = counting(20, 7);
    const std::uint64_t original = hash(nonce, ciphertext);
    Bytes zero_added = ciphertext;
    zero_added.push_back(0);
    Bytes last_dropped = ciphertext;
    last_dropped.pop_back();
    // The same bytes in all, the first byte of the ciphertext moved into the nonce.
    Bytes longer_nonce = nonce;
    longer_nonce.push_back(ciphertext.front());
    const Bytes shorter_ciphertext(ciphertext.begin() + 1, ciphertext.end());

    const std::uint64_t changed[] = {
        hash(nonce, zero_added),
        hash(nonce, last_dropped),
        hash(longer_nonce, shorter_ciphertext),
        hash(nonce, ciphertext, SQLITE_TEXT, SQLITE_BLOB),
        hash(nonce, ciphertext, SQLITE_BLOB, SQLITE_TEXT),
        hash(ciphertext, nonce),
        hash({}, {}),
    };
    for (std::size_t i = 0; i < std::size(changed); ++i) {
        EXPECT_NE(changed[i], original) << "case " << i;
    }
    // Both values are empty on each side, so only the type codes can make the hashes differ.
    EXPECT_NE(hash({}, {}, SQLITE_NULL, SQLITE_NULL), hash({}, {}));
    EXPECT_EQ(hash(nonce, ciphertext), original);
}

}  // namespace
}  // namespace quivane
