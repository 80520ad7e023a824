#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>

#include "bytes.hpp"
#include "libcrypto.hpp"

namespace quivane {

// A sealed value did not authenticate under the given key, nonce and associated data.
class AuthenticationError : public std::runtime_error {
  public:
    AuthenticationError() : std::runtime_error("authentification AES-GCM échouée") {}
};

// Which implementation does AES-256-GCM. Both read and write the same RFC 5116 values.
// libsodium's needs the processor's AES and carry-less multiplication instructions, and
// opens the listing's short values quicker than OpenSSL's EVP layer; it also spares loading
// OpenSSL at all while a vault opens. OpenSSL's serves where libsodium's cannot.
enum class GcmEngine { fastest, openssl };

// AES-256-GCM in the RFC 5116 form: the result is the ciphertext followed by the 16-byte tag.
// A key that is not 32 bytes or a nonce that is not 12 throws std::invalid_argument.
Bytes aes_gcm_seal(std::span<const unsigned char> key, std::span<const unsigned char> nonce,
                   std::span<const unsigned char> plaintext, std::span<const unsigned char> aad,
                   GcmEngine engine = GcmEngine::fastest);

// Throws AuthenticationError on a forged, damaged or too short value.
Bytes aes_gcm_open(std::span<const unsigned char> key, std::span<const unsigned char> nonce,
                   std::span<const unsigned char> sealed, std::span<const unsigned char> aad,
                   GcmEngine engine = GcmEngine::fastest);

// Opens many values sealed under one key, setting the key up once (the listing's hot path).
class GcmOpener {
  public:
    explicit GcmOpener(std::span<const unsigned char> key, GcmEngine engine = GcmEngine::fastest);
    ~GcmOpener();
    GcmOpener(const GcmOpener&) = delete;
    GcmOpener& operator=(const GcmOpener&) = delete;

    // As aes_gcm_open.
    Bytes open(std::span<const unsigned char> nonce, std::span<const unsigned char> sealed,
               std::span<const unsigned char> aad);
    // As open, into a buffer of the opener's own whose room is kept from one value to the
    // next: the listing opens thousands. The plaintext lives until the next call, wipe() or
    // the opener's end, which wipe it.
    std::span<const unsigned char> open_kept(std::span<const unsigned char> nonce,
                                             std::span<const unsigned char> sealed,
                                             std::span<const unsigned char> aad);
    void wipe() noexcept;

    static constexpr std::size_t SODIUM_STATE_BYTES = 512;

  private:
    void open_into(std::span<const unsigned char> nonce, std::span<const unsigned char> sealed,
                   std::span<const unsigned char> aad, Bytes& out);

    // Null when libsodium's state below holds the expanded key.
    std::unique_ptr<libcrypto::CipherContext> ctx_;
    // libsodium's crypto_aead_aes256gcm_state, opaque here so that this header stays free of
    // the library's.
    alignas(16) unsigned char sodium_state_[SODIUM_STATE_BYTES];
    Bytes kept_;
};

// Bytes from the cryptographically secure random source.
Bytes random_bytes(std::size_t count);

// Initialises libsodium once; every entry point that needs it calls this.
void ensure_sodium();

}  // namespace quivane
