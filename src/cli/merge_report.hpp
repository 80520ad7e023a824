#pragma once

#include "app/merge_account.hpp"
#include "cli/output.hpp"
#include "vault/conflict_merge.hpp"

namespace quivane::cli {

// The merge's account in text (print_merge, print_counts) is shared with the window
// (app/merge_account.hpp); the JSON form is the tool's own.
Json merge_json(const MergeOutcome& outcome, bool with_password);
Json counts_json(const MergeCounts& counts);

}  // namespace quivane::cli
