#include "kdf.hpp"

#include <sodium.h>

#include <atomic>
#include <stdexcept>

#include "cipher.hpp"

namespace quivane {

void scrypt(std::span<const unsigned char> password, std::span<const unsigned char> salt,
            unsigned long long n, unsigned r, unsigned p, unsigned long long max_memory,
            std::span<unsigned char> out) {
    ensure_sodium();
    if (n < 2 || (n & (n - 1)) != 0 || r == 0 || p == 0) {
        throw std::invalid_argument("paramètres scrypt invalides");
    }
    // The V array (128 r N), the X/T scratch (256 r) and the B array (128 r p); the check is
    // ours so that the ceiling holds whatever the library would allow.
    const unsigned long long needed = 128ull * r * (n + 2) + 128ull * r * p;
    if (needed > max_memory) {
        throw std::invalid_argument("scrypt demande plus de mémoire que permis");
    }
    // The library declares both pointers non-null, and an empty span may hold a null one (an
    // empty salt read from a damaged vault, for one).
    const auto* none = reinterpret_cast<const std::uint8_t*>("");
    const auto* pw = password.empty() ? none : password.data();
    const auto* salt_bytes = salt.empty() ? none : salt.data();
    if (crypto_pwhash_scryptsalsa208sha256_ll(pw, password.size(), salt_bytes, salt.size(), n, r, p,
                                              out.data(), out.size()) != 0) {
        throw std::runtime_error("la dérivation scrypt a échoué");
    }
}

namespace {

std::atomic<DerivationMemo*> memo{nullptr};

}  // namespace

DerivationMemo::DerivationMemo() : previous_(memo.exchange(this)) {}

DerivationMemo::~DerivationMemo() {
    memo.store(previous_);
    for (auto& [input, key] : keys_) {
        sodium_memzero(key.data(), key.size());
    }
}

std::optional<Key> DerivationMemo::recall(std::string_view password,
                                          std::span<const unsigned char> salt) {
    DerivationMemo* active = memo.load();
    if (active == nullptr) {
        return std::nullopt;
    }
    const std::lock_guard lock(active->mutex_);
    const auto found = active->keys_.find({std::string(password), Bytes(salt.begin(), salt.end())});
    if (found == active->keys_.end()) {
        return std::nullopt;
    }
    ++active->recalled_;
    return found->second;
}

void DerivationMemo::remember(std::string_view password, std::span<const unsigned char> salt,
                              const Key& key) {
    DerivationMemo* active = memo.load();
    if (active == nullptr) {
        return;
    }
    const std::lock_guard lock(active->mutex_);
    ++active->derived_;
    active->keys_.insert_or_assign({std::string(password), Bytes(salt.begin(), salt.end())}, key);
}

std::size_t DerivationMemo::derived() const {
    const std::lock_guard lock(mutex_);
    return derived_;
}

std::size_t DerivationMemo::recalled() const {
    const std::lock_guard lock(mutex_);
    return recalled_;
}

}  // namespace quivane
