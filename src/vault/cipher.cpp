/*
 * Seals and opens values with AES-256-GCM, through libsodium where uses_sodium allows it and
 * through libcrypto otherwise. aes_gcm_seal does its work in one call; aes_gcm_open builds a
 * GcmOpener for a single value, so both ways of opening end in open_into. The opener's constructor
 * picks the engine once: a null ctx_ then stands for libsodium, and open_into follows it for each
 * value. ensure_sodium has to run before libsodium's cipher or random source is used, which
 * uses_sodium and random_bytes see to themselves.
 */
#include "cipher.hpp"

#include <sodium.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace quivane {
namespace {

// Both libraries receive bare pointers with no length, so a key or nonce that is too short would
// be read past its end.
void check_sizes(std::span<const unsigned char> key, std::span<const unsigned char> nonce) {
    if (key.size() != KEY_BYTES) {
        throw std::invalid_argument("clé AES-256 de longueur invalide");
    }
    if (nonce.size() != NONCE_BYTES) {
        throw std::invalid_argument("nonce AES-GCM de longueur invalide");
    }
}

// The libcrypto calls take int lengths: a size of INT_MAX passes, one more throws instead of
// turning negative in the cast.
int as_int(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw std::length_error("donnée trop longue pour AES-GCM");
    }
    return static_cast<int>(size);
}

void init_sealing(libcrypto::CipherContext& ctx, std::span<const unsigned char> key,
                  std::span<const unsigned char> nonce) {
    if (!ctx.encrypt_init(libcrypto::Cipher::aes_256_gcm, key.data(), nonce.data())) {
        throw std::runtime_error("initialisation AES-GCM impossible");
    }
}

bool uses_sodium(GcmEngine engine) {
    ensure_sodium();
    // Asked after ensure_sodium, since sodium_init is what detects the processor's features; the
    // answer is kept for the life of the process.
    static const bool available = crypto_aead_aes256gcm_is_available() == 1;
    return engine == GcmEngine::fastest && available;
}

}  // namespace

Bytes aes_gcm_seal(std::span<const unsigned char> key, std::span<const unsigned char> nonce,
                   std::span<const unsigned char> plaintext, std::span<const unsigned char> aad,
                   GcmEngine engine) {
    check_sizes(key, nonce);
    if (uses_sodium(engine)) {
        // The expanded key in a state of ours, wiped after: the library's one-call form
        // leaves its own on the stack.
        crypto_aead_aes256gcm_state state;
        crypto_aead_aes256gcm_beforenm(&state, key.data());
        // Room for the ciphertext and the tag behind it: 10 bytes of plaintext give 26, the tag in
        // the last 16.
        Bytes out(plaintext.size() + TAG_BYTES);
        unsigned long long written = 0;
        const int result = crypto_aead_aes256gcm_encrypt_afternm(
            out.data(), &written, plaintext.data(), plaintext.size(), aad.data(), aad.size(),
            nullptr, nonce.data(), &state);
        sodium_memzero(&state, sizeof state);
        if (result != 0) {
            throw std::runtime_error("chiffrement AES-GCM impossible");
        }
        return out;
    }
    libcrypto::CipherContext ctx;
    init_sealing(ctx, key, nonce);
    Bytes out(plaintext.size() + TAG_BYTES);
    int len = 0;
    // A null output marks these bytes as associated data: they enter the tag but yield no
    // ciphertext, and they must go in before the plaintext.
    if (!aad.empty() && !ctx.encrypt_update(nullptr, &len, aad.data(), as_int(aad.size()))) {
        throw std::runtime_error("chiffrement AES-GCM impossible");
    }
    int written = 0;
    if (!plaintext.empty()) {
        if (!ctx.encrypt_update(out.data(), &len, plaintext.data(), as_int(plaintext.size()))) {
            throw std::runtime_error("chiffrement AES-GCM impossible");
        }
        written = len;
    }
    // The tag can be read only once the encryption is finished, hence this order. It goes right
    // behind the ciphertext, which is as long as the plaintext.
    if (!ctx.encrypt_final(out.data() + written, &len) ||
        !ctx.get_gcm_tag(out.data() + plaintext.size(), static_cast<int>(TAG_BYTES))) {
        throw std::runtime_error("chiffrement AES-GCM impossible");
    }
    return out;
}

namespace {

// Decrypts into `out`, resized to the plaintext, with a context whose key and nonce are
// already set.
void open_with(libcrypto::CipherContext& ctx, std::span<const unsigned char> sealed,
               std::span<const unsigned char> aad, Bytes& out) {
    // The caller must have checked that sealed holds at least a tag, or this subtraction would
    // wrap around. 26 sealed bytes leave a body of 10.
    const std::size_t body = sealed.size() - TAG_BYTES;
    out.resize(body);
    int len = 0;
    if (!aad.empty() && !ctx.decrypt_update(nullptr, &len, aad.data(), as_int(aad.size()))) {
        throw AuthenticationError();
    }
    int written = 0;
    if (body > 0) {
        if (!ctx.decrypt_update(out.data(), &len, sealed.data(), as_int(body))) {
            throw AuthenticationError();
        }
        written = len;
    }
    // libcrypto takes a non-const pointer but only reads the tag for decryption.
    std::array<unsigned char, TAG_BYTES> tag{};
    std::memcpy(tag.data(), sealed.data() + body, TAG_BYTES);
    // The expected tag is set before the final step, because that step does the comparison.
    if (!ctx.set_gcm_tag(tag.data(), static_cast<int>(TAG_BYTES)) ||
        !ctx.decrypt_final(out.data() + written, &len)) {
        // The update has already written plaintext that now proves unauthenticated. It is zeroed
        // because `out` may be the opener's kept_, which outlives the exception.
        sodium_memzero(out.data(), out.size());
        throw AuthenticationError();
    }
}

}  // namespace

Bytes aes_gcm_open(std::span<const unsigned char> key, std::span<const unsigned char> nonce,
                   std::span<const unsigned char> sealed, std::span<const unsigned char> aad,
                   GcmEngine engine) {
    // The opener checks the key's and the nonce's sizes.
    GcmOpener opener(key, engine);
    return opener.open(nonce, sealed, aad);
}

static_assert(sizeof(crypto_aead_aes256gcm_state) <= GcmOpener::SODIUM_STATE_BYTES);

GcmOpener::GcmOpener(std::span<const unsigned char> key, GcmEngine engine) {
    if (key.size() != KEY_BYTES) {
        throw std::invalid_argument("clé AES-256 de longueur invalide");
    }
    if (uses_sodium(engine)) {
        crypto_aead_aes256gcm_beforenm(
            reinterpret_cast<crypto_aead_aes256gcm_state*>(sodium_state_), key.data());
        // ctx_ stays null, which tells open_into to use the state just filled.
        return;
    }
    ctx_ = std::make_unique<libcrypto::CipherContext>();
    // Only the key is set here; open_into gives the nonce for each value.
    if (!ctx_->decrypt_init(libcrypto::Cipher::aes_256_gcm, key.data(), nullptr)) {
        throw std::runtime_error("initialisation AES-GCM impossible");
    }
}

// Runs before the members are destroyed, so the last kept plaintext and libsodium's expanded key
// are zeroed while their memory is still the opener's.
GcmOpener::~GcmOpener() {
    wipe();
    sodium_memzero(sodium_state_, sizeof sodium_state_);
}

Bytes GcmOpener::open(std::span<const unsigned char> nonce, std::span<const unsigned char> sealed,
                      std::span<const unsigned char> aad) {
    Bytes out;
    open_into(nonce, sealed, aad, out);
    return out;
}

std::span<const unsigned char> GcmOpener::open_kept(std::span<const unsigned char> nonce,
                                                    std::span<const unsigned char> sealed,
                                                    std::span<const unsigned char> aad) {
    open_into(nonce, sealed, aad, kept_);
    return kept_;
}

void GcmOpener::wipe() noexcept {
    // Zeroes in place and leaves the size and the capacity alone, so the next open_kept can reuse
    // the room.
    sodium_memzero(kept_.data(), kept_.size());
}

// Common path of open and open_kept, which differ only in the buffer they pass. The size checks
// come before either engine is touched, so that the subtractions of TAG_BYTES cannot wrap.
void GcmOpener::open_into(std::span<const unsigned char> nonce,
                          std::span<const unsigned char> sealed, std::span<const unsigned char> aad,
                          Bytes& out) {
    if (nonce.size() != NONCE_BYTES) {
        throw std::invalid_argument("nonce AES-GCM de longueur invalide");
    }
    if (sealed.size() < TAG_BYTES) {
        throw AuthenticationError();
    }
    if (ctx_ == nullptr) {
        out.resize(sealed.size() - TAG_BYTES);
        unsigned long long written = 0;
        // The library checks the tag before it decrypts: a forged value writes nothing.
        if (crypto_aead_aes256gcm_decrypt_afternm(
                out.data(), &written, nullptr, sealed.data(), sealed.size(), aad.data(), aad.size(),
                nonce.data(),
                reinterpret_cast<const crypto_aead_aes256gcm_state*>(sodium_state_)) != 0) {
            throw AuthenticationError();
        }
        return;
    }
    // Keeps the expanded key; only the nonce changes.
    if (!ctx_->set_decrypt_iv(nonce.data())) {
        throw std::runtime_error("initialisation AES-GCM impossible");
    }
    open_with(*ctx_, sealed, aad, out);
}

void ensure_sodium() {
    // A local static is initialised once even when threads race to it. If the lambda throws, it
    // stays uninitialised and the next call tries again.
    static const bool ready = [] {
        // Only a negative result is a failure: sodium_init returns 1 when the library was already
        // initialised.
        if (sodium_init() < 0) {
            throw std::runtime_error("libsodium ne peut pas être initialisée");
        }
        return true;
    }();
    (void)ready;
}

Bytes random_bytes(std::size_t count) {
    ensure_sodium();
    Bytes out(count);
    if (count > 0) {
        randombytes_buf(out.data(), out.size());
    }
    return out;
}

}  // namespace quivane
