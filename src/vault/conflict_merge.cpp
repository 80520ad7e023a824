#include "conflict_merge.hpp"

#include <algorithm>

#include "merge_ancestor.hpp"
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
    const StoredRows ours = vault.list_stored();
    const StoredRows theirs = other.list_stored();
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

}  // namespace quivane
