/*
 * Does the cryptography of a KeePass database: derives the long-lived key from the composite key,
 * decrypts the payload, and produces the keystream that covers protected values. derive_key and
 * decrypt_payload hold no state between calls. InnerCipher does: its keystream runs on from one
 * apply to the next, so values must be passed in the order in which they were encrypted, with none
 * left out.
 */
#include "import/kdbx_crypto.hpp"

#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "vault/libcrypto.hpp"

namespace quivane::import::kdbx {
namespace {

using libcrypto::Cipher;
using libcrypto::CipherContext;

Bytes aes_kdf(std::span<const unsigned char> composite, const KdfParameters& kdf) {
    if (kdf.seed.size() != 32) {
        damaged("graine de dérivation mal formée");
    }
    // Both halves of the key go through the same AES-256 block encryption, round after round.
    unsigned char block[32];
    // Takes exactly 32 bytes, so the composite key must be at least that long.
    std::memcpy(block, composite.data(), sizeof block);
    CipherContext context;
    // ECB treats the two 16-byte halves independently, with the seed as the key. With padding off,
    // each update gives back all 32 bytes instead of holding some for a final call, which lets the
    // loop encrypt the block in place.
    if (!context.encrypt_init(Cipher::aes_256_ecb, kdf.seed.data(), nullptr) ||
        !context.set_padding(false)) {
        throw std::runtime_error("AES indisponible");
    }
    // The file sets the number of rounds, and so the time this takes; with 0 rounds the composite
    // key goes straight to the hash below.
    for (std::uint64_t round = 0; round < kdf.rounds; ++round) {
        int written = 0;
        if (!context.encrypt_update(block, &written, block, sizeof block)) {
            throw std::runtime_error("AES indisponible");
        }
    }
    Bytes key(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(key.data(), block, sizeof block);
    sodium_memzero(block, sizeof block);
    return key;
}

Bytes argon2_kdf(std::span<const unsigned char> composite, const KdfParameters& kdf) {
    // The header gives memory in bytes and Argon2 counts in KiB: 67108864 becomes 65536. A
    // remainder under 1024 is dropped.
    const std::uint64_t kibibytes = kdf.memory / 1024;
    // The context's fields are 32 bits wide, so these limits must hold before the casts below:
    // 2^32 iterations would otherwise turn into 0.
    if (kdf.salt.empty() || kdf.parallelism == 0 || kdf.iterations == 0 ||
        kibibytes > std::numeric_limits<std::uint32_t>::max() ||
        kdf.iterations > std::numeric_limits<std::uint32_t>::max() ||
        (kdf.version != ARGON2_VERSION_10 && kdf.version != ARGON2_VERSION_13)) {
        damaged("paramètres Argon2 hors limites");
    }
    Bytes key(32);
    // argon2_context takes pointers to non-const data, and the flag set below lets the library
    // erase the password, so it works on copies and the caller's composite key stays intact.
    Bytes password(composite.begin(), composite.end());
    Bytes salt = kdf.salt;
    Bytes secret = kdf.secret;
    Bytes associated = kdf.associated;
    // Zeroed so that the allocation callbacks are null, which makes the library use its own
    // allocator.
    argon2_context context{};
    context.out = key.data();
    context.outlen = static_cast<std::uint32_t>(key.size());
    context.pwd = password.data();
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = salt.data();
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.secret = secret.empty() ? nullptr : secret.data();
    context.secretlen = static_cast<std::uint32_t>(secret.size());
    context.ad = associated.empty() ? nullptr : associated.data();
    context.adlen = static_cast<std::uint32_t>(associated.size());
    context.t_cost = static_cast<std::uint32_t>(kdf.iterations);
    context.m_cost = static_cast<std::uint32_t>(kibibytes);
    context.lanes = kdf.parallelism;
    context.threads = kdf.parallelism;
    context.version = kdf.version;
    context.flags = ARGON2_FLAG_CLEAR_PASSWORD;
    // Whatever is not KDF_ARGON2ID runs as Argon2d, and derive_key sends every non-AES identifier
    // here, so an unknown one has to be refused earlier.
    const int status = argon2_ctx(&context, kdf.uuid == KDF_ARGON2ID ? Argon2_id : Argon2_d);
    // The flag does not cover a call that fails on its parameters before hashing starts; this
    // clears the copy in that case too.
    sodium_memzero(password.data(), password.size());
    // Kept apart from the other failures because the file may be sound: with 65536 KiB the message
    // asks for 64 Mio.
    if (status == ARGON2_MEMORY_ALLOCATION_ERROR) {
        throw KdbxError(
            KdbxError::Kind::unsupported,
            "La mémoire manque pour dériver la clé de la base KeePass (Argon2 demande " +
                std::to_string(kibibytes / 1024) + " Mio).");
    }
    if (status != ARGON2_OK) {
        damaged(std::string("paramètres Argon2 refusés : ") + argon2_error_message(status));
    }
    return key;
}

}  // namespace

Bytes derive_key(std::span<const unsigned char> composite, const KdfParameters& kdf) {
    if (kdf.uuid == KDF_AES_KDBX3 || kdf.uuid == KDF_AES_KDBX4) {
        return aes_kdf(composite, kdf);
    }
    return argon2_kdf(composite, kdf);
}

Bytes decrypt_payload(const Header& header, std::span<const unsigned char> key,
                      std::span<const unsigned char> payload, bool& padding_ok) {
    padding_ok = true;
    // OpenSSL's decryption may need up to one block more room than its input; the surplus is cut
    // off by the resize.
    Bytes plain(payload.size() + 16);
    if (header.cipher == CIPHER_CHACHA20) {
        if (header.iv.size() != crypto_stream_chacha20_ietf_NONCEBYTES) {
            damaged("vecteur d'initialisation mal formé");
        }
        // A stream cipher has no padding, so a wrong key goes unnoticed here and padding_ok stays
        // true; the caller needs another check.
        crypto_stream_chacha20_ietf_xor_ic(plain.data(), payload.data(), payload.size(),
                                           header.iv.data(), 0, key.data());
        plain.resize(payload.size());
        return plain;
    }
    if (header.iv.size() != 16 || payload.size() % 16 != 0 || payload.empty()) {
        damaged("données chiffrées tronquées");
    }
    CipherContext context;
    int written = 0;
    int last = 0;
    // OpenSSL takes lengths as int, so the size is tested ahead of the cast, in the same
    // condition.
    if (!context.decrypt_init(Cipher::aes_256_cbc, key.data(), header.iv.data()) ||
        payload.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !context.decrypt_update(plain.data(), &written, payload.data(),
                                static_cast<int>(payload.size()))) {
        throw std::runtime_error("AES indisponible");
    }
    // A failed final step is reported by the flag and not thrown, because each caller reads it
    // differently: damage in read_v4, a wrong key in read_v3.
    if (!context.decrypt_final(plain.data() + written, &last)) {
        padding_ok = false;
        sodium_memzero(plain.data(), plain.size());
        return {};
    }
    // The update holds back the last block until its padding is checked. For 32 bytes ending in 5
    // of padding, written is 16 and last is 11, which leaves 27.
    plain.resize(static_cast<std::size_t>(written + last));
    return plain;
}

// Salsa20 takes the SHA-256 of the key and a fixed nonce; ChaCha20 takes both from one SHA-512,
// bytes 0 to 31 as the key and 32 to 43 as the nonce. With none, nothing is set up, as apply
// returns before using it.
InnerCipher::InnerCipher(InnerStream stream, std::span<const unsigned char> key) : stream_(stream) {
    if (stream == InnerStream::salsa20) {
        crypto_hash_sha256(key_, key.data(), key.size());
        static constexpr unsigned char IV[8] = {0xE8, 0x30, 0x09, 0x4B, 0x97, 0x20, 0x5D, 0x2A};
        std::memcpy(nonce_, IV, sizeof IV);
    } else if (stream == InnerStream::chacha20) {
        unsigned char hash[crypto_hash_sha512_BYTES];
        crypto_hash_sha512(hash, key.data(), key.size());
        std::memcpy(key_, hash, 32);
        std::memcpy(nonce_, hash + 32, 12);
        sodium_memzero(hash, sizeof hash);
    } else if (stream != InnerStream::none) {
        throw KdbxError(KdbxError::Kind::unsupported,
                        "La base KeePass protège ses valeurs d'une façon que cet outil ne lit "
                        "pas (ArcFour) : enregistre-la avec KeePassXC avant de l'importer.");
    }
}

// The block is wiped along with the key, since its keystream would uncover the values it was
// applied to.
InnerCipher::~InnerCipher() {
    sodium_memzero(key_, sizeof key_);
    sodium_memzero(block_, sizeof block_);
}

// Encrypting zeros yields the bare keystream. Both ciphers work in 64-byte blocks, so one refill
// moves the counter by exactly one.
void InnerCipher::refill() {
    static constexpr unsigned char ZEROS[64] = {};
    if (stream_ == InnerStream::salsa20) {
        crypto_stream_salsa20_xor_ic(block_, ZEROS, sizeof block_, nonce_, counter_, key_);
    } else {
        // This ChaCha20 variant has a 32-bit counter; past its limit the cast would wrap to 0 and
        // repeat keystream already used.
        if (counter_ > std::numeric_limits<std::uint32_t>::max()) {
            damaged("trop de valeurs protégées");
        }
        crypto_stream_chacha20_ietf_xor_ic(block_, ZEROS, sizeof block_, nonce_,
                                           static_cast<std::uint32_t>(counter_), key_);
    }
    ++counter_;
    used_ = 0;
}

void InnerCipher::apply(std::span<unsigned char> data) {
    if (stream_ == InnerStream::none) {
        return;
    }
    // What is left of a block serves the next call. If a 10-byte value starts a block, a 60-byte
    // value after it takes the remaining 54 bytes, then 6 from a new block. Encrypting and
    // decrypting are the same XOR.
    for (unsigned char& byte : data) {
        if (used_ == sizeof block_) {
            refill();
        }
        byte ^= block_[used_++];
    }
}

}  // namespace quivane::import::kdbx
