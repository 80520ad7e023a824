// The OpenSSL functions that the program calls, each forwarded to the system's libcrypto, which
// is loaded at the first call instead of with the program. Linked with the program, libcrypto
// costs 1.4 MB of memory from the start (its symbol tables read and its relocations written by
// the loader) although nothing calls it before the vault's key is derived; loaded when first
// used, that cost comes once the derivation has handed its 32 MiB back. The library stays the
// system's own, so its security updates reach the program as before.
//
// The definitions carry OpenSSL's names and types (its own headers declare them), are hidden
// from every other module of the process, and resolve their target once.

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <string>

namespace {

#define QUIVANE_TEXT(x) #x
#define QUIVANE_SONAME(major) "libcrypto.so." QUIVANE_TEXT(major)
constexpr const char* LIBCRYPTO = QUIVANE_SONAME(OPENSSL_VERSION_MAJOR);

void* libcrypto() {
    // RTLD_LOCAL: its symbols stay out of the lookups of the other libraries of the process.
    static void* const handle = dlopen(LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The function `name` of libcrypto, typed as `Function`; null when it cannot be found.
template <typename Function>
Function* find(const char* name) noexcept {
    void* handle = libcrypto();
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

}  // namespace

// Each function resolves its target at its first call; that resolution is thread-safe.
#define QUIVANE_FORWARD(name)                                     \
    static auto* const target = require<decltype(::name)>(#name); \
    return target

extern "C" {

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new(void) {
    QUIVANE_FORWARD(EVP_CIPHER_CTX_new)();
}

void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* ctx) {
    // Only a context that EVP_CIPHER_CTX_new made, from the loaded library, comes here; this
    // runs in destructors, which must not throw.
    static auto* const target = find<decltype(::EVP_CIPHER_CTX_free)>("EVP_CIPHER_CTX_free");
    if (target != nullptr) {
        target(ctx);
    }
}

int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    QUIVANE_FORWARD(EVP_CIPHER_CTX_ctrl)(ctx, type, arg, ptr);
}

const EVP_CIPHER* EVP_aes_256_gcm(void) {
    QUIVANE_FORWARD(EVP_aes_256_gcm)();
}

// KeePass databases: AES-256-CBC encrypts them, AES-256 blocks derive their keys (AES-KDF).
const EVP_CIPHER* EVP_aes_256_cbc(void) {
    QUIVANE_FORWARD(EVP_aes_256_cbc)();
}

const EVP_CIPHER* EVP_aes_256_ecb(void) {
    QUIVANE_FORWARD(EVP_aes_256_ecb)();
}

int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX* ctx, int padding) {
    QUIVANE_FORWARD(EVP_CIPHER_CTX_set_padding)(ctx, padding);
}

int EVP_EncryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl,
                       const unsigned char* key, const unsigned char* iv) {
    QUIVANE_FORWARD(EVP_EncryptInit_ex)(ctx, cipher, impl, key, iv);
}

int EVP_EncryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in,
                      int inl) {
    QUIVANE_FORWARD(EVP_EncryptUpdate)(ctx, out, outl, in, inl);
}

int EVP_EncryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) {
    QUIVANE_FORWARD(EVP_EncryptFinal_ex)(ctx, out, outl);
}

int EVP_DecryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl,
                       const unsigned char* key, const unsigned char* iv) {
    QUIVANE_FORWARD(EVP_DecryptInit_ex)(ctx, cipher, impl, key, iv);
}

int EVP_DecryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in,
                      int inl) {
    QUIVANE_FORWARD(EVP_DecryptUpdate)(ctx, out, outl, in, inl);
}

int EVP_DecryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl) {
    QUIVANE_FORWARD(EVP_DecryptFinal_ex)(ctx, outm, outl);
}

const EVP_MD* EVP_sha1(void) {
    QUIVANE_FORWARD(EVP_sha1)();
}

const EVP_MD* EVP_sha256(void) {
    QUIVANE_FORWARD(EVP_sha256)();
}

const EVP_MD* EVP_sha512(void) {
    QUIVANE_FORWARD(EVP_sha512)();
}

unsigned char* HMAC(const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* data,
                    size_t data_len, unsigned char* md, unsigned int* md_len) {
    QUIVANE_FORWARD(HMAC)(evp_md, key, key_len, data, data_len, md, md_len);
}

unsigned char* SHA1(const unsigned char* data, size_t count, unsigned char* md) {
    QUIVANE_FORWARD(SHA1)(data, count, md);
}

}  // extern "C"
