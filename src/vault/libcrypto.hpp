#pragma once

// The few services of the system's libcrypto that the program uses, under names of ours. Every
// call into libcrypto goes through here: on Linux the library is loaded at the first call instead
// of with the program (see libcrypto.cpp), and calling a function of libcrypto that this file does
// not offer is a compile error, not an undefined reference on one system only.

#include <array>
#include <cstddef>
#include <span>

struct evp_cipher_ctx_st;

namespace quivane::libcrypto {

enum class Cipher { aes_256_gcm, aes_256_cbc, aes_256_ecb };
enum class Digest { sha1, sha256, sha512 };

// The longest digest that hmac writes (SHA-512's).
inline constexpr std::size_t MAX_DIGEST_BYTES = 64;
inline constexpr std::size_t SHA1_BYTES = 20;

// One cipher context of libcrypto, freed with the object. Each call answers whether libcrypto
// accepted it; a missing library throws std::runtime_error from the constructor.
class CipherContext {
  public:
    CipherContext();
    ~CipherContext();
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;

    // A null `iv` leaves it for a later set_iv (GCM's key expanded once for many nonces).
    bool encrypt_init(Cipher cipher, const unsigned char* key, const unsigned char* iv);
    bool decrypt_init(Cipher cipher, const unsigned char* key, const unsigned char* iv);
    // A new nonce under the key already set, for the direction already chosen.
    bool set_decrypt_iv(const unsigned char* iv);
    bool set_padding(bool padding);
    bool encrypt_update(unsigned char* out, int* written, const unsigned char* in, int size);
    bool encrypt_final(unsigned char* out, int* written);
    bool decrypt_update(unsigned char* out, int* written, const unsigned char* in, int size);
    bool decrypt_final(unsigned char* out, int* written);
    // GCM's tag: read after sealing, given before the final step of opening.
    bool get_gcm_tag(unsigned char* tag, int size);
    bool set_gcm_tag(unsigned char* tag, int size);

  private:
    ::evp_cipher_ctx_st* context_;
};

// HMAC of `data` under `key` into `out`; the digest's size, or 0 when libcrypto failed.
std::size_t hmac(Digest digest, std::span<const unsigned char> key,
                 std::span<const unsigned char> data,
                 std::array<unsigned char, MAX_DIGEST_BYTES>& out);

std::array<unsigned char, SHA1_BYTES> sha1(std::span<const unsigned char> data);

}  // namespace quivane::libcrypto
