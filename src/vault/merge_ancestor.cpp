/*
 * Searches the backups, newest first, for a state that both copies of a vault descend from.
 * find_common_ancestor takes the files in the order backups_newest_first gives, sifts them by
 * their stamps, and has backup_rows open those that remain for the full test. A backup that does
 * not qualify is passed over, and the search ends at the first that does.
 */
#include "merge_ancestor.hpp"

#include <algorithm>
#include <system_error>

#include "backup_opening.hpp"

namespace quivane {
namespace {

// The rows of a backup, opened with the first password that opens it.
std::optional<StoredRows> backup_rows(const std::filesystem::path& file,
                                      const std::vector<std::string_view>& passwords) {
    const OpenedBackup backup = open_backup(file, passwords);
    if (!backup.vault) {
        return std::nullopt;
    }
    // Failures while the rows are read are caught here; an exception from open_backup itself goes
    // on to the caller.
    try {
        return backup.vault->list_stored();
    } catch (const std::exception&) {
        return std::nullopt;  // damaged or unreadable: not an ancestor to trust
    }
}

}  // namespace

std::vector<std::filesystem::path> backups_newest_first(
    const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> seen_folders;
    std::vector<BackupFolder::Backup> backups;
    for (const auto& folder : folders) {
        std::error_code error;
        // Links and relative parts are resolved, so one folder under two names is listed once; a
        // folder that does not exist sets `error` and is skipped.
        const auto resolved = std::filesystem::canonical(folder, error);
        if (error ||
            std::find(seen_folders.begin(), seen_folders.end(), resolved) != seen_folders.end()) {
            continue;
        }
        seen_folders.push_back(resolved);
        try {
            const auto found = BackupFolder::list(resolved);
            backups.insert(backups.end(), found.begin(), found.end());
        } catch (const std::filesystem::filesystem_error&) {
            continue;  // a folder that cannot be listed offers no ancestor
        }
    }
    // Sorted after the folders are joined, since the newest backup may be in the last of them.
    BackupFolder::order_newest_first(backups);
    std::vector<std::filesystem::path> files;
    files.reserve(backups.size());
    for (const auto& backup : backups) {
        files.push_back(backup.path);
    }
    return files;
}

std::optional<Ancestor> find_common_ancestor(const std::vector<std::filesystem::path>& folders,
                                             const StoredRows& vault, const StoredRows& other,
                                             const std::vector<std::string_view>& passwords) {
    const RowStamps vault_stamps = stamps_of(vault);
    const RowStamps other_stamps = stamps_of(other);
    for (const auto& file : backups_newest_first(folders)) {
        // The unsealed stamps first: only a backup that passes them costs a key derivation.
        const auto stamps = read_row_stamps(file);
        if (!stamps || !stamps_descend_from(vault_stamps, *stamps) ||
            !stamps_descend_from(other_stamps, *stamps)) {
            continue;
        }
        auto rows = backup_rows(file, passwords);
        // The stamps are tested again on the opened rows, now along with the fields of rows whose
        // key and time match.
        if (rows && descends_from(vault, *rows) && descends_from(other, *rows)) {
            return Ancestor{file, std::move(*rows)};
        }
    }
    return std::nullopt;
}

}  // namespace quivane
