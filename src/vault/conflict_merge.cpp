#include "conflict_merge.hpp"

#include <algorithm>

#include "conflict_copies.hpp"
#include "conflict_pruning.hpp"
#include "merge_ancestor.hpp"
#include "sync_merge.hpp"
#include "sync_state.hpp"
#include "vault.hpp"

namespace quivane {
namespace {

// The fields in which each updated entry differs from the vault's row of the same id.
std::vector<std::vector<EntryField>> fields_updated(const StoredRows& before,
                                                    const std::vector<StoredEntry>& updated) {
    std::vector<std::vector<EntryField>> fields;
    fields.reserve(updated.size());
    for (const StoredEntry& row : updated) {
        const auto found = std::find_if(
            before.entries.begin(), before.entries.end(), [&](const StoredEntry& candidate) {
                return candidate.entry.id == row.entry.id && candidate.created_at == row.created_at;
            });
        fields.push_back(found == before.entries.end() ? std::vector<EntryField>{}
                                                       : differing_fields(found->entry, row.entry));
    }
    return fields;
}

}  // namespace

MergeOutcome merge_open_vault(Vault& vault, Vault& other,
                              const std::vector<std::string_view>& passwords, bool dry_run) {
    MergeOutcome outcome{vault.path(), other.path(), std::nullopt, {}, {}, std::nullopt};
    const Vault::SyncedRows our_sync = vault.list_synced();
    const Vault::SyncedRows their_sync = other.list_synced();
    if (their_sync.state.present) {
        // Identities, deletion records and field times tell what changed where: no backup is
        // needed, and none is trusted.
        SyncMergeResult merged = plan_sync_merge(
            {our_sync.rows, our_sync.state}, {their_sync.rows, their_sync.state}, utc_timestamp());
        if (!dry_run) {
            vault.apply_sync_merge(merged.plan, our_sync.rows, &other);
        }
        outcome.report = std::move(merged.report);
        return outcome;
    }
    // A file of an older program, which tells neither its removals nor its fields' times: the
    // common state is looked for among the backups, as that program did.
    const StoredRows& ours = our_sync.rows;
    const StoredRows& theirs = their_sync.rows;
    auto ancestor = find_common_ancestor({vault.backup_directory(), other.backup_directory()}, ours,
                                         theirs, passwords);
    MergeResult merged = plan_merge(ancestor ? &ancestor->rows : nullptr, ours, theirs);
    if (ancestor) {
        outcome.ancestor = ancestor->file;
    }
    if (!dry_run) {
        vault.apply_merge(merged.plan, ours);
    }
    outcome.report = std::move(merged.report);
    outcome.updated_fields = fields_updated(ours, outcome.report.updated);
    return outcome;
}

std::filesystem::path set_aside_merged_copy(const Vault& vault, const std::filesystem::path& copy) {
    std::filesystem::path set_aside = set_aside_conflict_copy(copy, vault.backup_directory());
    prune_set_aside_copies(set_aside.parent_path(), vault.path().filename().string());
    return set_aside;
}

}  // namespace quivane
