#pragma once

#include <cstdint>
#include <span>

#include "vault.hpp"

namespace quivane {

// One row of `entries` as read, before its payload is opened.
struct Vault::StoredRow {
    std::int64_t id;
    int nonce_type;
    std::span<const unsigned char> nonce;
    int ciphertext_type;
    std::span<const unsigned char> ciphertext;
};

}  // namespace quivane
