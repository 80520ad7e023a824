#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

#include "cli/output.hpp"
#include "vault/merge.hpp"

namespace quivane::cli {

// One file merged into the vault, as the merge command tells it.
struct MergeOutcome {
    std::filesystem::path vault;
    std::filesystem::path other;
    std::optional<std::filesystem::path> ancestor;
    MergeReport report;
    std::optional<std::filesystem::path> set_aside;  // where a merged conflict copy went
};

struct MergeCounts {
    std::size_t added = 0, updated = 0, kept = 0, removed = 0, conflicts = 0;
    void add(const MergeReport& report);
};

// The entries the merge adds, updates, keeps and removes, and its conflicts, with the fields
// that differ; passwords only with `with_password`. Ends before the counts.
void print_merge(std::ostream& out, const MergeOutcome& outcome, bool with_password, bool dry_run);
// "Ajoutées : 2, mises à jour : 1, …", `prefix` first.
void print_counts(std::ostream& out, const std::string& prefix, const MergeCounts& counts,
                  bool dry_run);

Json merge_json(const MergeOutcome& outcome, bool with_password);
Json counts_json(const MergeCounts& counts);

}  // namespace quivane::cli
