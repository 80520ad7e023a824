// The merge of two copies of a vault as a plan, over rows given in memory: one entry in every
// case, in each of the states the two copies and their ancestor can leave it in.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vault/merge.hpp"

namespace quivane {
namespace {

// Times are ISO 8601 text of one fixed width, so comparing them as strings orders them in time.
constexpr const char* CREATED = "2026-12-01T09:00:00";

// One version of the entry "Courriel": its id, times and password tell versions apart.
struct Version {
    std::int64_t id = 1;
    std::string created_at = CREATED;
    std::string updated_at = CREATED;
    std::string password = "v1";
};

// The fields other than the password are the same in each version, so two rows built here differ
// in content exactly when their passwords do. The id is always set, which the code that applies a
// plan relies on when it dereferences it.
StoredEntry row_of(const Version& version) {
    return {Entry{.service = "Courriel",
                  .login = "moi",
                  .password = version.password,
                  .url = "",
                  .expiration = "",
                  .note = "",
                  .id = version.id},
            version.created_at, version.updated_at};
}

StoredRows rows_of(const std::vector<Version>& versions) {
    StoredRows rows;
    for (const Version& version : versions) {
        rows.entries.push_back(row_of(version));
        // Takes the highest id present as the last one given. A test about ids that were given and
        // then removed must raise last_id itself.
        rows.last_id = std::max(rows.last_id, version.id);
    }
    return rows;
}

// Turns "this copy lacks the entry" into an empty list, and so into a copy without rows.
std::vector<Version> maybe(const std::optional<Version>& version) {
    return version ? std::vector<Version>{*version} : std::vector<Version>{};
}

// The vault's rows once a plan is applied, as the vault applies it.
std::vector<StoredEntry> applied(std::vector<StoredEntry> rows, const MergePlan& plan) {
    // A row is known by id and creation time together. The id alone is not enough, since two
    // copies can give the same number to different entries.
    const auto key_is = [](const StoredEntry& row, const RowKey& key) {
        return *row.entry.id == key.id && row.created_at == key.created_at;
    };
    // Removals come first because they free ids for the inserts. In the case "one id, another
    // creation time in the other", v1 leaves id 1 and w then takes it; the other way round, w
    // would be given a new id.
    for (const RowKey& key : plan.removals) {
        std::erase_if(rows, [&](const StoredEntry& row) { return key_is(row, key); });
    }
    for (const StoredEntry& update : plan.updates) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const StoredEntry& row) {
            return key_is(row, {*update.entry.id, update.created_at});
        });
        EXPECT_NE(it, rows.end()) << "an update of a row the vault lacks";
        // The check above reports a missing row but does not stop the function, as ASSERT macros
        // cannot be used where a value is returned. Without this test the end iterator would be
        // written through.
        if (it != rows.end()) {
            *it = update;
        }
    }
    // Above the ids used by the cases, so the first new id, 101, meets no existing row.
    std::int64_t last = 100;
    // Taken by copy, since the id may be filled in before the row is stored.
    for (StoredEntry insert : plan.inserts) {
        // Looks at the rows as they stand now, earlier inserts included. The test for an id comes
        // before the dereference, as an insert may have none.
        const bool taken = std::any_of(rows.begin(), rows.end(), [&](const StoredEntry& row) {
            return insert.entry.id && *row.entry.id == *insert.entry.id;
        });
        // An insert keeps the id it brings if that is free, which is how an entry removed here
        // comes back as itself. Otherwise it gets the next new one.
        if (!insert.entry.id || taken) {
            insert.entry.id = ++last;
        }
        rows.push_back(insert);
    }
    return rows;
}

std::vector<std::string> passwords(const std::vector<StoredEntry>& rows) {
    std::vector<std::string> out;
    for (const StoredEntry& row : rows) {
        out.push_back(row.entry.password);
    }
    // Sorting makes the result independent of where rows were inserted, so the expected lists must
    // be written in sorted order as well.
    std::sort(out.begin(), out.end());
    return out;
}

// Gathers the sizes of the report's lists so that one comparison covers all five and a failure
// prints them together.
struct Counts {
    std::size_t added, updated, kept, removed, conflicts;
    bool operator==(const Counts&) const = default;
};

// The values are matched to the members by position, so this order must follow the declaration in
// Counts.
Counts counts_of(const MergeReport& report) {
    return {report.added.size(), report.updated.size(), report.kept.size(), report.removed.size(),
            report.conflicts.size()};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Counts.
void PrintTo(const Counts& c, std::ostream* out) {
    *out << "{added " << c.added << ", updated " << c.updated << ", kept " << c.kept << ", removed "
         << c.removed << ", conflicts " << c.conflicts << "}";
}

struct Case {
    std::string name;
    // Kept apart from the optional below, because an ancestor that lacks the entry is not the same
    // as having no ancestor. The first proves that the entry was added since; the second proves
    // nothing about additions or removals.
    bool with_ancestor;
    std::optional<Version> ancestor, vault, other;
    std::vector<std::string> after;  // the passwords of the vault's rows after the merge
    Counts counts;
};

// Id and creation time default to those of the one shared entry. Passing both makes a row that was
// added separately.
Version at(std::string password, std::string updated, std::int64_t id = 1,
           std::string created = CREATED) {
    return {id, std::move(created), std::move(updated), std::move(password)};
}

const std::string T0 = CREATED;
// T0 < T1 < T2 holds as text too, so a case picks the later side simply by its choice of
// constants.
const std::string T1 = "2026-12-02T10:00:00";
const std::string T2 = "2026-12-03T11:00:00";

TEST(MergePlanTest, EachStateOfOneEntry) {
    // The five numbers are added, updated, kept, removed and conflicts, and {} means that nothing
    // is reported. A conflict won by the vault gives {0, 0, 0, 0, 1}; one won by the other copy
    // also rewrites the vault's row and gives {0, 1, 0, 0, 1}. "Kept" stands for an entry removed
    // on one side but changed on the other: the change wins.
    const std::vector<Case> cases = {
        {"unchanged everywhere", true, at("v1", T0), at("v1", T0), at("v1", T0), {"v1"}, {}},
        {"changed in the other only",
         true,
         at("v1", T0),
         at("v1", T0),
         at("v2", T1),
         {"v2"},
         {0, 1, 0, 0, 0}},
        // Only a re-save without change made the vault's time the later one.
        {"a change wins over an unchanged row whatever the times",
         true,
         at("v1", T0),
         at("v1", T2),
         at("v2", T1),
         {"v2"},
         {0, 1, 0, 0, 0}},
        {"changed in the vault only", true, at("v1", T0), at("v2", T1), at("v1", T0), {"v2"}, {}},
        {"the same change on both sides",
         true,
         at("v1", T0),
         at("v2", T1),
         at("v2", T2),
         {"v2"},
         {}},
        {"changed on both sides, the vault's later",
         true,
         at("v1", T0),
         at("v2", T2),
         at("v3", T1),
         {"v2"},
         {0, 0, 0, 0, 1}},
        {"changed on both sides, the other's later",
         true,
         at("v1", T0),
         at("v2", T1),
         at("v3", T2),
         {"v3"},
         {0, 1, 0, 0, 1}},
        {"removed in the other, unchanged in the vault",
         true,
         at("v1", T0),
         at("v1", T0),
         std::nullopt,
         {},
         {0, 0, 0, 1, 0}},
        {"removed in the other, changed in the vault",
         true,
         at("v1", T0),
         at("v2", T1),
         std::nullopt,
         {"v2"},
         {0, 0, 1, 0, 0}},
        {"removed in the vault, unchanged in the other",
         true,
         at("v1", T0),
         std::nullopt,
         at("v1", T0),
         {},
         {}},
        {"removed in the vault, changed in the other",
         true,
         at("v1", T0),
         std::nullopt,
         at("v2", T1),
         {"v2"},
         {0, 0, 1, 0, 0}},
        {"removed on both sides", true, at("v1", T0), std::nullopt, std::nullopt, {}, {}},
        {"added in the other",
         true,
         std::nullopt,
         std::nullopt,
         at("n", T1),
         {"n"},
         {1, 0, 0, 0, 0}},
        {"added apart under one id",
         true,
         std::nullopt,
         at("x", T1, 6, T1),
         at("y", T2, 6, T2),
         {"x", "y"},
         {1, 0, 0, 0, 0}},
        {"added apart under one id, all six fields equal",
         true,
         std::nullopt,
         at("x", T1, 6, T1),
         at("x", T2, 6, T2),
         {"x"},
         {}},
        // The ancestor is the backup made before the change that added the entry: both copies
        // hold it under one id and creation time, the other changed it since.
        {"the other's edit of an entry added just after the ancestor",
         true,
         std::nullopt,
         at("x", T1, 6, T1),
         at("x modifiée", T2, 6, T1),
         {"x modifiée"},
         {0, 1, 0, 0, 1}},
        // The other copy's row 1 is another entry: the ancestor's was removed there.
        {"one id, another creation time in the other",
         true,
         at("v1", T0),
         at("v1", T0),
         at("w", T1, 1, T1),
         {"w"},
         {1, 0, 0, 1, 0}},
        {"no ancestor: equal", false, std::nullopt, at("v1", T0), at("v1", T0), {"v1"}, {}},
        {"no ancestor: the other's later",
         false,
         std::nullopt,
         at("v1", T1),
         at("v2", T2),
         {"v2"},
         {0, 1, 0, 0, 1}},
        {"no ancestor: the vault's later",
         false,
         std::nullopt,
         at("v1", T2),
         at("v2", T1),
         {"v1"},
         {0, 0, 0, 0, 1}},
        {"no ancestor: nothing removed",
         false,
         std::nullopt,
         at("v1", T0),
         std::nullopt,
         {"v1"},
         {}},
        {"no ancestor: only in the other",
         false,
         std::nullopt,
         std::nullopt,
         at("v1", T0),
         {"v1"},
         {1, 0, 0, 0, 0}},
        {"no ancestor: another id, other password",
         false,
         std::nullopt,
         at("x", T1, 6, T1),
         at("y", T2, 7, T2),
         {"x", "y"},
         {1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StoredRows ancestor = rows_of(maybe(c.ancestor));
        const StoredRows vault = rows_of(maybe(c.vault));
        const StoredRows other = rows_of(maybe(c.other));
        // A null ancestor selects the merge without one; the empty rows built above are then not
        // used.
        const MergeResult result = plan_merge(c.with_ancestor ? &ancestor : nullptr, vault, other);
        // The rows are passed by value, so the vault stays as it was for the second application
        // below.
        EXPECT_EQ(passwords(applied(vault.entries, result.plan)), c.after);
        EXPECT_EQ(counts_of(result.report), c.counts);
        EXPECT_EQ(result.report.with_ancestor, c.with_ancestor);

        // Merging the same other copy into the outcome changes nothing more.
        StoredRows merged;
        merged.entries = applied(vault.entries, result.plan);
        // Only the plan must be empty, as the report may name the same conflict again. The case
        // "added apart under one id" is the demanding one: y now has id 101 in the vault but still
        // 6 in the other copy, so it must be recognised by something other than its id.
        EXPECT_TRUE(plan_merge(c.with_ancestor ? &ancestor : nullptr, merged, other).plan.empty());
    }
}

// The two rows share service, login and password but have different ids, creation times and notes.
// Without an ancestor they count as one entry, and the empty plan means that the vault's note
// stays.
TEST(MergePlanTest, WithoutAncestorTheSameLoginIsNotDoubled) {
    StoredRows vault = rows_of({at("p", T1, 3, T1)});
    vault.entries[0].entry.note = "mienne";
    StoredRows other = rows_of({at("p", T2, 9, T2)});
    other.entries[0].entry.note = "la sienne";
    EXPECT_TRUE(plan_merge(nullptr, vault, other).plan.empty());
    // With an ancestor it is an entry of its own, since a field differs.
    const StoredRows ancestor;
    // The ancestor is empty but present, so both rows are additions made since and the other
    // copy's is inserted.
    EXPECT_EQ(plan_merge(&ancestor, vault, other).plan.inserts.size(), 1U);
}

TEST(MergePlanTest, RowsKeepTheirIdentityAndTimes) {
    // Four ids, four situations: 1 is re-saved in the vault and changed in the other, 2 is removed
    // in the vault and changed in the other, 3 is untouched, and 4 was given separately by each
    // copy.
    const StoredRows ancestor = rows_of({at("v1", T0, 1), at("v1", T0, 2), at("v1", T0, 3)});
    const StoredRows vault = rows_of({at("v1", T2, 1), at("v1", T0, 3), at("x", T1, 4, T1)});
    const StoredRows other =
        rows_of({at("v2", T1, 1), at("v3", T1, 2), at("v1", T0, 3), at("y", T2, 4, T2)});
    const MergeResult result = plan_merge(&ancestor, vault, other);

    // Stops the test on a wrong size, since the lines after it index into the list.
    ASSERT_EQ(result.plan.updates.size(), 1U);
    const StoredEntry& update = result.plan.updates[0];
    EXPECT_EQ(update.entry.id, 1);
    EXPECT_EQ(update.created_at, CREATED);
    EXPECT_EQ(update.entry.password, "v2");
    // The content comes from the other copy, saved at T1, while the time is the later of the two,
    // the vault's T2.
    EXPECT_EQ(update.updated_at, T2) << "a row's time never goes back";

    ASSERT_EQ(result.plan.inserts.size(), 2U);
    // Brought back as the same entry: the removal in the vault met a change in the other.
    EXPECT_EQ(result.plan.inserts[0].entry.id, 2);
    EXPECT_EQ(result.plan.inserts[0].created_at, CREATED);
    EXPECT_EQ(result.plan.inserts[0].updated_at, T1);
    // Added apart under an id the vault gave to another entry: a new one.
    EXPECT_FALSE(result.plan.inserts[1].entry.id.has_value());
    // The new entry loses its id but not its creation time, which with the id is what identifies a
    // row.
    EXPECT_EQ(result.plan.inserts[1].created_at, T2);
    EXPECT_EQ(result.plan.inserts[1].updated_at, T2);
    EXPECT_EQ(result.report.kept.at(0).removed_in, MergeSide::vault);
}

TEST(MergePlanTest, ConflictsNameTheFieldsThatDiffer) {
    const StoredRows ancestor = rows_of({at("v1", T0)});
    StoredRows vault = rows_of({at("v2", T1)});
    // The vault changed both password and note, the other copy only the password.
    vault.entries[0].entry.note = "note d'ici";
    const StoredRows other = rows_of({at("v3", T2)});
    const MergeResult result = plan_merge(&ancestor, vault, other);
    ASSERT_EQ(result.report.conflicts.size(), 1U);
    const MergeConflict& conflict = result.report.conflicts[0];
    // Lists the fields in which the two versions differ from each other, in the order of the
    // entry's fields, since the vectors are compared element by element.
    EXPECT_EQ(conflict.fields, (std::vector<EntryField>{EntryField::password, EntryField::note}));
    EXPECT_EQ(conflict.kept_from, MergeSide::other);
    EXPECT_EQ(conflict.kept.entry.password, "v3");
    EXPECT_EQ(conflict.dropped.entry.password, "v2");
    // The later row wins whole, not field by field: the note written in the vault goes with the
    // dropped version, although the other copy never touched that field.
    EXPECT_EQ(conflict.dropped.entry.note, "note d'ici");
}

struct DescentCase {
    std::string name;
    std::vector<Version> side;
    // The last id given, which can be higher than that of any row still present.
    std::int64_t side_last;
    bool descends;
};

TEST(MergePlanTest, WhatDescendsFromABackup) {
    // The backup: rows 1 and 2, and id 3 given and removed since.
    StoredRows backup = rows_of({at("a", T0, 1), at("b", T1, 2)});
    // Raises the counter above the highest remaining row, 2, to record that id 3 was used and is
    // gone.
    backup.last_id = 3;
    // Later changes, removals and rows with ids above 3 are compatible with descent. It is ruled
    // out by a counter below the backup's, a shared id with another creation time, a row older
    // than its backup version, or equal times with different content. A row under id 3 rules it
    // out too, since the backup had already given that id and removed its row.
    const std::vector<DescentCase> cases = {
        {"the same state", {at("a", T0, 1), at("b", T1, 2)}, 3, true},
        {"a row changed later", {at("a2", T2, 1), at("b", T1, 2)}, 3, true},
        {"a row removed", {at("b", T1, 2)}, 3, true},
        {"a row added after", {at("a", T0, 1), at("b", T1, 2), at("n", T2, 4, T2)}, 4, true},
        {"ids given before the backup missing", {at("a", T0, 1)}, 2, false},
        {"a row older than in the backup", {at("a", T0, 1), at("b", T0, 2)}, 3, false},
        {"the same id, another entry", {at("a", T0, 1), at("z", T2, 2, T2)}, 3, false},
        {"a row under an id the backup gave",
         {at("a", T0, 1), at("b", T1, 2), at("c", T2, 3, T2)},
         4,
         false},
        {"the same time, another content", {at("a", T0, 1), at("b-autre", T1, 2)}, 3, false},
    };
    for (const DescentCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoredRows side = rows_of(c.side);
        // Replaces the value computed from the rows: in "a row removed" they would give 2, while
        // the copy has given 3.
        side.last_id = c.side_last;
        // The order of arguments matters: the possible descendant comes first, the backup second.
        EXPECT_EQ(descends_from(side, backup), c.descends);
    }
}

}  // namespace
}  // namespace quivane
