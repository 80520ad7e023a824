#pragma once

// The container's parts, read without any key: the outer header with its key derivation
// parameters, the KDBX 4 inner header and the two block streams. Apart from the cryptography so
// that each can be fed any bytes.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "import/kdbx.hpp"

namespace quivane::import::kdbx {

using Uuid = std::array<unsigned char, 16>;

inline constexpr Uuid CIPHER_AES256 = {0x31, 0xc1, 0xf2, 0xe6, 0xbf, 0x71, 0x43, 0x50,
                                       0xbe, 0x58, 0x05, 0x21, 0x6a, 0xfc, 0x5a, 0xff};
inline constexpr Uuid CIPHER_CHACHA20 = {0xd6, 0x03, 0x8a, 0x2b, 0x8b, 0x6f, 0x4c, 0xb5,
                                         0xa5, 0x24, 0x33, 0x9a, 0x31, 0xdb, 0xb5, 0x9a};
inline constexpr Uuid KDF_AES_KDBX3 = {0xc9, 0xd9, 0xf3, 0x9a, 0x62, 0x8a, 0x44, 0x60,
                                       0xbf, 0x74, 0x0d, 0x08, 0xc1, 0x8a, 0x4f, 0xea};
inline constexpr Uuid KDF_AES_KDBX4 = {0x7c, 0x02, 0xbb, 0x82, 0x79, 0xa7, 0x4a, 0xc0,
                                       0x92, 0x7d, 0x11, 0x4a, 0x00, 0x64, 0x82, 0x38};
inline constexpr Uuid KDF_ARGON2D = {0xef, 0x63, 0x6d, 0xdf, 0x8c, 0x29, 0x44, 0x4b,
                                     0x91, 0xf7, 0xa9, 0xa4, 0x03, 0xe3, 0x0a, 0x0c};
inline constexpr Uuid KDF_ARGON2ID = {0x9e, 0x29, 0x8b, 0x19, 0x56, 0xdb, 0x47, 0x73,
                                      0xb2, 0x3d, 0xfc, 0x3e, 0xc6, 0xf0, 0xa1, 0xe6};

inline constexpr std::uint32_t SIGNATURE_1 = 0x9AA2D903;
inline constexpr std::uint32_t SIGNATURE_2 = 0xB54BFB67;

enum class InnerStream : std::uint32_t { none = 0, arc4 = 1, salsa20 = 2, chacha20 = 3 };

// A KDBX 4 variant dictionary: each value's type and its bytes, by name.
struct Variant {
    std::uint8_t type = 0;
    Bytes value;
};
using VariantMap = std::map<std::string, Variant>;

struct KdfParameters {
    Uuid uuid{};
    // AES-KDF
    std::uint64_t rounds = 0;
    Bytes seed;
    // Argon2
    Bytes salt;
    std::uint32_t parallelism = 0;
    std::uint64_t memory = 0;  // bytes
    std::uint64_t iterations = 0;
    std::uint32_t version = 0;
    Bytes secret;
    Bytes associated;
};

struct Header {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    Uuid cipher{};
    bool gzip = false;
    Bytes master_seed;
    Bytes iv;
    KdfParameters kdf;
    // KDBX 3.1 only; KDBX 4 has them in its inner header.
    Bytes protected_stream_key;
    Bytes stream_start;
    InnerStream inner_stream = InnerStream::none;
    // The header's bytes, which its hash (KDBX 4) or the XML's HeaderHash (3.1) cover.
    std::size_t size = 0;
};

bool looks_like_kdbx(std::span<const unsigned char> file);

// The outer header at the start of `file`. Throws KdbxError (damaged, unsupported).
Header parse_header(std::span<const unsigned char> file);

// The KDBX 4 variant dictionary of `data`.
VariantMap parse_variants(std::span<const unsigned char> data);

// The KDBX 4 inner header at the start of the decrypted payload; `consumed` gets its size.
struct InnerHeader {
    InnerStream stream = InnerStream::none;
    Bytes key;
};
InnerHeader parse_inner_header(std::span<const unsigned char> payload, std::size_t& consumed);

// The data of a KDBX 3.1 hashed block stream, each block's SHA-256 checked and the final empty
// block required.
Bytes unhash_blocks(std::span<const unsigned char> stream);

// The data of a KDBX 4 HMAC block stream, each block authenticated with the key derived from
// `hmac_base` (64 bytes) and its index, and the final empty block required. A block that does
// not authenticate is damage.
Bytes unhmac_blocks(std::span<const unsigned char> stream,
                    std::span<const unsigned char> hmac_base);

// The HMAC key of block `index` (the header's is 2^64 - 1).
Bytes block_key(std::uint64_t index, std::span<const unsigned char> hmac_base);

[[noreturn]] void damaged(const std::string& what);

}  // namespace quivane::import::kdbx
