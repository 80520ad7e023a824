/*
 * Parses the container of a KDBX database from raw bytes, through a bounds-checked cursor that
 * turns a short read into a damage error. The outer header yields the cipher, the key derivation
 * and the seeds; in KDBX 4 the derivation field is itself a variant dictionary, read by a second
 * cursor. The two block functions strip the framing of a stream and keep a block's data only once
 * its hash or MAC has matched, and the inner header is read from the payload after decryption.
 * Failures leave by exception, so a caller gets a complete result or none.
 */
#include "import/kdbx_format.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace quivane::import::kdbx {
namespace {

// Reads the container's little-endian numbers and byte runs; a read past the end is damage.
class Reader {
  public:
    explicit Reader(std::span<const unsigned char> data) : data_(data) {}

    std::span<const unsigned char> take(std::size_t count, const char* what) {
        // position_ never passes data_.size(), so the subtraction cannot wrap, whereas position_ +
        // count could overflow on a huge count. With 12 bytes and position 10, a count of 3
        // exceeds the 2 left and throws. The span returned points into the input, so it is valid
        // only as long as that input.
        if (count > data_.size() - position_) {
            damaged(what);
        }
        const auto part = data_.subspan(position_, count);
        position_ += count;
        return part;
    }
    template <typename Number>
    Number number(const char* what) {
        const auto bytes = take(sizeof(Number), what);
        Number value = 0;
        // Built from the last byte down, which makes the result independent of the host's byte
        // order and alignment: 02 01 gives 0x01, then 0x0102.
        for (std::size_t i = sizeof(Number); i-- > 0;) {
            value = static_cast<Number>((value << 8) | bytes[i]);
        }
        return value;
    }
    std::size_t position() const { return position_; }
    bool at_end() const { return position_ == data_.size(); }

  private:
    std::span<const unsigned char> data_;
    std::size_t position_ = 0;
};

// The loop runs over the span's length, not over Number's, so callers check the size or cut a
// fixed one first; extra high bytes would be shifted out unnoticed. The bytes 03 D9 A2 9A give
// 0x9AA2D903.
template <typename Number>
Number little_endian(std::span<const unsigned char> bytes) {
    Number value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = static_cast<Number>((value << 8) | bytes[i]);
    }
    return value;
}

// An absent entry reads as 0, but one that is present with another type or width is damage. The
// type code and Number must agree: callers pair 0x04 with 32 bits and 0x05 with 64.
template <typename Number>
Number variant_number(const VariantMap& map, const char* name, std::uint8_t type) {
    const auto found = map.find(name);
    if (found == map.end()) {
        return 0;
    }
    if (found->second.type != type || found->second.value.size() != sizeof(Number)) {
        damaged("paramètre de dérivation mal formé");
    }
    return little_endian<Number>(found->second.value);
}

// An absent entry and an empty one both come back empty, so a caller that needs the value has to
// check its size, as is done for the identifier.
Bytes variant_bytes(const VariantMap& map, const char* name) {
    const auto found = map.find(name);
    if (found == map.end()) {
        return {};
    }
    if (found->second.type != 0x42) {
        damaged("paramètre de dérivation mal formé");
    }
    return found->second.value;
}

KdfParameters kdf_parameters(std::span<const unsigned char> data) {
    const VariantMap map = parse_variants(data);
    KdfParameters kdf;
    const Bytes uuid = variant_bytes(map, "$UUID");
    // Also catches a missing identifier, which arrives here with size 0. The copy below relies on
    // this check, since its destination holds exactly 16 bytes.
    if (uuid.size() != kdf.uuid.size()) {
        damaged("dérivation de clé sans identifiant");
    }
    std::copy(uuid.begin(), uuid.end(), kdf.uuid.begin());
    // The identifier decides which entries are read, and the same "S" entry is the seed for
    // AES-KDF but the salt for Argon2. The fields of the other family keep their defaults. Numbers
    // are taken as they stand, with no range check here.
    if (kdf.uuid == KDF_AES_KDBX3 || kdf.uuid == KDF_AES_KDBX4) {
        kdf.rounds = variant_number<std::uint64_t>(map, "R", 0x05);
        kdf.seed = variant_bytes(map, "S");
    } else if (kdf.uuid == KDF_ARGON2D || kdf.uuid == KDF_ARGON2ID) {
        kdf.salt = variant_bytes(map, "S");
        kdf.parallelism = variant_number<std::uint32_t>(map, "P", 0x04);
        kdf.memory = variant_number<std::uint64_t>(map, "M", 0x05);
        kdf.iterations = variant_number<std::uint64_t>(map, "I", 0x05);
        kdf.version = variant_number<std::uint32_t>(map, "V", 0x04);
        kdf.secret = variant_bytes(map, "K");
        kdf.associated = variant_bytes(map, "A");
    } else {
        throw KdbxError(KdbxError::Kind::unsupported,
                        "La base KeePass utilise une dérivation de clé inconnue.");
    }
    return kdf;
}

}  // namespace

// `what` lands in brackets inside the French message, so callers pass a short phrase and not a
// sentence. As the function never returns, the checks that call it need no return or else after
// them.
void damaged(const std::string& what) {
    throw KdbxError(KdbxError::Kind::damaged, "La base KeePass est endommagée ou tronquée (" +
                                                  what + ") ; rien n'en a été lu.");
}

VariantMap parse_variants(std::span<const unsigned char> data) {
    Reader in(data);
    const auto version = in.number<std::uint16_t>("dictionnaire tronqué");
    // Only the high byte, the major version, must match: 0x0100 and 0x01FF are both accepted,
    // 0x0200 is refused as unsupported rather than damaged.
    if ((version & 0xFF00) != 0x0100) {
        throw KdbxError(KdbxError::Kind::unsupported,
                        "La base KeePass a un dictionnaire de paramètres d'une version inconnue.");
    }
    VariantMap map;
    for (;;) {
        const auto type = in.number<std::uint8_t>("dictionnaire tronqué");
        // The terminator is a lone type byte with no name or value after it, so it must be tested
        // before the name's size is read.
        if (type == 0) {
            return map;
        }
        const auto name_size = in.number<std::int32_t>("dictionnaire tronqué");
        // Sizes are signed in the format; a negative one must be refused before the cast to
        // size_t, which would turn -1 into the largest possible count.
        if (name_size < 0) {
            damaged("dictionnaire mal formé");
        }
        const auto name = in.take(static_cast<std::size_t>(name_size), "dictionnaire tronqué");
        const auto value_size = in.number<std::int32_t>("dictionnaire tronqué");
        if (value_size < 0) {
            damaged("dictionnaire mal formé");
        }
        const auto value = in.take(static_cast<std::size_t>(value_size), "dictionnaire tronqué");
        // The bytes are copied, so the map outlives `data`. When a name occurs twice, the last
        // entry wins.
        map[to_string(name)] = Variant{type, Bytes(value.begin(), value.end())};
    }
}

// The size test comes first because first() and subspan() require the bytes to exist. A KeePass 1
// file gives false here, since its second signature differs, while parse_header names it in its
// own error.
bool looks_like_kdbx(std::span<const unsigned char> file) {
    return file.size() >= 8 && little_endian<std::uint32_t>(file.first(4)) == SIGNATURE_1 &&
           little_endian<std::uint32_t>(file.subspan(4, 4)) == SIGNATURE_2;
}

Header parse_header(std::span<const unsigned char> file) {
    Reader in(file);
    const auto first = in.number<std::uint32_t>("en-tête tronqué");
    const auto second = in.number<std::uint32_t>("en-tête tronqué");
    if (first != SIGNATURE_1) {
        damaged("signature absente");
    }
    // Tested before the general mismatch below, so that the user of an old database is told how to
    // convert it instead of hearing that it is damaged.
    if (second == 0xB54BFB65) {
        throw KdbxError(
            KdbxError::Kind::unsupported,
            "C'est une base KeePass 1 (.kdb) : ouvre-la dans KeePassXC et enregistre-la "
            "au format KDBX avant de l'importer.");
    }
    if (second != SIGNATURE_2) {
        damaged("signature absente");
    }
    Header header;
    // The minor number is stored first: the bytes 01 00 03 00 are version 3.1.
    header.minor = in.number<std::uint16_t>("en-tête tronqué");
    header.major = in.number<std::uint16_t>("en-tête tronqué");
    if (header.major != 3 && header.major != 4) {
        throw KdbxError(KdbxError::Kind::unsupported,
                        "La base KeePass est d'une version que cet outil ne lit pas (KDBX " +
                            std::to_string(header.major) + "." + std::to_string(header.minor) +
                            ") ; il lit KDBX 3.1 et 4.");
    }
    const bool v4 = header.major == 4;
    bool have_cipher = false;
    bool have_kdf = false;
    std::uint64_t v3_rounds = 0;
    Bytes v3_seed;
    // Fields may come in any order, so completeness is judged only at the end field. A repeated
    // field replaces the earlier one.
    for (;;) {
        const auto id = in.number<std::uint8_t>("en-tête tronqué");
        // The size field is four bytes wide in KDBX 4 and two in 3.1. Only the chosen branch is
        // evaluated, so the cursor advances by one size field; the wrong width would misread all
        // that follows.
        const std::size_t size = v4 ? in.number<std::uint32_t>("en-tête tronqué")
                                    : in.number<std::uint16_t>("en-tête tronqué");
        const auto data = in.take(size, "en-tête tronqué");
        const Bytes bytes(data.begin(), data.end());
        switch (id) {
            case 0:
                // Taken after the end field's own data has been consumed, so the size covers that
                // field too. The hash over the header depends on this exact boundary.
                header.size = in.position();
                if (!have_cipher || header.master_seed.size() != 32 || header.iv.empty()) {
                    damaged("en-tête incomplet");
                }
                if (!v4) {
                    if (v3_seed.size() != 32 || header.stream_start.size() != 32) {
                        damaged("en-tête incomplet");
                    }
                    // KDBX 3.1 has no derivation field; its rounds and seed come as separate
                    // fields and are put into the same KdfParameters that KDBX 4 fills, under the
                    // AES-KDF identifier.
                    header.kdf.uuid = KDF_AES_KDBX3;
                    header.kdf.rounds = v3_rounds;
                    header.kdf.seed = std::move(v3_seed);
                } else if (!have_kdf) {
                    damaged("en-tête incomplet");
                }
                return header;
            case 2:
                // Must precede the copy, whose destination is a fixed array of 16 bytes.
                if (size != header.cipher.size()) {
                    damaged("chiffrement mal indiqué");
                }
                std::copy(bytes.begin(), bytes.end(), header.cipher.begin());
                if (header.cipher != CIPHER_AES256 && header.cipher != CIPHER_CHACHA20) {
                    throw KdbxError(KdbxError::Kind::unsupported,
                                    "La base KeePass est chiffrée autrement qu'en AES-256 ou "
                                    "ChaCha20 (Twofish ?) : choisis l'un des deux dans KeePassXC "
                                    "avant de l'importer.");
                }
                have_cipher = true;
                break;
            case 3:
                if (size != 4 || little_endian<std::uint32_t>(data) > 1) {
                    damaged("compression inconnue");
                }
                header.gzip = little_endian<std::uint32_t>(data) == 1;
                break;
            case 4:
                header.master_seed = bytes;
                break;
            case 5:
                v3_seed = bytes;
                break;
            case 6:
                if (size != 8) {
                    damaged("nombre de tours mal formé");
                }
                v3_rounds = little_endian<std::uint64_t>(data);
                break;
            case 7:
                header.iv = bytes;
                break;
            case 8:
                header.protected_stream_key = bytes;
                break;
            case 9:
                header.stream_start = bytes;
                break;
            case 10:
                if (size != 4) {
                    damaged("flux interne mal indiqué");
                }
                // The enum has a fixed 32-bit underlying type, so an unlisted number can be held
                // and is passed on as it is.
                header.inner_stream = static_cast<InnerStream>(little_endian<std::uint32_t>(data));
                break;
            case 11:
                // Field 11 counts only in KDBX 4; in a 3.1 header it is skipped like an unknown
                // field.
                if (v4) {
                    header.kdf = kdf_parameters(data);
                    have_kdf = true;
                }
                break;
            default:
                // A comment, public custom data, or a field of a later version: nothing to read.
                break;
        }
    }
}

InnerHeader parse_inner_header(std::span<const unsigned char> payload, std::size_t& consumed) {
    Reader in(payload);
    InnerHeader inner;
    for (;;) {
        const auto id = in.number<std::uint8_t>("en-tête interne tronqué");
        const auto size = in.number<std::uint32_t>("en-tête interne tronqué");
        const auto data = in.take(size, "en-tête interne tronqué");
        if (id == 0) {
            // Set only at the end field, its data included, so the document that follows the inner
            // header starts at payload offset `consumed`. If parsing throws, `consumed` is left
            // untouched.
            consumed = in.position();
            return inner;
        }
        if (id == 1) {
            if (size != 4) {
                damaged("flux interne mal indiqué");
            }
            inner.stream = static_cast<InnerStream>(little_endian<std::uint32_t>(data));
        } else if (id == 2) {
            inner.key.assign(data.begin(), data.end());
        }
        // 3: an attachment, which the import does not keep.
    }
}

// Each block is a 4-byte index, a 32-byte hash, a 4-byte size and the data. Five bytes of content
// in one block take 45 bytes, and the closing empty block, index 1 with a zero hash, takes 40
// more. Bytes after the closing block are not looked at.
Bytes unhash_blocks(std::span<const unsigned char> stream) {
    Reader in(stream);
    Bytes data;
    for (std::uint32_t expected = 0;; ++expected) {
        const auto index = in.number<std::uint32_t>("bloc tronqué");
        const auto hash = in.take(crypto_hash_sha256_BYTES, "bloc tronqué");
        const auto size = in.number<std::int32_t>("bloc tronqué");
        if (index != expected || size < 0) {
            damaged("blocs dans le désordre");
        }
        const auto block = in.take(static_cast<std::size_t>(size), "bloc tronqué");
        // The empty block carries no data to hash, so its hash field must be all zeros. Running
        // out of input before this block is damage, which is how a stream cut between two blocks
        // is noticed.
        if (size == 0) {
            if (std::any_of(hash.begin(), hash.end(), [](unsigned char b) { return b != 0; })) {
                damaged("dernier bloc mal formé");
            }
            return data;
        }
        unsigned char actual[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(actual, block.data(), block.size());
        if (sodium_memcmp(actual, hash.data(), sizeof actual) != 0) {
            damaged("un bloc a été altéré");
        }
        data.insert(data.end(), block.begin(), block.end());
    }
}

Bytes block_key(std::uint64_t index, std::span<const unsigned char> hmac_base) {
    unsigned char prefix[8];
    // The index is hashed as eight little-endian bytes whatever the host: 258 becomes 02 01
    // followed by six zeros.
    for (std::size_t i = 0; i < 8; ++i) {
        prefix[i] = static_cast<unsigned char>(index >> (8 * i));
    }
    Bytes key(crypto_hash_sha512_BYTES);
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, prefix, sizeof prefix);
    crypto_hash_sha512_update(&state, hmac_base.data(), hmac_base.size());
    crypto_hash_sha512_final(&state, key.data());
    return key;
}

Bytes unhmac_blocks(std::span<const unsigned char> stream,
                    std::span<const unsigned char> hmac_base) {
    Reader in(stream);
    Bytes data;
    for (std::uint64_t index = 0;; ++index) {
        const auto mac = in.take(crypto_auth_hmacsha256_BYTES, "bloc tronqué");
        // Kept as raw bytes as well as decoded, because the MAC covers the size field exactly as
        // stored.
        const auto size_bytes = in.take(4, "bloc tronqué");
        const auto size = little_endian<std::int32_t>(size_bytes);
        if (size < 0) {
            damaged("bloc mal formé");
        }
        const auto block = in.take(static_cast<std::size_t>(size), "bloc tronqué");
        // The stream stores no index: it is counted here and enters both the key and the MAC. A
        // block moved, dropped or repeated therefore fails to authenticate.
        const Bytes key = block_key(index, hmac_base);
        unsigned char prefix[8];
        for (std::size_t i = 0; i < 8; ++i) {
            prefix[i] = static_cast<unsigned char>(index >> (8 * i));
        }
        crypto_auth_hmacsha256_state state;
        // The init function takes a key of any length, which the 64-byte block key needs;
        // libsodium's one-shot call expects 32 bytes.
        crypto_auth_hmacsha256_init(&state, key.data(), key.size());
        crypto_auth_hmacsha256_update(&state, prefix, sizeof prefix);
        crypto_auth_hmacsha256_update(&state, size_bytes.data(), size_bytes.size());
        crypto_auth_hmacsha256_update(&state, block.data(), block.size());
        unsigned char actual[crypto_auth_hmacsha256_BYTES];
        crypto_auth_hmacsha256_final(&state, actual);
        if (sodium_memcmp(actual, mac.data(), sizeof actual) != 0) {
            damaged("un bloc a été altéré");
        }
        // Tested only after the MAC, so that the end marker is authenticated too and a forged
        // empty block cannot shorten the data.
        if (size == 0) {
            return data;
        }
        data.insert(data.end(), block.begin(), block.end());
    }
}

}  // namespace quivane::import::kdbx
