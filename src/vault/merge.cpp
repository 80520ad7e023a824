/*
 * Plans the merge of two row sets, with or without a common ancestor, and judges whether one row
 * set can have come from another. plan_merge builds a Planner that indexes the sides by RowKey,
 * then walks the vault's rows and after them the other copy's, gathering writes and their account
 * in a single MergeResult. Indexes and field views point into the caller's rows, which must
 * neither move nor change meanwhile. descends_from tests ids and times first, and compares fields
 * once these agree.
 */
#include "merge.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

#include "same_entry.hpp"

namespace quivane {
namespace {

using Fields = std::array<std::string_view, 6>;

// The result views the entry's own strings without copying them, so it must not outlive the entry
// or a change to it.
Fields fields_of(const Entry& entry) {
    Fields fields;
    for (std::size_t i = 0; i < ENTRY_FIELDS.size(); ++i) {
        fields[i] = entry.*ENTRY_FIELDS[i].second;
    }
    return fields;
}

bool same_fields(const Entry& a, const Entry& b) {
    return fields_of(a) == fields_of(b);
}

// The row must have an id: the optional is dereferenced unchecked.
RowKey key_of(const StoredEntry& row) {
    return {*row.entry.id, row.created_at};
}

using Index = std::map<RowKey, const StoredEntry*>;

Index index_of(const StoredRows& rows) {
    Index index;
    for (const StoredEntry& row : rows.entries) {
        // emplace keeps the first row if a key comes twice; a later one cannot be reached through
        // the index.
        index.emplace(key_of(row), &row);
    }
    return index;
}

const StoredEntry* find(const Index& index, const RowKey& key) {
    const auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

class Planner {
  public:
    Planner(const StoredRows* ancestor, const StoredRows& vault, const StoredRows& other)
        : with_ancestor_(ancestor != nullptr),
          ancestor_(ancestor != nullptr ? index_of(*ancestor) : Index{}),
          vault_(index_of(vault)),
          other_(index_of(other)) {
        result_.report.with_ancestor = with_ancestor_;
        for (const StoredEntry& row : vault.entries) {
            known_fields_.insert(fields_of(row.entry));
            if (!with_ancestor_) {
                known_logins_.insert(same_entry_key(row.entry));
            }
        }
    }

    // The first pass settles the vault's rows, the second those of the other copy that the first
    // left open. The result is moved out at the end, so a planner serves a single run.
    MergeResult run(const StoredRows& vault, const StoredRows& other) {
        for (const StoredEntry& ours : vault.entries) {
            const RowKey key = key_of(ours);
            const StoredEntry* base = find(ancestor_, key);
            if (with_ancestor_ && base == nullptr) {
                // Added after the ancestor. Under the same id and time in the other copy, and
                // for the same service and login, it is one entry that both copies hold since
                // before they parted (the ancestor being the backup made just before it was
                // added): merged as one, the difference listed. Otherwise added apart: it stays.
                if (const StoredEntry* theirs = find(other_, key);
                    theirs != nullptr && one_entry_under_one_identity(ours.entry, theirs->entry)) {
                    in_both(ours, *theirs, nullptr);
                }
                continue;
            }
            // Without an ancestor, base is null here and a row the other copy lacks falls through
            // both branches, so nothing is removed.
            if (const StoredEntry* theirs = find(other_, key)) {
                in_both(ours, *theirs, base);
            } else if (base != nullptr) {
                gone_from_other(ours, *base);
            }
        }
        for (const StoredEntry& theirs : other.entries) {
            const RowKey key = key_of(theirs);
            const StoredEntry* base = find(ancestor_, key);
            if (base != nullptr) {
                if (find(vault_, key) == nullptr) {
                    gone_from_vault(theirs, *base);
                }
            } else if (const StoredEntry* ours = find(vault_, key); ours == nullptr) {
                added_in_other(theirs);
            } else if (with_ancestor_ && !one_entry_under_one_identity(ours->entry, theirs.entry)) {
                added_in_other(theirs);  // another entry added apart under the same id and time
            }
        }
        return std::move(result_);
    }

  private:
    void in_both(const StoredEntry& ours, const StoredEntry& theirs, const StoredEntry* base) {
        // Equal fields end the matter even when the times differ: no write is planned for
        // updated_at alone.
        if (same_fields(ours.entry, theirs.entry)) {
            return;
        }
        if (base != nullptr) {
            const bool ours_changed = !same_fields(ours.entry, base->entry);
            if (same_fields(theirs.entry, base->entry)) {
                return;
            }
            if (!ours_changed) {
                update(ours, theirs);
                return;
            }
        }
        // Changed on both sides, or no ancestor to tell which side changed: the later wins.
        MergeConflict conflict;
        conflict.fields = differing_fields(ours.entry, theirs.entry);
        // Strictly later: on equal times the vault's version stays. Once the other's version has
        // been written, a second run stops at the equality test above.
        if (theirs.updated_at > ours.updated_at) {
            conflict.kept = update(ours, theirs);
            conflict.dropped = ours;
            conflict.kept_from = MergeSide::other;
        } else {
            conflict.kept = ours;
            conflict.dropped = theirs;
            conflict.dropped.entry.id = ours.entry.id;
            conflict.kept_from = MergeSide::vault;
        }
        result_.report.conflicts.push_back(std::move(conflict));
    }

    // The vault's row takes the other's version. Its time never goes back, so that the row
    // still descends from the vault's earlier backups.
    StoredEntry update(const StoredEntry& ours, const StoredEntry& theirs) {
        StoredEntry row = theirs;
        row.entry.id = ours.entry.id;
        row.created_at = ours.created_at;
        // Theirs at 09:00 over ours at 12:00, with ours unchanged since the ancestor, gives a row
        // with their fields and the time 12:00.
        row.updated_at = std::max(ours.updated_at, theirs.updated_at);
        result_.plan.updates.push_back(row);
        result_.report.updated.push_back(row);
        return row;
    }

    void gone_from_other(const StoredEntry& ours, const StoredEntry& base) {
        // Unchanged since the ancestor, the row follows the other copy's removal. Changed, it
        // needs no write, as the vault still holds it, and is only reported.
        if (same_fields(ours.entry, base.entry)) {
            result_.plan.removals.push_back(key_of(ours));
            result_.report.removed.push_back(ours);
        } else {
            result_.report.kept.push_back({ours, MergeSide::other});
        }
    }

    void gone_from_vault(const StoredEntry& theirs, const StoredEntry& base) {
        // An unchanged row is already absent from the vault, so nothing is planned; a changed one
        // is inserted with its id kept.
        if (!same_fields(theirs.entry, base.entry)) {
            result_.plan.inserts.push_back(theirs);
            result_.report.kept.push_back({theirs, MergeSide::vault});
        }
    }

    void added_in_other(const StoredEntry& theirs) {
        // insert both tests and records: `.second` is false when an equal value was there. With an
        // ancestor, two new rows of the other copy with the same six fields thus give one insert
        // at most, the second being found known.
        const bool known = with_ancestor_
                               ? !known_fields_.insert(fields_of(theirs.entry)).second
                               : !known_logins_.insert(same_entry_key(theirs.entry)).second;
        if (known) {
            return;
        }
        StoredEntry row = theirs;
        // The vault may have given this id to another entry, so the planned row carries none; the
        // report keeps the row as the other file has it.
        row.entry.id.reset();
        result_.plan.inserts.push_back(row);
        result_.report.added.push_back(theirs);
    }

    bool with_ancestor_;
    Index ancestor_;
    Index vault_;
    Index other_;
    // What the vault holds, and what this merge adds to it, for telling doubles apart; the
    // views point into the rows given, which outlive the planner.
    std::set<Fields> known_fields_;
    // Without an ancestor, the same login is the same entry (same_entry.hpp).
    std::set<SameEntryKey> known_logins_;
    MergeResult result_;
};

}  // namespace

std::vector<EntryField> differing_fields(const Entry& a, const Entry& b) {
    const Fields first = fields_of(a);
    const Fields second = fields_of(b);
    std::vector<EntryField> fields;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] != second[i]) {
            // The position doubles as the enum value, so ENTRY_FIELDS and EntryField must keep the
            // same order: index 2 is password.
            fields.push_back(static_cast<EntryField>(i));
        }
    }
    return fields;
}

MergeResult plan_merge(const StoredRows* ancestor, const StoredRows& vault,
                       const StoredRows& other) {
    return Planner(ancestor, vault, other).run(vault, other);
}

RowStamps stamps_of(const StoredRows& rows) {
    RowStamps stamps;
    stamps.last_id = rows.last_id;
    stamps.rows.reserve(rows.entries.size());
    for (const StoredEntry& row : rows.entries) {
        stamps.rows.push_back({row.entry.id.value_or(0), row.created_at, row.updated_at});
    }
    return stamps;
}

bool stamps_descend_from(const RowStamps& side, const RowStamps& backup) {
    if (side.last_id < backup.last_id) {
        return false;
    }
    // Both in ascending id order: one pass over each.
    auto at = backup.rows.begin();
    for (const RowStamp& row : side.rows) {
        // Backup rows stepped over here are missing from the side, which counts as a removal and
        // is allowed. On a match `at` stays put until a higher id moves it on.
        while (at != backup.rows.end() && at->id < row.id) {
            ++at;
        }
        if (at != backup.rows.end() && at->id == row.id) {
            // Times are compared as text, so their format must sort in time order.
            if (row.created_at != at->created_at || row.updated_at < at->updated_at) {
                return false;
            }
        } else if (row.id <= backup.last_id) {
            // With rows 1 and 3 in a backup whose last id is 4, a side row 4 fails here, since the
            // backup had already given that id, while a row 5 passes as a later addition.
            return false;
        }
    }
    return true;
}

bool descends_from(const StoredRows& side, const StoredRows& backup) {
    if (!stamps_descend_from(stamps_of(side), stamps_of(backup))) {
        return false;
    }
    const Index earlier = index_of(backup);
    return std::all_of(side.entries.begin(), side.entries.end(), [&](const StoredEntry& row) {
        const StoredEntry* before = find(earlier, key_of(row));
        // A row passes when the backup lacks its key or has another time for it; at equal times,
        // differing fields show two versions changed apart.
        return before == nullptr || before->updated_at != row.updated_at ||
               same_fields(before->entry, row.entry);
    });
}

}  // namespace quivane
