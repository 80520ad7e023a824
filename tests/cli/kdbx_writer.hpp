#pragma once

// Writes KDBX 4 databases in the test, for the forms that keepassxc-cli cannot make: Argon2d,
// Argon2id, ChaCha20. Written from KeePass's published file format, apart from the reader.

#include <optional>
#include <string>

namespace quivane::cli_test {

struct KdbxForm {
    enum class Kdf { aes, argon2d, argon2id } kdf = Kdf::argon2d;
    enum class Cipher { aes, chacha20 } cipher = Cipher::aes;
    bool gzip = true;
};

// The database holding `xml` (protected values in it are not masked: its inner stream is
// "none"), locked by `password` and, when given, the 32 raw bytes of `key_file`.
std::string write_kdbx4(const std::string& xml, const std::string& password,
                        const std::optional<std::string>& key_file, const KdbxForm& form);

}  // namespace quivane::cli_test
