#pragma once

// KeePass and KeePassXC databases (KDBX 3.1 and 4.x) opened in memory: the inner XML comes out
// with every protected value in clear, marked as the XML export marks it, and is never written
// to a file.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "vault/bytes.hpp"

namespace quivane::import {

// Why a database cannot be read. The text is a French sentence for the user.
class KdbxError : public std::runtime_error {
  public:
    enum class Kind {
        damaged,      // truncated or altered: nothing of it is read
        wrong_key,    // the password or the key file does not open it
        unsupported,  // a form this reader does not know (KDB 1, Twofish, ...)
    };
    KdbxError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// Whether `file` begins as a KDBX database does.
bool looks_like_kdbx(std::span<const unsigned char> file);

// What opens a database: its master password and, when it has one, the content of its key
// file.
struct KdbxKey {
    std::string password;
    std::optional<Bytes> key_file;
};

// The 32 bytes that a key file gives to the composite key: an XML key file (versions 1.0 and
// 2.0, the latter's hash checked), 32 raw bytes, 64 hexadecimal digits, or else the SHA-256 of
// the whole file.
Bytes key_file_bytes(std::span<const unsigned char> content);

// The database's inner XML, every protected value replaced by its clear text and marked
// ProtectInMemory="True". Throws KdbxError.
std::string read_kdbx(std::span<const unsigned char> file, const KdbxKey& key);

}  // namespace quivane::import
