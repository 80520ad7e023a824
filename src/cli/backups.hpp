#pragma once

#include <filesystem>
#include <vector>

#include "vault/vault.hpp"

namespace quivane::cli {

// The vault's automatic backups, newest first: the stamp in their names orders them in time.
std::vector<std::filesystem::path> backup_files(const Vault& vault);

}  // namespace quivane::cli
