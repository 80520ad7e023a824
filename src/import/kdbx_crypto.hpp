#pragma once

// The cryptography of a KDBX database: its key derivations, its two outer ciphers and the
// inner stream that hides protected values.

#include <cstdint>
#include <span>

#include "import/kdbx_format.hpp"

namespace quivane::import::kdbx {

// The key derived from the composite key with the database's parameters (32 bytes).
Bytes derive_key(std::span<const unsigned char> composite, const KdfParameters& kdf);

// The payload decrypted with the database's outer cipher. `padding_ok` is false when AES-CBC's
// padding is wrong, the sign of a wrong key where nothing else tells.
Bytes decrypt_payload(const Header& header, std::span<const unsigned char> key,
                      std::span<const unsigned char> payload, bool& padding_ok);

// The inner random stream that protected values are XORed with, in document order.
class InnerCipher {
  public:
    InnerCipher(InnerStream stream, std::span<const unsigned char> key);
    ~InnerCipher();
    InnerCipher(const InnerCipher&) = delete;
    InnerCipher& operator=(const InnerCipher&) = delete;
    void apply(std::span<unsigned char> data);

  private:
    void refill();
    InnerStream stream_;
    unsigned char key_[32]{};
    unsigned char nonce_[12]{};
    unsigned char block_[64]{};
    std::size_t used_ = 64;
    std::uint64_t counter_ = 0;
};

}  // namespace quivane::import::kdbx
