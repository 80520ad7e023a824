/*
 * Hashes the folded service name, then the exact login and password, into one fixed-size BLAKE2b
 * digest, so that two entries can be compared by key alone.
 */
#include "same_entry.hpp"

#include <sodium.h>

#include <cstdint>
#include <string>

#include "normalize.hpp"

namespace quivane {

SameEntryKey same_entry_key(const Entry& entry) {
    SameEntryKey key{};
    crypto_generichash_state state;
    // BLAKE2b mixes the output length into its starting state, so init and final must be given the
    // same size.
    crypto_generichash_init(&state, nullptr, 0, key.size());
    const std::string service = normalize_text(entry.service);
    for (const std::string* part : {&service, &entry.login, &entry.password}) {
        // Each part preceded by its length: ("ab", "c") and ("a", "bc") differ.
        const std::uint64_t size = part->size();
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&size),
                                  sizeof size);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part->data()),
                                  part->size());
    }
    crypto_generichash_final(&state, key.data(), key.size());
    return key;
}

}  // namespace quivane
