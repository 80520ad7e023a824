#pragma once

#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "stored_entry.hpp"

namespace quivane {

// Merging another copy of a vault into it, entry by entry. Nothing here reads a file: the rows
// of both copies and of their common ancestor, when one is known, come in, and what to write
// comes out, with an account of it for the user.

// Which copy a version comes from: the vault merged into, or the other file.
enum class MergeSide { vault, other };

// The six fields of an entry, in payload order.
enum class EntryField { service, login, password, url, expiration, note };

// The fields in which two entries differ, in payload order; ids are not fields.
std::vector<EntryField> differing_fields(const Entry& a, const Entry& b);

// An entry's identity in every copy of a vault: its id and the time its row was inserted.
// Ids alone do not do: two copies changed apart give the same new ids to different entries.
struct RowKey {
    std::int64_t id = 0;
    std::string created_at;

    auto operator<=>(const RowKey&) const = default;
};

// What a merge writes into the vault, in one change.
struct MergePlan {
    // Rows to add, with their own times. One with an id is an entry the vault removed and the
    // other copy changed: it comes back under that id when the vault has no row of it, so that
    // it stays the same entry in both copies; one without an id is given a new one.
    std::vector<StoredEntry> inserts;
    // Rows given another payload and updated_at, found by id and created_at.
    std::vector<StoredEntry> updates;
    std::vector<RowKey> removals;

    bool empty() const { return inserts.empty() && updates.empty() && removals.empty(); }
};

// Two versions of one entry that differ, where only one could stay.
struct MergeConflict {
    StoredEntry kept;     // the version the vault holds after the merge
    StoredEntry dropped;  // the other one: in the other file, and in the backup made before
    MergeSide kept_from = MergeSide::vault;
    std::vector<EntryField> fields;  // those that differ
    // The dropped values were kept in the entry's history in the vault (a merge on sync state);
    // otherwise they are only in the other file and in the backup made before the merge.
    bool in_history = false;
};

// Under which master password a merge leaves the vault, when the two copies are under
// different ones: the one set last (times UTC; empty when a copy cannot tell).
enum class KeyChoice { same, vault, other };
struct KeyOutcome {
    KeyChoice choice = KeyChoice::same;
    std::string vault_set_at;
    std::string other_set_at;

    bool operator==(const KeyOutcome&) const = default;
};

// An entry that one copy removed and the other changed since: kept, as changed.
struct KeptEntry {
    StoredEntry entry;
    MergeSide removed_in = MergeSide::vault;
};

struct MergeReport {
    bool with_ancestor = false;
    // Both copies' sync state guided the merge instead of an ancestor.
    bool with_sync_state = false;
    std::vector<StoredEntry> added;    // entries of the other file that the vault lacked
    std::vector<StoredEntry> updated;  // the vault's entries, as the merge leaves them
    // For each of `updated`, the fields that took the other file's value (empty when not told).
    std::vector<std::vector<EntryField>> updated_fields;
    KeyOutcome key;
    std::vector<KeptEntry> kept;
    std::vector<StoredEntry> removed;  // as the vault held them
    std::vector<MergeConflict> conflicts;
};

struct MergeResult {
    MergePlan plan;
    MergeReport report;
};

// Merges `other` into `vault`. With `ancestor` (a state both copies descend from, see
// descends_from), an entry is one entry in all three when its RowKey is the same; a row whose
// key the ancestor lacks was added apart, and is kept beside the other copy's rows unless all
// six fields of one of them are equal. A removal on one side of an entry unchanged on the
// other stays removed; a change on one side wins over an unchanged row; changed on both
// sides, the later updated_at wins and the two versions are listed; removed on one side and
// changed on the other, the changed entry is kept and listed. Without an ancestor nothing is
// removed, a RowKey found in both copies is one entry (the later updated_at wins when they
// differ), and an entry of the other copy that is the same login as one of the vault
// (same_entry.hpp) is not added again. Running it again on its own outcome and the same other
// copy plans nothing.
MergeResult plan_merge(const StoredRows* ancestor, const StoredRows& vault,
                       const StoredRows& other);

// The identities and times of a copy's rows, which the file stores unsealed: enough to judge
// whether a backup can be an ancestor before a key is derived to open it.
struct RowStamp {
    std::int64_t id = 0;
    std::string created_at;
    std::string updated_at;
};
struct RowStamps {
    std::vector<RowStamp> rows;  // ids ascending
    std::int64_t last_id = 0;
};
RowStamps stamps_of(const StoredRows& rows);

// Whether the copy `side` can have come from the state `backup` through changes of ours, so
// that every row of `backup` that `side` lacks was removed there. It does when:
// 1. `side` has given every id `backup` gave (its last id is not below): a row of `backup`
//    that it lacks is then one it had and removed, not one it never had;
// 2. each row of `side` whose id `backup` holds has the same created_at (the same entry) and
//    an updated_at not earlier than there (changes only move a row's time forward);
// 3. each row of `side` whose id `backup` lacks has an id above every id `backup` gave: it was
//    added after it.
// A backup of one copy made after the copies parted holds rows or versions that the other
// never had, and fails 1, 2 or 3 for it. Failing wrongly only costs the merge the removals it
// would have made, while passing wrongly would remove entries: so rule 3 also turns away an
// entry that a merge brought back under its former id, and the full test adds a fourth rule:
// 4. a row of `side` with the same key and updated_at as in `backup` holds the same entry.
bool stamps_descend_from(const RowStamps& side, const RowStamps& backup);
bool descends_from(const StoredRows& side, const StoredRows& backup);

// The vault changed between the reading that a merge was planned on and its write.
class MergeOutdatedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
inline constexpr const char* MERGE_OUTDATED =
    "Le coffre a été modifié par un autre programme pendant la fusion ; rien n'a été fusionné. "
    "Relance la commande.";

}  // namespace quivane
