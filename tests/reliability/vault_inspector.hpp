#pragma once

// Reads a vault file as a skeptical outsider would, without the Vault class: the database's
// own integrity check, the exact `meta` rows, the check record under each candidate password
// and every entry row. Derived keys are kept, so a password costs one derivation per salt.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vault/vault.hpp"

namespace quivane::crash {

using Entries = std::map<std::int64_t, Entry>;

struct Inspection {
    std::string problem;   // empty when the file is a complete vault
    std::string password;  // the candidate that opens it
    Bytes salt;
    Entries entries;
    bool ok() const { return problem.empty(); }
};

class VaultInspector {
  public:
    // Tells which password a salt belongs to, so that no other is derived for it.
    void learn(const Bytes& salt, const std::string& password) { owners_[salt] = password; }

    // `writable` lets the database engine roll back a hot journal, as an opening would.
    Inspection inspect(const std::filesystem::path& file,
                       const std::vector<std::string>& candidates, bool writable);

    int derivations() const { return derivations_; }

  private:
    const Key& key(const std::string& password, const Bytes& salt);

    std::map<std::pair<std::string, Bytes>, Key> keys_;
    std::map<Bytes, std::string> owners_;
    int derivations_ = 0;
};

// "" when equal, else a short account of the first difference.
std::string compare_entries(const Entries& expected, const Entries& actual);

}  // namespace quivane::crash
