#include "documents/password.hpp"

#include <sodium.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "vault/cipher.hpp"

namespace quivane {

namespace {

// An unbiased index in [0, size) from the operating system's secure source.
std::size_t uniform_index(std::size_t size) {
    return randombytes_uniform(static_cast<std::uint32_t>(size));
}

char pick(std::string_view group) {
    return group[uniform_index(group.size())];
}

}  // namespace

std::string generate_password(int length) {
    if (length < 4) {
        throw std::invalid_argument(PASSWORD_TOO_SHORT);
    }
    ensure_sodium();

    static constexpr std::string_view lowercase = "abcdefghijkmnopqrstuvwxyz";
    static constexpr std::string_view uppercase = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    static constexpr std::string_view digits = "23456789";
    static const std::string alphabet = std::string(lowercase) + std::string(uppercase) +
                                        std::string(digits) + std::string(PASSWORD_SPECIALS);

    std::string password;
    password.reserve(static_cast<std::size_t>(length));
    for (std::string_view group : {lowercase, uppercase, digits, PASSWORD_SPECIALS}) {
        password.push_back(pick(group));
    }
    while (password.size() < static_cast<std::size_t>(length)) {
        password.push_back(pick(alphabet));
    }
    // Fisher-Yates, so that the four guaranteed characters sit at random places.
    for (std::size_t i = password.size() - 1; i > 0; --i) {
        std::swap(password[i], password[uniform_index(i + 1)]);
    }
    return password;
}

}  // namespace quivane
