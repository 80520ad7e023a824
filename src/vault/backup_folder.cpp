#include "backup_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "backup_name.hpp"
#include "file_util.hpp"

namespace quivane {
namespace {

constexpr std::string_view TEMPORARY_PREFIX = ".sauvegarde-";
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
// Names tried after the one of the current microsecond, when the clock was set back and the
// backups of that time are there already.
constexpr int FREE_NAME_ATTEMPTS = 1000;

// A backup being written has this name until it is whole; pruning does not count it.
bool has_temporary_form(const std::string& name) {
    return name.size() == TEMPORARY_PREFIX.size() + 6 + TEMPORARY_SUFFIX.size() &&
           name.starts_with(TEMPORARY_PREFIX) && name.ends_with(TEMPORARY_SUFFIX);
}

std::string backup_name(std::chrono::system_clock::time_point when) {
    return "coffre_" + local_backup_stamp(when) + ".quivane";
}

}  // namespace

BackupFolder::BackupFolder(std::filesystem::path folder, int limit, Clock clock)
    : folder_(std::move(folder)), limit_(limit), clock_(std::move(clock)) {}

std::filesystem::path BackupFolder::made() const {
    make_private_folders(folder_);
    // A backup folder that is a link to a folder elsewhere is followed, once.
    return std::filesystem::canonical(folder_);
}

std::filesystem::path BackupFolder::take_name(
    const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path&)>& make) const {
    const auto now = clock_ ? clock_() : std::chrono::system_clock::now();
    for (int later = 0; later < FREE_NAME_ATTEMPTS; ++later) {
        auto backup = folder / backup_name(now + std::chrono::microseconds(later));
        if (make(backup)) {
            return backup;
        }
    }
    throw std::filesystem::filesystem_error("aucun nom libre pour la sauvegarde", folder,
                                            std::make_error_code(std::errc::file_exists));
}

std::filesystem::path BackupFolder::create_temporary(const std::filesystem::path& folder) const {
    return create_unique_file(folder, std::string(TEMPORARY_PREFIX), std::string(TEMPORARY_SUFFIX));
}

std::vector<BackupFolder::Backup> BackupFolder::list(const std::filesystem::path& folder) {
    return scan(folder, false);
}

void BackupFolder::order_newest_first(std::vector<Backup>& backups) {
    std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
        return a.modified_ns != b.modified_ns ? a.modified_ns > b.modified_ns
                                              : a.path.filename() > b.path.filename();
    });
}

std::vector<BackupFolder::Backup> BackupFolder::scan(const std::filesystem::path& folder_path,
                                                     bool remove_temporaries) {
    std::vector<Backup> items;
    std::error_code error;
    std::filesystem::directory_iterator folder(folder_path, error);
    if (error == std::errc::no_such_file_or_directory) {
        return items;
    }
    if (error) {
        throw std::filesystem::filesystem_error("lecture du dossier des sauvegardes", folder_path,
                                                error);
    }
    for (const auto& item : folder) {
        const std::string name = item.path().filename().string();
        const bool temporary = has_temporary_form(name);
        if (!(temporary && remove_temporaries) && !has_backup_name(name)) {
            continue;
        }
        // Each item as it is, a symbolic link as the link: a link whose target is gone is
        // still dated and pruned, never followed.
        struct stat status {};
        if (::lstat(item.path().c_str(), &status) != 0) {
            continue;  // gone in the meantime, or beyond reach: not a backup to count
        }
        if (temporary) {
            // Left by a program that died writing it: pruning runs only after a change, under
            // the vault's write lock or just after it.
            if (remove_temporaries && S_ISREG(status.st_mode)) {
                remove_quietly(item.path());
            }
            continue;
        }
        // A folder that happens to bear the backup form is the user's, not a backup.
        if (S_ISDIR(status.st_mode)) {
            continue;
        }
        items.push_back({item.path(), std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 +
                                          status.st_mtim.tv_nsec});
    }
    order_newest_first(items);
    return items;
}

void BackupFolder::prune() const {
    const std::vector<Backup> items = scan(folder_, true);
    // An item that cannot be removed stays; it must not stop the change that made a backup.
    for (std::size_t i = static_cast<std::size_t>(std::max(limit_, 0)); i < items.size(); ++i) {
        remove_quietly(items[i].path);
    }
}

std::optional<std::filesystem::path> BackupFolder::holding(const FileIdentity& file) const {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder_, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (item_identity(it->path()) == file) {
            return it->path();
        }
    }
    return std::nullopt;
}

}  // namespace quivane
