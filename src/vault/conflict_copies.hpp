#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// Whether `name` is a copy that a sync tool left beside the vault file named `vault_name` when
// two devices changed it apart. For "coffre.quivane":
//   Syncthing           coffre.sync-conflict-20261217-101500-ABCDEF1.quivane
//   Nextcloud, ownCloud coffre (conflicted copy 2026-12-17 101500).quivane
//   Dropbox             coffre (Marie's conflicted copy 2026-12-17).quivane
//   Dropbox in French   coffre (copie en conflit de Marie 2026-12-17).quivane
//   Seafile             coffre (SFConflict user@example.org 2026-12-17-10-15-00).quivane
//   this program        coffre (copie en conflit 2026-12-17 101500).quivane
// The words the tools add are matched without regard to case, which varies between their
// versions; the vault's own name and extension must be as they are.
bool is_conflict_copy_name(std::string_view vault_name, std::string_view name);

// The conflict copies beside the vault file (links to it resolved), by name; regular files
// only.
std::vector<std::filesystem::path> conflict_copies(const std::filesystem::path& vault);

// Moves a merged conflict copy into the backup folder `backups` under its own name (with
// " (2)", " (3)"... before the extension when that name is taken), where nothing looks for
// conflict copies and pruning, which knows only the backups' form, leaves it. Gives its new
// path.
std::filesystem::path set_aside_conflict_copy(const std::filesystem::path& copy,
                                              const std::filesystem::path& backups);

// Gives `item`, another program's version of the vault file `vault` that a change of ours
// brought out from the path, a conflict copy's name beside the vault (" (2)", " (3)"... inside
// the brackets when taken), so that check names it and merge takes it. Gives its new path.
std::filesystem::path keep_as_conflict_copy(const std::filesystem::path& item,
                                            const std::filesystem::path& vault);

// The sentence that tells the user where such a version was kept, by its file name.
std::string kept_copy_message(const std::string& name);

}  // namespace quivane
