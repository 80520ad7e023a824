#pragma once

// A real vault made once by the vault's own code, whose values the structured targets and the
// seeds reuse so that fuzzed files get past the password check.

#include <filesystem>

#include "vault/vault.hpp"

namespace quivane::fuzz {

struct VaultTemplate {
    std::filesystem::path file;  // a closed vault holding no entry
    Key key{};
    Bytes format_version, salt, check_nonce, check_ciphertext;  // stored values, encoded
    Bytes other_check_ciphertext;  // another 27-byte text sealed like the check record
};

// Made on first use, in the scratch folder.
const VaultTemplate& vault_template();

}  // namespace quivane::fuzz
