#pragma once

#include <string_view>

namespace quivane {

// Whether a file name in "Sauvegardes" has the form of the automatic backups,
// "coffre_{stamp}.quivane": the files that pruning counts and that a merge may take as the
// state two copies of a vault parted from.
inline bool has_backup_name(std::string_view name) {
    constexpr std::string_view prefix = "coffre_";
    constexpr std::string_view suffix = ".quivane";
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
}

}  // namespace quivane
