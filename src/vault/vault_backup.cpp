#include <algorithm>

#include "file_util.hpp"
#include "sqlite_util.hpp"
#include "vault.hpp"

namespace quivane {
namespace {

bool has_backup_form(const std::string& name) {
    constexpr std::string_view prefix = "coffre_";
    constexpr std::string_view suffix = ".quivane";
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
}

}  // namespace

std::filesystem::path Vault::backup_directory() const {
    return path_.parent_path() / "Sauvegardes";
}

std::optional<std::filesystem::path> Vault::create_backup() {
    const OpenState state = require_open();
    SQLite::Statement count(state.connection, "SELECT COUNT(*) FROM entries");
    count.executeStep();
    if (count.getColumn(0).getInt64() == 0) {
        return std::nullopt;
    }
    const auto folder = backup_directory();
    std::filesystem::create_directories(folder);
    const auto backup = folder / ("coffre_" + local_backup_stamp() + ".quivane");
    copy_database(state.connection, backup);
    prune_backups();
    return backup;
}

void Vault::prune_backups() {
    struct Item {
        std::filesystem::path path;
        std::filesystem::file_time_type modified;
    };
    std::vector<Item> items;
    for (const auto& item : std::filesystem::directory_iterator(backup_directory())) {
        // A folder that happens to bear the backup form is the user's, not a backup.
        if (item.is_directory() || !has_backup_form(item.path().filename().string())) {
            continue;
        }
        items.push_back({item.path(), std::filesystem::last_write_time(item.path())});
    }
    if (items.size() <= static_cast<std::size_t>(std::max(backup_limit_, 0))) {
        return;
    }
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.modified > b.modified; });
    for (std::size_t i = static_cast<std::size_t>(std::max(backup_limit_, 0)); i < items.size();
         ++i) {
        std::error_code error;
        std::filesystem::remove(items[i].path, error);
        if (error && error != std::errc::no_such_file_or_directory) {
            throw std::filesystem::filesystem_error("suppression d'une ancienne sauvegarde",
                                                    items[i].path, error);
        }
    }
}

}  // namespace quivane
