#pragma once

#include <cstddef>
#include <functional>

#include "vault/vault.hpp"

namespace quivane::cli {

// Every entry of a vault, handed one at a time in listing order, each read whole only when its
// turn comes and let go after: a large vault's entries are never all held at once, only their
// ciphertexts and services.
class EntryWalk {
  public:
    // Reads and checks every row: fails as list_entries does, before any entry is handed.
    explicit EntryWalk(Vault& vault);

    std::size_t size() const { return listing_.entries.size(); }

    // `progress` hears (entries handed, entries in all).
    void each(const std::function<void(const Entry&)>& visit,
              const std::function<void(std::size_t, std::size_t)>& progress = {});

  private:
    Vault& vault_;
    EntryListing listing_;
};

}  // namespace quivane::cli
