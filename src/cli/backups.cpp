/*
 * Collects a vault's backup files by their name pattern and sorts them.
 */
#include "cli/backups.hpp"

#include <algorithm>

namespace quivane::cli {

std::vector<std::filesystem::path> backup_files(const Vault& vault) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error code, a directory that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& item : std::filesystem::directory_iterator(vault.backup_directory(), error)) {
        const std::string name = item.path().filename().string();
        if (name.starts_with("coffre_") && name.ends_with(".quivane")) {
            files.push_back(item.path());
        }
    }
    std::sort(files.begin(), files.end(), std::greater<>());
    return files;
}

}  // namespace quivane::cli
