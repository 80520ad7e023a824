/*
 * Opens a KeePass database held in memory and gives its inner XML in clear. The header is parsed
 * first, since it holds the parameters that turn the password and key file into the derived key.
 * The two readers then share one course: decrypt, undo the block framing, inflate if needed, and
 * let an InnerCipher uncover the protected values. They differ in how they tell a wrong key from a
 * damaged file, and in where the inner cipher's settings are stored.
 */
#include "import/kdbx.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "import/kdbx_crypto.hpp"
#include "import/kdbx_format.hpp"
#include "import/kdbx_xml.hpp"

namespace quivane::import {
namespace {

using namespace kdbx;

// Bytes that held key material or the database's clear text are zeroed when they go.
struct Wiped {
    // Declaring the destructor suppresses the implicit move, so a Wiped that is passed on is
    // copied unless the copy is elided; each copy zeroes its own bytes.
    Bytes bytes;
    ~Wiped() {
        if (!bytes.empty()) {
            sodium_memzero(bytes.data(), bytes.size());
        }
    }
};

// Suggests --key-file only when none was given, as a forgotten key file looks just like a wrong
// password.
[[noreturn]] void wrong_key(const KdbxKey& key) {
    throw KdbxError(KdbxError::Kind::wrong_key,
                    key.key_file
                        ? "Le mot de passe ou le fichier clé ne déverrouille pas cette "
                          "base KeePass ; rien n'a été importé."
                        : "Le mot de passe ne déverrouille pas cette base KeePass (a-t-elle "
                          "un fichier clé ? --key-file) ; rien n'a été importé.");
}

// SHA-256 of the password's hash followed by the key file's 32 bytes. A database locked by a
// key file alone is opened with an empty password.
Wiped composite_key(const KdbxKey& key) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // An empty password is left out only when there is a key file. With neither, the hash of the
    // empty text still goes in, so a database whose password is empty can be opened.
    if (!key.password.empty() || !key.key_file) {
        unsigned char hash[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(key.password.data()),
                           key.password.size());
        crypto_hash_sha256_update(&state, hash, sizeof hash);
        sodium_memzero(hash, sizeof hash);
    }
    if (key.key_file) {
        Wiped part{key_file_bytes(*key.key_file)};
        crypto_hash_sha256_update(&state, part.bytes.data(), part.bytes.size());
    }
    Wiped composite{Bytes(crypto_hash_sha256_BYTES)};
    crypto_hash_sha256_final(&state, composite.bytes.data());
    return composite;
}

// The parts run on with no separator or length, which equals hashing a followed by b; swapping the
// arguments gives another key.
Wiped concat_hash_sha256(std::span<const unsigned char> a, std::span<const unsigned char> b) {
    Wiped out{Bytes(crypto_hash_sha256_BYTES)};
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, a.data(), a.size());
    crypto_hash_sha256_update(&state, b.data(), b.size());
    crypto_hash_sha256_final(&state, out.bytes.data());
    return out;
}

std::string read_v4(std::span<const unsigned char> file, const Header& header,
                    std::span<const unsigned char> transformed, const KdbxKey& key) {
    // After the header come its SHA-256 (32 bytes) and its HMAC (32 bytes). The subtraction is
    // unsigned, so it relies on header.size never exceeding the file's size.
    if (file.size() - header.size < 64) {
        damaged("en-tête tronqué");
    }
    const auto header_bytes = file.first(header.size);
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, header_bytes.data(), header_bytes.size());
    // This hash needs no key, so testing it before the HMAC separates an altered header from a
    // wrong password.
    if (sodium_memcmp(hash, file.data() + header.size, sizeof hash) != 0) {
        damaged("en-tête altéré");
    }
    // The key of the HMACs: SHA-512 of the seed, the derived key and a 1.
    Wiped hmac_base{Bytes(crypto_hash_sha512_BYTES)};
    {
        static constexpr unsigned char ONE = 1;
        crypto_hash_sha512_state state;
        crypto_hash_sha512_init(&state);
        crypto_hash_sha512_update(&state, header.master_seed.data(), header.master_seed.size());
        crypto_hash_sha512_update(&state, transformed.data(), transformed.size());
        crypto_hash_sha512_update(&state, &ONE, 1);
        crypto_hash_sha512_final(&state, hmac_base.bytes.data());
    }
    // The header's HMAC key is made like a block's, with the highest 64-bit number as its index.
    const Wiped header_key{block_key(~std::uint64_t{0}, hmac_base.bytes)};
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, header_key.bytes.data(), header_key.bytes.size());
    crypto_auth_hmacsha256_update(&state, header_bytes.data(), header_bytes.size());
    crypto_auth_hmacsha256_final(&state, mac);
    // The header is whole (its hash matched): a wrong HMAC means a wrong key.
    if (sodium_memcmp(mac, file.data() + header.size + 32, sizeof mac) != 0) {
        wrong_key(key);
    }
    const Wiped cipher_key = concat_hash_sha256(header.master_seed, transformed);
    // Works on the still encrypted bytes: the block HMACs are dealt with before anything is
    // decrypted.
    const Bytes encrypted = unhmac_blocks(file.subspan(header.size + 64), hmac_base.bytes);
    bool padding_ok = true;
    Wiped payload{decrypt_payload(header, cipher_key.bytes, encrypted, padding_ok)};
    // The header's HMAC has already proved the key, so bad padding here means damage, where
    // read_v3 takes it for a wrong key.
    if (!padding_ok) {
        damaged("données chiffrées altérées");
    }
    // After the swap, payload holds the inflated bytes and the compressed ones are zeroed as the
    // inner scope ends.
    if (header.gzip) {
        Wiped inflated{gunzip(payload.bytes)};
        std::swap(payload.bytes, inflated.bytes);
    }
    // Receives the length of the inner header, which sits in front of the XML in the decrypted
    // payload; the XML is whatever follows it.
    std::size_t consumed = 0;
    const InnerHeader inner = parse_inner_header(payload.bytes, consumed);
    InnerCipher cipher(inner.stream, inner.key);
    std::string xml(reinterpret_cast<const char*>(payload.bytes.data()) + consumed,
                    payload.bytes.size() - consumed);
    // The empty last argument stands for the header's hash, already compared above.
    return unprotected_xml(std::move(xml), cipher, {});
}

std::string read_v3(std::span<const unsigned char> file, const Header& header,
                    std::span<const unsigned char> transformed, const KdbxKey& key) {
    const Wiped cipher_key = concat_hash_sha256(header.master_seed, transformed);
    bool padding_ok = true;
    Wiped plain{decrypt_payload(header, cipher_key.bytes, file.subspan(header.size), padding_ok)};
    // Without a MAC, the start bytes are what tells a wrong key from a right one.
    if (!padding_ok || plain.bytes.size() < 32 ||
        sodium_memcmp(plain.bytes.data(), header.stream_start.data(), 32) != 0) {
        wrong_key(key);
    }
    // The 32 start bytes are not part of the block framing, so the blocks begin right after them.
    Wiped data{unhash_blocks(std::span(plain.bytes).subspan(32))};
    if (header.gzip) {
        Wiped inflated{gunzip(data.bytes)};
        std::swap(data.bytes, inflated.bytes);
    }
    InnerCipher cipher(header.inner_stream, header.protected_stream_key);
    // Nothing in this reader has compared the header's hash yet, so it is handed on with the XML.
    unsigned char header_hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(header_hash, file.data(), header.size);
    return unprotected_xml(std::string(data.bytes.begin(), data.bytes.end()), cipher,
                           Bytes(header_hash, header_hash + sizeof header_hash));
}

}  // namespace

// The qualifier is needed: a bare name would also find this function itself.
bool looks_like_kdbx(std::span<const unsigned char> file) {
    return kdbx::looks_like_kdbx(file);
}

// libsodium must be initialised before the other steps use it. Key derivation is the slow part and
// common to both readers; a major version other than 4 goes to read_v3.
std::string read_kdbx(std::span<const unsigned char> file, const KdbxKey& key) {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium ne s'initialise pas");
    }
    const Header header = parse_header(file);
    const Wiped composite = composite_key(key);
    const Wiped transformed{derive_key(composite.bytes, header.kdf)};
    if (header.major == 4) {
        return read_v4(file, header, transformed.bytes, key);
    }
    return read_v3(file, header, transformed.bytes, key);
}

}  // namespace quivane::import
