#include "file_util.hpp"
#include "schema.hpp"
#include "sqlite_util.hpp"
#include "vault.hpp"
#include "vault_lock.hpp"

namespace quivane {

std::filesystem::path Vault::backup_directory() const {
    return file_.backup_directory();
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
    return file_.backup_folder();
}

}  // namespace quivane
