#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "vault/conflict_merge.hpp"

namespace quivane {

// The account of a merge that the window shows and quivane-cli prints: the same lines in both.

struct MergeCounts {
    std::size_t added = 0, updated = 0, kept = 0, removed = 0, conflicts = 0;
    void add(const MergeReport& report);
};

// The French name of a field, as the account writes it ("mot de passe").
const char* merge_field_name(EntryField field);

// The entries the merge adds, updates (with the fields changed), keeps and removes, and its
// conflicts, with the fields that differ and where the version not kept is; passwords only with
// `with_password`. Ends before the counts.
void print_merge(std::ostream& out, const MergeOutcome& outcome, bool with_password, bool dry_run);
// "Ajoutées : 2, mises à jour : 1, …", `prefix` first.
void print_counts(std::ostream& out, const std::string& prefix, const MergeCounts& counts,
                  bool dry_run);

}  // namespace quivane
