#include "base64.hpp"

#include <sodium.h>

#include <stdexcept>

namespace quivane {
namespace {

// Padded, with '-' and '_': libsodium's URL-safe variant works in constant time and refuses a
// character outside the alphabet, a missing or misplaced '=' and non-zero padding bits.
constexpr int VARIANT = sodium_base64_VARIANT_URLSAFE;

[[noreturn]] void invalid() {
    throw std::invalid_argument("valeur Base64 invalide");
}

}  // namespace

std::string b64encode(std::span<const unsigned char> data) {
    std::string out(sodium_base64_ENCODED_LEN(data.size(), VARIANT), '\0');
    sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), VARIANT);
    out.pop_back();  // the terminating NUL that libsodium writes
    return out;
}

Bytes b64decode(std::span<const unsigned char> data) {
    // libsodium 1.0.18 reads the text as plain chars, signed here, and so decodes every byte
    // above 0x7F as a digit: such bytes are refused first, without a branch on each one.
    unsigned char high = 0;
    for (const unsigned char byte : data) {
        high |= byte;
    }
    if (data.size() % 4 != 0 || (high & 0x80) != 0) {
        invalid();
    }
    if (data.empty()) {
        return {};  // libsodium must not be given a buffer of no bytes, which has no address
    }
    Bytes out(data.size() / 4 * 3);
    std::size_t length = 0;
    // No ignored characters and no end pointer: anything past the value makes it fail.
    if (sodium_base642bin(out.data(), out.size(), reinterpret_cast<const char*>(data.data()),
                          data.size(), nullptr, &length, nullptr, VARIANT) != 0) {
        invalid();
    }
    out.resize(length);
    return out;
}

Bytes b64decode(std::string_view text) {
    return b64decode(as_bytes(text));
}

}  // namespace quivane
