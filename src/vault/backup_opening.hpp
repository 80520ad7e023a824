#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "vault.hpp"

namespace quivane {

// A backup as the first password that opens it opened it. A backup made before a master
// password change opens with the former one only: merge, repair and check each offer the
// passwords they know, the current one first.
struct OpenedBackup {
    // Open, when one of the passwords opened it.
    std::unique_ptr<Vault> vault;
    // Why it could not be read at all (not a vault, damaged), when that was the failure; empty
    // with no vault when every password was refused.
    std::exception_ptr unreadable;
};

// Opens the backup `file` with each of `passwords` in turn, empty ones passed over, until one
// opens it. Stops at the first failure that is not a wrong password: another password would
// not read a damaged file either.
OpenedBackup open_backup(const std::filesystem::path& file,
                         const std::vector<std::string_view>& passwords);

}  // namespace quivane
