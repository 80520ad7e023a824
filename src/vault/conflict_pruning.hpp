#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace quivane {

// How many merged conflict copies the backup folder keeps: each is a whole vault, and a day of
// syncing on two devices sets aside many.
inline constexpr std::size_t SET_ASIDE_LIMIT = 10;

// The conflict copies of the vault file named `vault_name` set aside in `backups` (with or
// without the " (2)" that a taken name gets), newest first by modification time.
std::vector<std::filesystem::path> set_aside_copies(const std::filesystem::path& backups,
                                                    std::string_view vault_name);

// Removes all but the `keep` newest of them; one that cannot be removed stays. Gives the number
// removed.
std::size_t prune_set_aside_copies(const std::filesystem::path& backups,
                                   std::string_view vault_name, std::size_t keep = SET_ASIDE_LIMIT);

}  // namespace quivane
