#pragma once

// The master password of the vaults that the programs measured from outside open: the vault
// maker writes them under it and the session program types it.

namespace quivane::bench {

inline constexpr const char* SESSION_PASSWORD = "mot de passe du banc d'essai";

}  // namespace quivane::bench
