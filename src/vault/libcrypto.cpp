// libcrypto's functions that the program calls, reached through names of ours (libcrypto.hpp).
// On Linux the system's libcrypto is loaded at the first call instead of with the program. Linked
// with the program, it costs 1.4 MB of memory from the start (its symbol tables read and its
// relocations written by the loader) although nothing calls it before the vault's key is derived;
// loaded when first used, that cost comes once the derivation has handed its 32 MiB back. The
// library stays the system's own, so its security updates reach the program as before.
// Elsewhere the program links libcrypto and the same calls go to it directly.

#include "libcrypto.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>
#include <openssl/sha.h>

#include <climits>
#include <new>
#include <stdexcept>
#include <string>

#ifdef QUIVANE_LIBCRYPTO_ON_DEMAND
#include <dlfcn.h>
#endif

namespace quivane::libcrypto {
namespace {

#ifdef QUIVANE_LIBCRYPTO_ON_DEMAND

#define QUIVANE_TEXT(x) #x
#define QUIVANE_SONAME(major) "libcrypto.so." QUIVANE_TEXT(major)
constexpr const char* LIBCRYPTO = QUIVANE_SONAME(OPENSSL_VERSION_MAJOR);

void* library() {
    // RTLD_LOCAL: its symbols stay out of the lookups of the other libraries of the process.
    static void* const handle = dlopen(LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The function `name` of libcrypto, typed as `Function`; null when it cannot be found.
template <typename Function>
Function* find(const char* name) noexcept {
    void* handle = library();
    return handle != nullptr ? reinterpret_cast<Function*>(dlsym(handle, name)) : nullptr;
}

// As find, but a missing library or function throws: without them no cryptography can be done,
// and the caller reports the failure as any other.
template <typename Function>
Function* require(const char* name) {
    if (Function* function = find<Function>(name)) {
        return function;
    }
    const char* why = dlerror();
    throw std::runtime_error(std::string("bibliothèque cryptographique ") + LIBCRYPTO +
                             " inutilisable (" + (why != nullptr ? why : name) + ")");
}

// libcrypto's function `name`, resolved once at its first use (thread-safe).
#define QUIVANE_CALL(name)                                            \
    ([]() -> auto* {                                                  \
        static auto* const target = require<decltype(::name)>(#name); \
        return target;                                                \
    }())

// For destructors, which must not throw: null when the library cannot be found.
#define QUIVANE_FIND(name)                                         \
    ([]() -> auto* {                                               \
        static auto* const target = find<decltype(::name)>(#name); \
        return target;                                             \
    }())

#else

#define QUIVANE_CALL(name) (&::name)
#define QUIVANE_FIND(name) (&::name)

#endif

const EVP_CIPHER* cipher_of(Cipher cipher) {
    switch (cipher) {
        case Cipher::aes_256_cbc:
            return QUIVANE_CALL(EVP_aes_256_cbc)();
        case Cipher::aes_256_ecb:
            return QUIVANE_CALL(EVP_aes_256_ecb)();
        case Cipher::aes_256_gcm:
            break;
    }
    return QUIVANE_CALL(EVP_aes_256_gcm)();
}

const EVP_MD* digest_of(Digest digest) {
    switch (digest) {
        case Digest::sha256:
            return QUIVANE_CALL(EVP_sha256)();
        case Digest::sha512:
            return QUIVANE_CALL(EVP_sha512)();
        case Digest::sha1:
            break;
    }
    return QUIVANE_CALL(EVP_sha1)();
}

}  // namespace

CipherContext::CipherContext() : context_(QUIVANE_CALL(EVP_CIPHER_CTX_new)()) {
    if (context_ == nullptr) {
        throw std::bad_alloc();
    }
}

CipherContext::~CipherContext() {
    // A context exists only if the library was found.
    if (auto* free = QUIVANE_FIND(EVP_CIPHER_CTX_free)) {
        free(context_);
    }
}

bool CipherContext::encrypt_init(Cipher cipher, const unsigned char* key, const unsigned char* iv) {
    return QUIVANE_CALL(EVP_EncryptInit_ex)(context_, cipher_of(cipher), nullptr, key, iv) == 1;
}

bool CipherContext::decrypt_init(Cipher cipher, const unsigned char* key, const unsigned char* iv) {
    return QUIVANE_CALL(EVP_DecryptInit_ex)(context_, cipher_of(cipher), nullptr, key, iv) == 1;
}

bool CipherContext::set_decrypt_iv(const unsigned char* iv) {
    return QUIVANE_CALL(EVP_DecryptInit_ex)(context_, nullptr, nullptr, nullptr, iv) == 1;
}

bool CipherContext::set_padding(bool padding) {
    return QUIVANE_CALL(EVP_CIPHER_CTX_set_padding)(context_, padding ? 1 : 0) == 1;
}

bool CipherContext::encrypt_update(unsigned char* out, int* written, const unsigned char* in,
                                   int size) {
    return QUIVANE_CALL(EVP_EncryptUpdate)(context_, out, written, in, size) == 1;
}

bool CipherContext::encrypt_final(unsigned char* out, int* written) {
    return QUIVANE_CALL(EVP_EncryptFinal_ex)(context_, out, written) == 1;
}

bool CipherContext::decrypt_update(unsigned char* out, int* written, const unsigned char* in,
                                   int size) {
    return QUIVANE_CALL(EVP_DecryptUpdate)(context_, out, written, in, size) == 1;
}

bool CipherContext::decrypt_final(unsigned char* out, int* written) {
    return QUIVANE_CALL(EVP_DecryptFinal_ex)(context_, out, written) == 1;
}

bool CipherContext::get_gcm_tag(unsigned char* tag, int size) {
    return QUIVANE_CALL(EVP_CIPHER_CTX_ctrl)(context_, EVP_CTRL_GCM_GET_TAG, size, tag) == 1;
}

bool CipherContext::set_gcm_tag(unsigned char* tag, int size) {
    return QUIVANE_CALL(EVP_CIPHER_CTX_ctrl)(context_, EVP_CTRL_GCM_SET_TAG, size, tag) == 1;
}

std::size_t hmac(Digest digest, std::span<const unsigned char> key,
                 std::span<const unsigned char> data,
                 std::array<unsigned char, MAX_DIGEST_BYTES>& out) {
    static_assert(MAX_DIGEST_BYTES >= SHA512_DIGEST_LENGTH);
    if (key.size() > static_cast<std::size_t>(INT_MAX)) {
        return 0;
    }
    unsigned int size = 0;
    if (QUIVANE_CALL(HMAC)(digest_of(digest), key.data(), static_cast<int>(key.size()), data.data(),
                           data.size(), out.data(), &size) == nullptr) {
        return 0;
    }
    return size;
}

std::array<unsigned char, SHA1_BYTES> sha1(std::span<const unsigned char> data) {
    static_assert(SHA1_BYTES == SHA_DIGEST_LENGTH);
    std::array<unsigned char, SHA1_BYTES> digest{};
    QUIVANE_CALL(SHA1)(data.data(), data.size(), digest.data());
    return digest;
}

}  // namespace quivane::libcrypto
