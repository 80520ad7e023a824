/*
 * Tries a backup file against a list of candidate passwords and gives back the open vault, the
 * failure that made it unreadable, or neither.
 */
#include "backup_opening.hpp"

namespace quivane {

OpenedBackup open_backup(const std::filesystem::path& file,
                         const std::vector<std::string_view>& passwords) {
    OpenedBackup opened;
    for (const std::string_view password : passwords) {
        if (password.empty()) {
            continue;
        }
        try {
            // A fresh Vault for each attempt, so nothing from a refused password carries over.
            auto backup = std::make_unique<Vault>(file);
            backup->open(password);
            opened.vault = std::move(backup);
            return opened;
        } catch (const WrongPasswordError&) {
            continue;
        } catch (const std::exception&) {
            opened.unreadable = std::current_exception();
            return opened;
        }
    }
    return opened;
}

}  // namespace quivane
