#pragma once

// The input of the entry-rows target: rows of `entries`, each either a payload of any bytes
// sealed under the vault key (so that reading gets past the cipher) or a nonce and ciphertext
// given outright, each stored under any storage class and any id. Shared with the seed maker.

#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.hpp"

namespace quivane::fuzz {

struct RowInput {
    bool sealed = true;
    ValueType nonce_type = ValueType::blob;
    ValueType ciphertext_type = ValueType::blob;
    bool explicit_id = false;  // else the id follows the previous row's at a small step
    std::uint8_t id_step = 0;
    std::int64_t id = 0;
    Bytes nonce;              // 12 bytes when sealed
    Bytes payload;            // sealed rows: the plaintext
    Bytes ciphertext;         // raw rows: the stored value
    std::uint8_t damage = 0;  // sealed rows: a byte of the seal to change, when not 0
};

struct RowsInput {
    std::vector<RowInput> rows;

    static RowsInput read(std::span<const std::uint8_t> data);
    Bytes write() const;
};

}  // namespace quivane::fuzz
