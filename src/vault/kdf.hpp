#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "bytes.hpp"

namespace quivane {

// scrypt (RFC 7914) with explicit parameters. Refuses, with std::invalid_argument, parameters
// whose working memory (128 * r * (N + 2) + 128 * r * p bytes) exceeds max_memory.
void scrypt(std::span<const unsigned char> password, std::span<const unsigned char> salt,
            unsigned long long n, unsigned r, unsigned p, unsigned long long max_memory,
            std::span<unsigned char> out);

// For tests: while one lives, the vault's key derivation gives again, without deriving, the key
// that it derived before from the same password and salt. The keys are the real ones, so a vault
// made under a memo opens in any other process; only the second and later openings of a vault
// under one master password cost nothing. Test programs open the same few vaults hundreds of
// times. Never made by the program: it keeps keys in memory for as long as it lives. Memos nest:
// the newest one answers until it goes.
class DerivationMemo {
  public:
    DerivationMemo();
    ~DerivationMemo();
    DerivationMemo(const DerivationMemo&) = delete;
    DerivationMemo& operator=(const DerivationMemo&) = delete;

    // The key of a derivation made while the memo lived, when there is a memo; nothing
    // otherwise.
    static std::optional<Key> recall(std::string_view password,
                                     std::span<const unsigned char> salt);
    static void remember(std::string_view password, std::span<const unsigned char> salt,
                         const Key& key);
    // How many derivations were made while this memo lived, and how many were given again.
    std::size_t derived() const;
    std::size_t recalled() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, Bytes>, Key> keys_;
    std::size_t derived_ = 0;
    std::size_t recalled_ = 0;
    DerivationMemo* previous_;
};

}  // namespace quivane
