/*
 * Builds a whole KDBX 4 database in memory from an XML text and returns its bytes. Password and
 * optional key file become a composite key, stretched by AES rounds or Argon2; the result, joined
 * to a random master seed, gives both the encryption key and the base of the HMAC keys. The XML
 * goes behind a short inner header, is compressed if asked, encrypted, then cut into authenticated
 * blocks. The KDF settings written in the outer header must be the ones used here, or a reader
 * derives another key. Seeds and IV are random, so two calls with equal arguments give different
 * files.
 */
#include "kdbx_writer.hpp"

#include <argon2.h>
#include <sodium.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "vault/libcrypto.hpp"

namespace quivane::cli_test {
namespace {

using Bytes = std::string;

// Appends the low `size` bytes of value, least significant first, whatever the host's byte order:
// put(out, 0x0100, 2) appends 00 then 01. Size must not exceed 8, since a shift by 64 bits is
// undefined.
void put(Bytes& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

Bytes sha256(const Bytes& data) {
    Bytes out(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return out;
}

Bytes sha512(const Bytes& data) {
    Bytes out(crypto_hash_sha512_BYTES, '\0');
    crypto_hash_sha512(reinterpret_cast<unsigned char*>(out.data()),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return out;
}

// The init/update/final form takes a key of any length, which the 64-byte keys made by block_key
// need; libsodium's one-call version expects exactly 32.
Bytes hmac(const Bytes& key, const Bytes& data) {
    Bytes out(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                                key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(data.data()),
                                  data.size());
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

Bytes random_bytes(std::size_t size) {
    Bytes out(size, '\0');
    randombytes_buf(out.data(), size);
    return out;
}

Bytes aes(quivane::libcrypto::Cipher cipher, const Bytes& key, const Bytes& iv, const Bytes& data,
          bool padding) {
    quivane::libcrypto::CipherContext context;
    // Padding adds at most one 16-byte block: 32 bytes of input become 48 with padding and stay 32
    // without. The final resize drops what was not written.
    Bytes out(data.size() + 16, '\0');
    int written = 0;
    int last = 0;
    context.encrypt_init(cipher, reinterpret_cast<const unsigned char*>(key.data()),
                         iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()));
    context.set_padding(padding);
    context.encrypt_update(reinterpret_cast<unsigned char*>(out.data()), &written,
                           reinterpret_cast<const unsigned char*>(data.data()),
                           static_cast<int>(data.size()));
    context.encrypt_final(reinterpret_cast<unsigned char*>(out.data()) + written, &last);
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

Bytes gzip(const Bytes& data) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<unsigned char*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // The output buffer is sized from deflateBound, so one call with Z_FINISH has to consume all
    // the input; any other status means the stream is incomplete.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// One entry of the KDF dictionary: type byte, name length, name, value length, value. "R" with its
// 8-byte number takes 1 + 4 + 1 + 4 + 8 = 18 bytes.
void variant(Bytes& out, std::uint8_t type, const std::string& name, const Bytes& value) {
    out += static_cast<char>(type);
    put(out, name.size(), 4);
    out += name;
    put(out, value.size(), 4);
    out += value;
}

Bytes number(std::uint64_t value, int size) {
    Bytes out;
    put(out, value, size);
    return out;
}

// The same layout serves the outer and the inner header: id, 4-byte length, data. The compression
// field, with its 4-byte number, takes 9 bytes.
void field(Bytes& out, std::uint8_t id, const Bytes& data) {
    out += static_cast<char>(id);
    put(out, data.size(), 4);
    out += data;
}

}  // namespace

std::string write_kdbx4(const std::string& xml, const std::string& password,
                        const std::optional<std::string>& key_file, const KdbxForm& form) {
    static const Bytes AES_CIPHER(
        "\x31\xc1\xf2\xe6\xbf\x71\x43\x50\xbe\x58\x05\x21\x6a\xfc\x5a\xff", 16);
    static const Bytes CHACHA_CIPHER(
        "\xd6\x03\x8a\x2b\x8b\x6f\x4c\xb5\xa5\x24\x33\x9a\x31\xdb\xb5\x9a", 16);
    static const Bytes AES_KDF("\xc9\xd9\xf3\x9a\x62\x8a\x44\x60\xbf\x74\x0d\x08\xc1\x8a\x4f\xea",
                               16);
    static const Bytes ARGON2D("\xef\x63\x6d\xdf\x8c\x29\x44\x4b\x91\xf7\xa9\xa4\x03\xe3\x0a\x0c",
                               16);
    static const Bytes ARGON2ID("\x9e\x29\x8b\x19\x56\xdb\x47\x73\xb2\x3d\xfc\x3e\xc6\xf0\xa1\xe6",
                                16);

    Bytes composite = sha256(password);
    if (key_file) {
        composite += *key_file;  // 32 raw bytes are the key itself
    }
    // The second hash is done even without a key file, so the composite is 32 bytes in both cases:
    // SHA-256 of a 32-byte hash alone, or of 64 bytes with the key file.
    composite = sha256(composite);

    const Bytes seed = random_bytes(32);
    Bytes kdf_parameters;
    put(kdf_parameters, 0x0100, 2);
    Bytes transformed;
    if (form.kdf == KdbxForm::Kdf::aes) {
        const std::uint64_t rounds = 1000;
        variant(kdf_parameters, 0x42, "$UUID", AES_KDF);
        variant(kdf_parameters, 0x05, "R", number(rounds, 8));
        variant(kdf_parameters, 0x42, "S", seed);
        Bytes block = composite;
        for (std::uint64_t i = 0; i < rounds; ++i) {
            // The 32-byte composite is two whole AES blocks, so with padding off the length stays
            // 32 from round to round. Padding would make it grow at each pass. ECB takes no IV,
            // hence the empty one, passed on as a null pointer.
            block = aes(quivane::libcrypto::Cipher::aes_256_ecb, seed, "", block, false);
        }
        transformed = sha256(block);
    } else {
        const bool id = form.kdf == KdbxForm::Kdf::argon2id;
        const std::uint32_t kib = 1024;
        const std::uint32_t iterations = 2;
        const std::uint32_t lanes = 2;
        variant(kdf_parameters, 0x42, "$UUID", id ? ARGON2ID : ARGON2D);
        variant(kdf_parameters, 0x42, "S", seed);
        variant(kdf_parameters, 0x04, "P", number(lanes, 4));
        // The dictionary holds the memory in bytes while the Argon2 library takes KiB: 1024 KiB is
        // written as 1048576. Writing 1024 here would describe a different derivation.
        variant(kdf_parameters, 0x05, "M", number(std::uint64_t{kib} * 1024, 8));
        variant(kdf_parameters, 0x05, "I", number(iterations, 8));
        variant(kdf_parameters, 0x04, "V", number(0x13, 4));
        transformed.assign(32, '\0');
        const int status = (id ? argon2id_hash_raw : argon2d_hash_raw)(
            iterations, kib, lanes, composite.data(), composite.size(), seed.data(), seed.size(),
            transformed.data(), transformed.size());
        if (status != ARGON2_OK) {
            throw std::runtime_error("argon2");
        }
    }
    // A zero type byte closes the dictionary.
    kdf_parameters += '\0';

    const bool chacha = form.cipher == KdbxForm::Cipher::chacha20;
    const Bytes master_seed = random_bytes(32);
    // ChaCha20 in its IETF form takes a 12-byte nonce, AES-CBC a 16-byte IV.
    const Bytes iv = random_bytes(chacha ? 12 : 16);
    Bytes header = "\x03\xd9\xa2\x9a\x67\xfb\x4b\xb5";
    put(header, 0, 2);
    put(header, 4, 2);
    field(header, 2, chacha ? CHACHA_CIPHER : AES_CIPHER);
    field(header, 3, number(form.gzip ? 1 : 0, 4));
    field(header, 4, master_seed);
    field(header, 7, iv);
    field(header, 11, kdf_parameters);
    // The field with id 0 ends the header. Nothing may be added after it, as the hash and HMAC
    // below cover the header up to here.
    field(header, 0, "\r\n\r\n");

    const Bytes cipher_key = sha256(master_seed + transformed);
    const Bytes hmac_base = sha512(master_seed + transformed + "\x01");
    // Mixing the index into the key gives each block its own HMAC key, so blocks cannot be swapped
    // unnoticed. The header takes the index 2^64 - 1, which no data block reaches.
    const auto block_key = [&](std::uint64_t index) {
        return sha512(number(index, 8) + hmac_base);
    };

    Bytes inner;
    field(inner, 1, number(0, 4));  // no inner stream: the XML's values are in clear
    field(inner, 2, random_bytes(64));
    field(inner, 0, "");
    inner += xml;
    // Compression covers the inner header as well as the XML, and must come before encryption,
    // whose output hardly compresses.
    if (form.gzip) {
        inner = gzip(inner);
    }
    Bytes encrypted;
    if (chacha) {
        encrypted.assign(inner.size(), '\0');
        crypto_stream_chacha20_ietf_xor(reinterpret_cast<unsigned char*>(encrypted.data()),
                                        reinterpret_cast<const unsigned char*>(inner.data()),
                                        inner.size(),
                                        reinterpret_cast<const unsigned char*>(iv.data()),
                                        reinterpret_cast<const unsigned char*>(cipher_key.data()));
    } else {
        encrypted = aes(quivane::libcrypto::Cipher::aes_256_cbc, cipher_key, iv, inner, true);
    }

    Bytes file = header + sha256(header) + hmac(block_key(~std::uint64_t{0}), header);
    // Blocks of 1 KiB, so that a database of a few entries has several, then the empty one.
    std::uint64_t index = 0;
    for (std::size_t start = 0;; start += 1024, ++index) {
        // 2500 encrypted bytes give blocks of 1024, 1024 and 452 bytes, then the empty one at
        // index 3. An exact multiple such as 2048 also gets its empty block, which marks the end.
        const Bytes block = start < encrypted.size() ? encrypted.substr(start, 1024) : "";
        const Bytes size = number(block.size(), 4);
        // The HMAC covers index, size and data, but the index itself is not stored: a reader has
        // to count the blocks to check them.
        file += hmac(block_key(index), number(index, 8) + size + block) + size + block;
        if (block.empty()) {
            break;
        }
    }
    return file;
}

}  // namespace quivane::cli_test
