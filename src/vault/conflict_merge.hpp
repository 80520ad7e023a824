#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "merge.hpp"

namespace quivane {

class Vault;

// One file merged into a vault, and what the merge did, for the window and the command line.
struct MergeOutcome {
    std::filesystem::path vault;
    std::filesystem::path other;
    std::optional<std::filesystem::path> ancestor;
    MergeReport report;
    // Parallel to report.updated, for a merge on an ancestor, which does not tell them: the
    // fields in which each entry differs from the vault's version before the merge.
    std::vector<std::vector<EntryField>> updated_fields;
    std::optional<std::filesystem::path> set_aside;  // where a merged conflict copy went
};

// Merges the open vault `other` into the open `vault` in one change. When `other` carries
// sync state (identities, deletion records, field times), the merge is planned on both copies'
// state and no backup is trusted; the vault then ends under the master password set last, which
// may be `other`'s. A file of an older program is merged on the common ancestor found among
// both backup folders, each backup opened with the first of `passwords` that opens it. With
// `dry_run` nothing is written. On a failure nothing is written.
MergeOutcome merge_open_vault(Vault& vault, Vault& other,
                              const std::vector<std::string_view>& passwords, bool dry_run);

// Moves a merged conflict copy into the vault's backup folder, where no later merge takes it
// again, and prunes the copies set aside there: each is a whole vault, only the newest stay.
// Gives its new path.
std::filesystem::path set_aside_merged_copy(const Vault& vault, const std::filesystem::path& copy);

}  // namespace quivane
