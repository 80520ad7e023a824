#pragma once

#include <string>
#include <vector>

#include "merge.hpp"
#include "sync_state.hpp"

namespace quivane {

// Merging on the copies' own sync state (sync_state.hpp) instead of a common ancestor: nothing
// here reads a file, and no backup is needed.

// One copy as a merge sees it: its rows and its state, which holds a record for every row.
struct SyncSide {
    const StoredRows& rows;
    const SyncState& state;
};

// A row with the state to write beside it.
struct SyncedRow {
    StoredEntry row;
    EntrySync sync;

    bool operator==(const SyncedRow&) const = default;
};

struct SyncMergePlan {
    // New rows, given new ids; they keep the other copy's identity, so that the next merge
    // knows them.
    std::vector<SyncedRow> inserts;
    // Rows of the vault (found by id and created_at) given another payload or state.
    std::vector<SyncedRow> updates;
    std::vector<RowKey> removals;
    // Deletion records the vault gains from the other copy.
    std::vector<Deletion> deletions;
    // KeyChoice::other: the vault takes the other copy's master password, set at `key_set_at`.
    KeyChoice key = KeyChoice::same;
    std::string key_set_at;

    bool empty() const {
        return inserts.empty() && updates.empty() && removals.empty() && deletions.empty() &&
               key != KeyChoice::other;
    }
};

struct SyncMergeResult {
    SyncMergePlan plan;
    MergeReport report;
};

// Merges `other` into `vault`. Entries are one entry when their identities are the same; two
// entries under one derived identity (rows of older programs added apart in the same second)
// stay two when their service or login differ. An entry one copy lacks is removed when the
// other copy's deletion record of it is not older than its last field change, kept (and
// listed) when it is; added otherwise, unless the vault holds an entry with the same six
// fields. Field by field: a field changed in one copy alone (its time in the other copy is the
// base it was changed from) takes that copy's value; changed in both, the later time wins and
// the conflict is listed. Every value of the vault that the merge replaces, and the other
// copy's version of a conflict it loses, go into the entry's history, dated `now`. The master
// password of the copy whose key was set last wins (the vault's when neither tells). Running it
// again on its own outcome and the same other copy plans nothing.
SyncMergeResult plan_sync_merge(const SyncSide& vault, const SyncSide& other,
                                const std::string& now);

}  // namespace quivane
