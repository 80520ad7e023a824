#include "file_util.hpp"
#include "schema.hpp"
#include "sqlite_util.hpp"
#include "vault.hpp"
#include "vault_lock.hpp"

namespace quivane {

std::filesystem::path Vault::backup_directory() const {
    // Beside the vault's real file: a vault reached through a link at its name and the same
    // vault opened by its own path keep one set of backups.
    if (!file_.empty()) {
        return file_.parent_path() / "Sauvegardes";
    }
    std::error_code error;
    const auto file = std::filesystem::weakly_canonical(path_, error);
    return (error || file.empty() ? path_ : file).parent_path() / "Sauvegardes";
}

std::optional<std::filesystem::path> Vault::create_backup() {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    if (!holds_entries(state.connection)) {
        return std::nullopt;
    }
    const BackupFolder backups = backup_folder();
    const auto folder = backups.made();
    // Written under a name of its own and renamed once whole: a crash or a failure never
    // leaves a cut-short file among the backups, where it would count as one of the kept.
    const auto temporary = backups.create_temporary(folder);
    std::filesystem::path backup;
    try {
        copy_database(state.connection, temporary);
        backup = backups.take_name(folder, [&](const std::filesystem::path& name) {
            return durable_rename_no_replace(temporary, name);
        });
    } catch (...) {
        remove_quietly(temporary);
        throw;
    }
    backups.prune();
    return backup;
}

BackupFolder Vault::backup_folder() const {
    return BackupFolder(backup_directory(), backup_limit_, backup_clock_);
}

}  // namespace quivane
