/*
 * Lists the merged conflict copies in a backup folder and deletes the oldest ones. Pruning takes
 * the sorted list from set_aside_copies and removes from position `keep` on, so which copies
 * survive depends on that order alone. File system errors are not thrown by the listing or the
 * removal: an unreadable folder gives an empty list.
 */
#include "conflict_pruning.hpp"

#include <algorithm>
#include <regex>
#include <string>
#include <system_error>

#include "conflict_copies.hpp"

namespace quivane {
namespace {

// The name a copy had beside the vault, before a number was added to set it aside.
std::string name_before_set_aside(const std::filesystem::path& file) {
    // Only the last number is taken off: "a (2).db" gives "a.db", and "a (2) (3).db" gives "a
    // (2).db".
    static const std::regex NUMBERED(R"((.*) \([0-9]+\))");
    std::string stem = file.stem().string();
    std::smatch match;
    if (std::regex_match(stem, match, NUMBERED)) {
        stem = match[1].str();
    }
    return stem + file.extension().string();
}

}  // namespace

std::vector<std::filesystem::path> set_aside_copies(const std::filesystem::path& backups,
                                                    std::string_view vault_name) {
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> found;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(backups, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // An error on one file skips that file only; in `error` it would end the loop.
        std::error_code item_error;
        if (!it->is_regular_file(item_error) ||
            !is_conflict_copy_name(vault_name, name_before_set_aside(it->path()))) {
            continue;
        }
        // A file that vanished since the folder was read has no time, and is left out.
        const auto modified = it->last_write_time(item_error);
        if (!item_error) {
            found.emplace_back(modified, it->path());
        }
    }
    // Newest first; on a tie the later name first, as backups are ordered.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    std::vector<std::filesystem::path> copies;
    for (auto& item : found) {
        copies.push_back(std::move(item.second));
    }
    return copies;
}

std::size_t prune_set_aside_copies(const std::filesystem::path& backups,
                                   std::string_view vault_name, std::size_t keep) {
    const auto copies = set_aside_copies(backups, vault_name);
    std::size_t removed = 0;
    // With 12 copies and a `keep` of 10, positions 10 and 11 go; with 10 or fewer the loop does
    // not run.
    for (std::size_t i = keep; i < copies.size(); ++i) {
        std::error_code error;
        if (std::filesystem::remove(copies[i], error)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace quivane
