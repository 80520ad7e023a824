#include "documents/password.hpp"

#include <sodium.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vault/cipher.hpp"

namespace quivane {

namespace {

// Unbiased picks from random bytes drawn in one call for a whole password: one system call
// instead of one per character. A pick among n values takes one byte below 256 - 256 % n, a
// multiple of n, and refuses the others, so every value keeps the same chance; larger ranges
// take four bytes the same way.
class RandomPicks {
  public:
    explicit RandomPicks(std::size_t expected_bytes) : bytes_(expected_bytes) { refill(); }
    ~RandomPicks() { sodium_memzero(bytes_.data(), bytes_.size()); }
    RandomPicks(const RandomPicks&) = delete;
    RandomPicks& operator=(const RandomPicks&) = delete;

    std::size_t below(std::size_t count) {
        if (count <= 256) {
            const std::uint32_t limit = 256 - 256 % static_cast<std::uint32_t>(count);
            while (true) {
                const std::uint32_t value = next_byte();
                if (value < limit) {
                    return value % count;
                }
            }
        }
        const std::uint64_t range = std::uint64_t{1} << 32;
        const std::uint64_t limit = range - range % count;
        while (true) {
            std::uint64_t value = 0;
            for (int i = 0; i < 4; ++i) {
                value = (value << 8) | next_byte();
            }
            if (value < limit) {
                return static_cast<std::size_t>(value % count);
            }
        }
    }

  private:
    std::uint32_t next_byte() {
        if (used_ == bytes_.size()) {
            refill();
        }
        return bytes_[used_++];
    }

    void refill() {
        randombytes_buf(bytes_.data(), bytes_.size());
        used_ = 0;
    }

    std::vector<unsigned char> bytes_;
    std::size_t used_ = 0;
};

char pick(RandomPicks& random, std::string_view group) {
    return group[random.below(group.size())];
}

}  // namespace

std::string generate_password(int length) {
    return generate_password(length, PasswordClasses{});
}

std::string generate_password(int length, const PasswordClasses& classes) {
    static constexpr std::string_view lowercase = "abcdefghijkmnopqrstuvwxyz";
    static constexpr std::string_view uppercase = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    static constexpr std::string_view digits = "23456789";
    std::vector<std::string_view> groups;
    for (const auto& [chosen, group] :
         {std::pair{classes.lowercase, lowercase}, std::pair{classes.uppercase, uppercase},
          std::pair{classes.digits, digits}, std::pair{classes.specials, PASSWORD_SPECIALS}}) {
        if (chosen) {
            groups.push_back(group);
        }
    }
    if (groups.empty()) {
        throw std::invalid_argument(NO_PASSWORD_CLASS);
    }
    if (length < 4 || static_cast<std::size_t>(length) < groups.size()) {
        throw std::invalid_argument(PASSWORD_TOO_SHORT);
    }
    ensure_sodium();
    std::string alphabet;
    for (std::string_view group : groups) {
        alphabet += group;
    }

    const auto size = static_cast<std::size_t>(length);
    // One byte per character and per shuffle step, with room for the refused ones: a second
    // draw is rare.
    RandomPicks random(size <= 256 ? 2 * size + 32 : 5 * size + 32);
    std::string password;
    password.reserve(size);
    for (std::string_view group : groups) {
        password.push_back(pick(random, group));
    }
    while (password.size() < size) {
        password.push_back(pick(random, alphabet));
    }
    // Fisher-Yates, so that the guaranteed characters sit at random places.
    for (std::size_t i = password.size() - 1; i > 0; --i) {
        std::swap(password[i], password[random.below(i + 1)]);
    }
    return password;
}

}  // namespace quivane
