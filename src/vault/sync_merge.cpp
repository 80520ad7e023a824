/*
 * Plans, without writing anything, how one copy of a vault takes in another. plan_sync_merge()
 * builds a planner that pairs rows with their sync records and indexes both sides by uid. run()
 * settles the vault's entries first and notes which of the other copy's entries it met, and
 * not_in_vault() then relies on those notes for the rest. Newer deletion records and the choice of
 * key come last. Along the way one result collects both the plan to write and the report to show.
 */
#include "sync_merge.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "same_entry.hpp"

namespace quivane {
namespace {

// A field's stamp in the sync state is its place in ENTRY_FIELDS: the table's order is stored.
constexpr std::string Entry::*member(std::size_t i) {
    return ENTRY_FIELDS[i].second;
}

// The values without the id, in table order, so that two rows with the same content give equal
// arrays whatever their ids.
std::array<std::string, ENTRY_FIELDS.size()> fields_of(const Entry& entry) {
    std::array<std::string, ENTRY_FIELDS.size()> out;
    for (std::size_t i = 0; i < ENTRY_FIELDS.size(); ++i) {
        out[i] = entry.*member(i);
    }
    return out;
}

// Borrowed pointers into a SyncSide, whose rows and state must stay unchanged while the planner
// lives.
struct Item {
    const StoredEntry* row;
    const EntrySync* sync;
};

std::vector<Item> items_of(const SyncSide& side) {
    std::vector<Item> items;
    items.reserve(side.rows.entries.size());
    for (const StoredEntry& row : side.rows.entries) {
        const auto found = side.state.entries.find(row.entry.id.value_or(0));
        // A row without a record has no identity to match and is left out of the merge.
        if (found != side.state.entries.end()) {
            items.push_back({&row, &found->second});
        }
    }
    return items;
}

std::map<std::string, std::string> deletions_of(const SyncState& state) {
    std::map<std::string, std::string> out;
    for (const Deletion& deletion : state.deletions) {
        auto& at = out[deletion.uid];
        // A uid recorded twice counts with its latest time; a new slot starts as an empty string,
        // which is below any time.
        at = std::max(at, deletion.at);
    }
    return out;
}

// One entry in both copies, merged field by field.
struct PairMerge {
    Entry entry;
    EntrySync sync;
    std::vector<EntryField> taken;      // fields given the other copy's value
    std::vector<EntryField> conflicts;  // fields changed in both
    Entry dropped;                      // the result with each conflict's losing value
    MergeSide first_winner = MergeSide::vault;
    bool other_version_lost = false;
};

PairMerge merge_pair(const Item& ours, const Item& theirs, const std::string& now) {
    // Both the result and the dropped version start as the vault's entry, so fields without a
    // conflict need no copying for the vault's side.
    PairMerge merge{ours.row->entry, *ours.sync, {}, {}, ours.row->entry, MergeSide::vault, false};
    for (std::size_t i = 0; i < ENTRY_FIELDS.size(); ++i) {
        const std::string& mine = ours.row->entry.*member(i);
        const std::string& yours = theirs.row->entry.*member(i);
        const FieldStamp& a = ours.sync->fields[i];
        const FieldStamp& b = theirs.sync->fields[i];
        FieldStamp& stamp = merge.sync.fields[i];
        const auto field = static_cast<EntryField>(i);
        // The stamps decide who changed a differing field. With {T5, T1} here and {T1, T1} there,
        // the other's time is our base, so the vault's value stays, and so does its stamp. With
        // the two swapped, the other's value is taken. An empty time matches no base, since two
        // unknown stamps would otherwise pass for common ground.
        if (mine == yours) {
            // Equal values become common ground at the later time: T1 and T3 give {T3, T3}.
            const std::string at = std::max(a.at, b.at);
            stamp = {at, at};
        } else if (!b.at.empty() && b.at == a.base) {
            // Changed here alone: the other copy still holds the value this one started from.
        } else if (!a.at.empty() && a.at == b.base) {
            merge.entry.*member(i) = yours;
            stamp = {b.at, b.at};
            merge.taken.push_back(field);
        } else {
            // The later stamp wins, an empty one losing to any other. Equal stamps fall back on
            // the rows' times, and a tie there leaves the vault's value.
            const bool other_wins =
                b.at > a.at || (b.at == a.at && theirs.row->updated_at > ours.row->updated_at);
            if (merge.conflicts.empty()) {
                // The first conflict alone sets this; in_both() uses it for the whole conflict,
                // even when later fields go the other way.
                merge.first_winner = other_wins ? MergeSide::other : MergeSide::vault;
            }
            merge.conflicts.push_back(field);
            if (other_wins) {
                merge.entry.*member(i) = yours;
                merge.dropped.*member(i) = mine;
                stamp = {b.at, b.at};
                merge.taken.push_back(field);
            } else {
                merge.dropped.*member(i) = yours;
                merge.other_version_lost = true;
                stamp = {a.at, a.at};
            }
        }
    }
    // push_version() skips contents already there and limits the length, so joining the same
    // history again adds no duplicates.
    for (const EntryVersion& version : theirs.sync->history) {
        push_version(merge.sync, version);
    }
    // The vault's former entry is kept whole, also when fields were taken without a conflict.
    if (!merge.taken.empty()) {
        push_version(merge.sync, {now, ours.row->entry});
    }
    if (merge.other_version_lost) {
        push_version(merge.sync, {now, theirs.row->entry});
    }
    return merge;
}

// Good for one run(), which moves the result out. The maps and sets point into the two item
// vectors, so these must not change after construction.
class SyncPlanner {
  public:
    SyncPlanner(const SyncSide& vault, const SyncSide& other, std::string now)
        : vault_(vault),
          other_(other),
          now_(std::move(now)),
          vault_items_(items_of(vault)),
          other_items_(items_of(other)),
          vault_deleted_(deletions_of(vault.state)),
          other_deleted_(deletions_of(other.state)) {
        result_.report.with_sync_state = true;
        for (const Item& item : vault_items_) {
            vault_by_uid_.emplace(item.sync->uid, &item);
            known_.insert(fields_of(item.row->entry));
        }
        for (const Item& item : other_items_) {
            other_by_uid_.emplace(item.sync->uid, &item);
        }
    }

    // The first loop must finish before the second: matched_ and apart_ tell not_in_vault() what
    // has been settled.
    SyncMergeResult run() {
        for (const Item& ours : vault_items_) {
            const auto theirs = other_by_uid_.find(ours.sync->uid);
            if (theirs == other_by_uid_.end()) {
                gone_from_other(ours);
            } else if (two_entries(ours, *theirs->second)) {
                apart_.insert(theirs->second);
            } else {
                matched_.insert(theirs->second);
                in_both(ours, *theirs->second);
            }
        }
        for (const Item& theirs : other_items_) {
            if (!matched_.contains(&theirs)) {
                not_in_vault(theirs);
            }
        }
        for (const auto& [uid, at] : other_deleted_) {
            const auto mine = vault_deleted_.find(uid);
            // A record the vault already holds with the same or a later time is not planned again.
            if (mine == vault_deleted_.end() || mine->second < at) {
                result_.plan.deletions.push_back({uid, at});
            }
        }
        choose_key();
        return std::move(result_);
    }

  private:
    // Rows of older programs, added apart in one second, have one derived identity.
    static bool two_entries(const Item& ours, const Item& theirs) {
        // When neither identity is derived, sharing one is proof enough; the contents are compared
        // only when at least one is.
        if (!ours.sync->derived && !theirs.sync->derived) {
            return false;
        }
        return !one_entry_under_one_identity(ours.row->entry, theirs.row->entry);
    }

    void in_both(const Item& ours, const Item& theirs) {
        PairMerge merge = merge_pair(ours, theirs, now_);
        StoredEntry row = *ours.row;
        row.entry = merge.entry;
        row.entry.id = ours.row->entry.id;
        if (row.entry != ours.row->entry) {
            // The later of the two rows' times, not the time of the merge, so the outcome does not
            // depend on when it runs.
            row.updated_at = std::max(ours.row->updated_at, theirs.row->updated_at);
            result_.report.updated.push_back(row);
            result_.report.updated_fields.push_back(merge.taken);
        }
        // Stamps or history can change while the row does not: that is written, but not reported
        // as an update.
        if (row != *ours.row || merge.sync != *ours.sync) {
            result_.plan.updates.push_back({row, merge.sync});
        }
        if (!merge.conflicts.empty()) {
            MergeConflict conflict;
            conflict.kept = row;
            conflict.dropped = row;
            conflict.dropped.entry = merge.dropped;
            conflict.dropped.entry.id = row.entry.id;
            conflict.dropped.updated_at = merge.first_winner == MergeSide::vault
                                              ? theirs.row->updated_at
                                              : ours.row->updated_at;
            conflict.kept_from = merge.first_winner;
            conflict.fields = merge.conflicts;
            conflict.in_history = true;
            result_.report.conflicts.push_back(std::move(conflict));
        }
    }

    void gone_from_other(const Item& ours) {
        const auto deleted = other_deleted_.find(ours.sync->uid);
        if (deleted == other_deleted_.end()) {
            return;  // added to the vault apart, or the other copy cannot tell: it stays
        }
        // Times are compared to the second, and a tie removes the entry. An entry whose stamps are
        // all empty gives an empty time, so any deletion record removes it.
        if (last_change(*ours.sync) > deleted->second) {
            result_.report.kept.push_back({*ours.row, MergeSide::other});
            return;
        }
        result_.plan.removals.push_back({*ours.row->entry.id, ours.row->created_at});
        result_.report.removed.push_back(*ours.row);
    }

    void not_in_vault(const Item& theirs) {
        const bool apart = apart_.contains(&theirs);
        const auto deleted = vault_deleted_.find(theirs.sync->uid);
        bool kept = false;
        // An entry set apart skips the deletion test, since the record under that uid may mean its
        // namesake. One kept against a deletion skips the duplicate test below.
        if (!apart && deleted != vault_deleted_.end()) {
            if (last_change(*theirs.sync) <= deleted->second) {
                return;  // removed here after its last change there
            }
            kept = true;
        } else if (!known_.insert(fields_of(theirs.row->entry)).second) {
            return;  // the same entry already, or twice in the other copy
        }
        SyncedRow insert{*theirs.row, *theirs.sync};
        // The id belongs to the other copy's file and could name a different row in the vault.
        insert.row.entry.id.reset();
        if (apart || vault_by_uid_.contains(insert.sync.uid)) {
            // Its identity names another entry here: it takes one of its own.
            insert.sync.uid = random_uid();
            insert.sync.derived = false;
        }
        result_.plan.inserts.push_back(insert);
        if (kept) {
            result_.report.kept.push_back({*theirs.row, MergeSide::vault});
        } else {
            result_.report.added.push_back(*theirs.row);
        }
    }

    void choose_key() {
        KeyOutcome& key = result_.report.key;
        key.vault_set_at = vault_.state.key_set_at;
        key.other_set_at = other_.state.key_set_at;
        // The same salt is taken as the same key, whatever the dates. With different salts, equal
        // or missing dates leave the vault's key, and plan.key stays as it was because there is
        // nothing to write.
        if (vault_.state.key_salt == other_.state.key_salt) {
            key.choice = KeyChoice::same;
        } else if (other_.state.key_set_at > vault_.state.key_set_at) {
            key.choice = KeyChoice::other;
            result_.plan.key = KeyChoice::other;
            result_.plan.key_set_at = other_.state.key_set_at;
        } else {
            key.choice = KeyChoice::vault;
        }
    }

    const SyncSide& vault_;
    const SyncSide& other_;
    std::string now_;
    std::vector<Item> vault_items_;
    std::vector<Item> other_items_;
    std::map<std::string, std::string> vault_deleted_;
    std::map<std::string, std::string> other_deleted_;
    std::map<std::string, const Item*> vault_by_uid_;
    std::map<std::string, const Item*> other_by_uid_;
    // Compared by address, so two items of the other copy that share a uid remain distinct.
    std::set<const Item*> matched_;
    std::set<const Item*> apart_;
    // The size must equal ENTRY_FIELDS.size(), or the arrays from fields_of() do not fit.
    std::set<std::array<std::string, 6>> known_;
    SyncMergeResult result_;
};

}  // namespace

SyncMergeResult plan_sync_merge(const SyncSide& vault, const SyncSide& other,
                                const std::string& now) {
    return SyncPlanner(vault, other, now).run();
}

}  // namespace quivane
