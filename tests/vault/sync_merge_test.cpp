// The merge of two copies on their sync state, as a plan over rows given in memory: identities,
// deletion records, field times and the master password's time, without any backup.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "vault/sync_merge.hpp"

namespace quivane {
namespace {

// Times are fixed-width text with the largest unit first, so comparing the strings compares the
// times. T1 to T4 are one day apart and NOW comes after them all.
const std::string CREATED = "2026-12-01T09:00:00";
const std::string T1 = "2026-12-01T08:00:00Z";
const std::string T2 = "2026-12-02T08:00:00Z";
const std::string T3 = "2026-12-03T08:00:00Z";
const std::string T4 = "2026-12-04T08:00:00Z";
const std::string NOW = "2026-12-05T08:00:00Z";

// One entry of a copy: its row, its identity and when its password and note were set (the
// other fields were set at T1 and never changed).
struct Item {
    std::int64_t id = 1;
    std::string uid = "u1";
    std::string service = "Courriel";
    std::string password = "p1";
    std::string note = "n1";
    // In the cases below, an edit moves the first time and keeps the second: {T2, T1} is a field
    // set at T1 and changed at T2. Two copies that both moved the first time away from the same
    // second time are in conflict.
    FieldStamp password_at{T1, T1};
    FieldStamp note_at{T1, T1};
    // When true, build() leaves the stamps of all fields empty and ignores password_at and
    // note_at; updated_at is then the only time that tells two versions apart.
    bool derived = false;
    std::string updated_at = CREATED;
};

// One copy as a case describes it. The order of the members matters: the cases fill them by
// position, so a case that sets the salt must first give the deletions, even as {}.
struct Side {
    std::vector<Item> items;
    std::vector<Deletion> deletions;
    std::string salt = "sel-1";
    std::string key_set_at = T1;
    bool present = true;
};

// A copy in the form the merge reads. Rows and sync state are joined by entry id, so code that
// adds or removes a row must do the same to state.entries.
struct Built {
    StoredRows rows;
    SyncState state;
};

// Turns a described copy into rows and sync state. The login is the same for every item, and the
// url and expiration are empty, so entries differ only by what Item holds.
Built build(const Side& side) {
    Built built;
    built.state.present = side.present;
    built.state.deletions = side.deletions;
    built.state.key_salt = side.salt;
    built.state.key_set_at = side.key_set_at;
    for (const Item& item : side.items) {
        Entry entry{.service = item.service,
                    .login = "moi",
                    .password = item.password,
                    .url = "",
                    .expiration = "",
                    .note = item.note,
                    .id = item.id};
        built.rows.entries.push_back({entry, CREATED, item.updated_at});
        // Keeps the highest id in use, from which applied() numbers the inserted rows.
        built.rows.last_id = std::max(built.rows.last_id, item.id);
        EntrySync sync;
        // Pads the identity with zeros to 32 characters: "u1" gets 30 of them. The deletion
        // records in the cases are padded by hand to the same length, or they would match no
        // entry. A uid must not be longer than 32, since the subtraction is unsigned.
        sync.uid = std::string(32 - item.uid.size(), '0') + item.uid;
        sync.derived = item.derived;
        const FieldStamp unknown{};
        sync.fields.fill(item.derived ? unknown : FieldStamp{T1, T1});
        if (!item.derived) {
            // The stamps follow the order of the fields in Entry, counted from 0: service, login,
            // password, url, expiration, note. Index 2 is therefore the password and 5 the note.
            sync.fields[2] = item.password_at;
            sync.fields[5] = item.note_at;
        }
        built.state.entries.emplace(item.id, sync);
    }
    return built;
}

// The vault once the plan is written, as the vault writes it.
Built applied(Built vault, const SyncMergePlan& plan, const Built& other) {
    // The vault was passed by value, so the caller's copy stays as it was before the merge.
    auto& entries = vault.rows.entries;
    // A removed row takes its sync state with it, which keeps the two halves of Built in step.
    for (const RowKey& key : plan.removals) {
        std::erase_if(entries, [&](const StoredEntry& row) { return *row.entry.id == key.id; });
        vault.state.entries.erase(key.id);
    }
    for (const SyncedRow& update : plan.updates) {
        // The creation time must match as well as the id, because two copies can give the same id
        // to different entries.
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const StoredEntry& row) {
            return row.entry.id == update.row.entry.id && row.created_at == update.row.created_at;
        });
        EXPECT_NE(it, entries.end()) << "an update of a row the vault lacks";
        // EXPECT_NE records the failure and goes on, so the end iterator must still be kept from
        // being written through.
        if (it != entries.end()) {
            *it = update.row;
            vault.state.entries[*update.row.entry.id] = update.sync;
        }
    }
    // Taken by value because the id is set here. In the first case both copies hold an entry with
    // id 2: the other's Forum arrives without an id and becomes 3, next to the vault's Banque.
    for (SyncedRow insert : plan.inserts) {
        EXPECT_FALSE(insert.row.entry.id) << "an insert keeps the other copy's id";
        insert.row.entry.id = ++vault.rows.last_id;
        entries.push_back(insert.row);
        vault.state.entries[*insert.row.entry.id] = insert.sync;
    }
    // The records are kept so that a second merge starts from a vault that already knows these
    // deletions.
    vault.state.deletions.insert(vault.state.deletions.end(), plan.deletions.begin(),
                                 plan.deletions.end());
    // For the two other choices the vault's salt and key time stay as they are.
    if (plan.key == KeyChoice::other) {
        vault.state.key_salt = other.state.key_salt;
        vault.state.key_set_at = plan.key_set_at;
    }
    return vault;
}

// "service:password:note" of every entry, sorted; then the history's passwords and notes.
std::vector<std::string> contents(const Built& side) {
    std::vector<std::string> out;
    for (const StoredEntry& row : side.rows.entries) {
        std::string text = row.entry.service + ":" + row.entry.password + ":" + row.entry.note;
        // The lookup throws for a row without sync state, so a plan that leaves the two halves out
        // of step fails here. Versions keep their stored order, as in "Courriel:p2:n3 [p2:n1]":
        // the present values first, then the earlier ones.
        for (const EntryVersion& version : side.state.entries.at(*row.entry.id).history) {
            text += " [" + version.entry.password + ":" + version.entry.note + "]";
        }
        out.push_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A case that stops after the expected contents also asserts that there is no conflict and that
// both copies have the same key.
struct Case {
    const char* name;
    Side vault;
    Side other;
    std::vector<std::string> expected;  // contents() of the merged vault
    std::size_t conflicts = 0;
    KeyChoice key = KeyChoice::same;
};

// Works on its own copy of the item, so BASE can be the start of both sides of a case. Identity,
// id and service stay, which makes the result another version of the same entry.
Item changed(Item item, const std::string& password, const FieldStamp& password_at,
             const std::string& note, const FieldStamp& note_at) {
    item.password = password;
    item.password_at = password_at;
    item.note = note;
    item.note_at = note_at;
    return item;
}

// An entry apart from BASE, with the default password, note and times. Two calls with the same id
// but different uids stand for entries added separately in each copy.
Item other_entry(std::int64_t id, const std::string& uid, const std::string& service) {
    Item item;
    item.id = id;
    item.uid = uid;
    item.service = service;
    return item;
}

// An entry whose field times are unknown. The uid depends on the id alone, so Banque and Forum,
// both with id 2, share "d2" and are still expected to stay two entries: an equal derived identity
// is not enough to merge them.
Item legacy(std::int64_t id, const std::string& service, const std::string& password,
            const std::string& updated_at) {
    Item item;
    item.id = id;
    item.uid = "d" + std::to_string(id);  // the identity both copies derive from id and time
    item.service = service;
    item.password = password;
    item.derived = true;
    item.updated_at = updated_at;
    return item;
}

// The defaults of Item: id 1, Courriel, p1, n1. It must stay below CREATED and T1, which it
// copies, because globals of one source file are initialised in the order they are written.
const Item BASE;

// Each case gives a name, the vault, the other copy and the expected contents, then the conflicts
// and the key choice where they are not the defaults. When each side changed one field, the vault
// holds p2 set at T2 and the other n3 set at T3: the merge takes both, and the vault's earlier
// state p2:n1 goes to history. No conflict is counted, since no field was changed twice.
std::vector<Case> cases() {
    return {
        {"same-second adds keep both entries",
         {{BASE, other_entry(2, "a2", "Banque")}},
         {{BASE, other_entry(2, "b2", "Forum")}},
         {"Banque:p1:n1", "Courriel:p1:n1", "Forum:p1:n1"}},
        {"same-second adds of an older program keep both entries",
         {{legacy(2, "Banque", "b", CREATED)}, {}, "sel-1", T1, false},
         {{legacy(2, "Forum", "f", CREATED)}, {}, "sel-1", T1, false},
         {"Banque:b:n1", "Forum:f:n1"}},
        {"a deletion record removes the entry, no backup needed",
         {{BASE, other_entry(2, "x", "Banque")}},
         {{BASE}, {{std::string(31, '0') + "x", T2}}},
         {"Courriel:p1:n1"}},
        {"an entry deleted in the vault does not come back",
         {{BASE}, {{std::string(31, '0') + "x", T2}}},
         {{BASE, other_entry(2, "x", "Banque")}},
         {"Courriel:p1:n1"}},
        {"an entry changed after the other copy deleted it is kept",
         {{changed(BASE, "p2", {T3, T1}, "n1", {T1, T1})}},
         {{}, {{std::string(30, '0') + "u1", T2}}},
         {"Courriel:p2:n1"}},
        {"one field changed on each side takes both",
         {{changed(BASE, "p2", {T2, T1}, "n1", {T1, T1})}},
         {{changed(BASE, "p1", {T1, T1}, "n3", {T3, T1})}},
         {"Courriel:p2:n3 [p2:n1]"}},
        {"both sides on one field: the later wins, the other goes to history",
         {{changed(BASE, "p2", {T2, T1}, "n1", {T1, T1})}},
         {{changed(BASE, "p3", {T3, T1}, "n1", {T1, T1})}},
         {"Courriel:p3:n1 [p2:n1]"},
         1},
        {"both sides on one field, the vault's later: the other's value goes to history",
         {{changed(BASE, "p4", {T4, T1}, "n1", {T1, T1})}},
         {{changed(BASE, "p3", {T3, T1}, "n1", {T1, T1})}},
         {"Courriel:p4:n1 [p3:n1]"},
         1},
        {"an add-and-remove on one side leaves nothing",
         {{BASE}},
         {{BASE}, {{std::string(31, '0') + "z", T3}}},
         {"Courriel:p1:n1"}},
        {"an old file without sync state: the later row wins, the other is in history",
         {{legacy(1, "Courriel", "neuf", "2026-12-03T08:00:00")}},
         {{legacy(1, "Courriel", "vieux", "2026-12-02T08:00:00")}, {}, "sel-1", "", false},
         {"Courriel:neuf:n1 [vieux:n1]"},
         1},
        {"an old file's newer row wins over an upgraded copy's",
         {{legacy(1, "Courriel", "vieux", "2026-12-02T08:00:00")}},
         {{legacy(1, "Courriel", "neuf", "2026-12-03T08:00:00")}, {}, "sel-1", "", false},
         {"Courriel:neuf:n1 [vieux:n1]"},
         1},
        {"the other copy's edit of an entry added just before the copies parted: one entry",
         {{BASE, changed(other_entry(2, "e", "Banque"), "p1", {T2, T2}, "n1", {T2, T2})}},
         {{BASE, changed(other_entry(2, "e", "Banque"), "p9", {T3, T2}, "n1", {T2, T2})}},
         {"Banque:p9:n1 [p1:n1]", "Courriel:p1:n1"}},
        // Equal times on both sides: the vault's value stays, whichever copy is which.
        {"a tie of unknown field times and equal updated_at: the vault's value stays",
         {{legacy(1, "Courriel", "ici", "2026-12-03T08:00:00")}},
         {{legacy(1, "Courriel", "la-bas", "2026-12-03T08:00:00")}},
         {"Courriel:ici:n1 [la-bas:n1]"},
         1},
        {"the same tie the other way round",
         {{legacy(1, "Courriel", "la-bas", "2026-12-03T08:00:00")}},
         {{legacy(1, "Courriel", "ici", "2026-12-03T08:00:00")}},
         {"Courriel:la-bas:n1 [ici:n1]"},
         1},
        // In Paris the clock went back from 03:00 to 02:00 on 2026-10-25: the vault's change at
        // 02:30 before it (00:30 UTC) is older than the other's at 02:15 after it (01:15 UTC).
        {"later is judged in UTC across the autumn clock change",
         {{changed(BASE, "a-02h30-CEST", {"2026-10-25T00:30:00Z#00000001", T1}, "n1", {T1, T1})}},
         {{changed(BASE, "b-02h15-CET", {"2026-10-25T01:15:00Z#00000002", T1}, "n1", {T1, T1})}},
         {"Courriel:b-02h15-CET:n1 [a-02h30-CEST:n1]"},
         1},
        {"master password changed in the other copy later: its key wins",
         {{BASE}, {}, "sel-1", T1},
         {{BASE}, {}, "sel-2", T3},
         {"Courriel:p1:n1"},
         0,
         KeyChoice::other},
        {"master password changed in the vault later: the vault's key stays",
         {{BASE}, {}, "sel-2", T3},
         {{BASE}, {}, "sel-1", T1},
         {"Courriel:p1:n1"},
         0,
         KeyChoice::vault},
        {"another key of unknown date never wins over a dated one",
         {{BASE}, {}, "sel-2", T2},
         {{BASE}, {}, "sel-1", "", false},
         {"Courriel:p1:n1"},
         0,
         KeyChoice::vault},
    };
}

TEST(SyncMergeTest, EveryChangeOfBothCopiesIsInTheVaultOrItsHistory) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Built vault = build(c.vault);
        const Built other = build(c.other);
        const SyncMergeResult merged =
            plan_sync_merge({vault.rows, vault.state}, {other.rows, other.state}, NOW);
        // The expected contents are compared after the plan is written, so a case does not depend
        // on which updates or inserts led there.
        const Built result = applied(vault, merged.plan, other);
        EXPECT_EQ(contents(result), c.expected);
        EXPECT_EQ(merged.report.conflicts.size(), c.conflicts);
        EXPECT_EQ(merged.report.key.choice, c.key);
        for (const MergeConflict& conflict : merged.report.conflicts) {
            EXPECT_TRUE(conflict.in_history);
        }
        // Merging the other copy again into the outcome finds nothing more to do.
        const SyncMergeResult again =
            plan_sync_merge({result.rows, result.state}, {other.rows, other.state}, NOW);
        EXPECT_TRUE(again.plan.inserts.empty());
        EXPECT_TRUE(again.plan.removals.empty());
        EXPECT_TRUE(again.plan.deletions.empty());
        // Applying the second plan as well shows an update that would change a value or add a
        // version to the history once more.
        EXPECT_EQ(contents(applied(result, again.plan, other)), c.expected);
    }
}

// The report names the entries added and removed, and the fields an update took.
TEST(SyncMergeTest, TheReportNamesEveryEntryAndField) {
    // The vault changed the note at T2 and the other copy the password at T3, so the merged entry
    // must be p3 with n2. The uid "gone" has four characters and its deletion record 28 zeros
    // before it, which makes the same 32.
    const Built vault =
        build({{changed(BASE, "p1", {T1, T1}, "n2", {T2, T1}), other_entry(2, "gone", "Banque")}});
    const Built other =
        build({{changed(BASE, "p3", {T3, T1}, "n1", {T1, T1}), other_entry(3, "new", "Forum")},
               {{std::string(28, '0') + "gone", T2}}});
    const SyncMergeResult merged =
        plan_sync_merge({vault.rows, vault.state}, {other.rows, other.state}, NOW);
    // ASSERT stops the test on a wrong size, before the element is read from a list that may be
    // empty.
    ASSERT_EQ(merged.report.added.size(), 1u);
    EXPECT_EQ(merged.report.added[0].entry.service, "Forum");
    ASSERT_EQ(merged.report.removed.size(), 1u);
    EXPECT_EQ(merged.report.removed[0].entry.service, "Banque");
    ASSERT_EQ(merged.report.updated.size(), 1u);
    // The fields at 0 belong to updated[0]. The note is not among them, because n2 was already the
    // vault's value.
    EXPECT_EQ(merged.report.updated_fields.at(0), std::vector<EntryField>{EntryField::password});
    EXPECT_EQ(merged.report.updated[0].entry.note, "n2");
    EXPECT_TRUE(merged.report.conflicts.empty());
}

// Formats the time without using utc_timestamp(), as a reference to hold it against. gmtime_r does
// not apply the local time zone, and the 20 characters and their terminator fit in the buffer.
std::string utc_text(std::time_t at) {
    std::tm tm{};
    gmtime_r(&at, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// A change's time is the same instant on every device, whatever its time zone and summer time:
// a stamp written in local time would make a change at 02:30 before the clock goes back look
// later than one at 02:15 after it.
TEST(SyncMergeTest, ChangeTimesAreUtcWhateverTheTimeZone) {
    const char* const was = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the text getenv points to. Afterwards the
    // pointer only tells whether the variable was set, which an empty string could not.
    const std::string saved = was != nullptr ? was : "";
    // Written as rules, not names: they need no time zone database. Paris, Newfoundland (half an
    // hour off), Kiritimati (fourteen hours ahead).
    for (const char* zone :
         {"CET-1CEST,M3.5.0,M10.5.0/3", "NST3:30NDT,M3.2.0,M11.1.0", "<+14>-14", "UTC0"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        // The clock may pass to the next second between two calls, so the timestamp is held
        // between a reading before and one after instead of being compared with a single one.
        const std::time_t before = std::time(nullptr);
        const std::string now = utc_timestamp();
        const std::time_t after = std::time(nullptr);
        EXPECT_LE(utc_text(before), now);
        EXPECT_GE(utc_text(after), now);
        // The time comes first in a stamp, so comparing two stamps as text compares their times
        // before what follows the "#".
        EXPECT_TRUE(stamp_of(now).starts_with(now + "#"));
    }
    // The variable belongs to the whole process: left changed, it would reach the tests that run
    // later. One that was not set is removed, not set to empty.
    if (was != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// History keeps the newest versions only, without doubles.
TEST(SyncMergeTest, HistoryKeepsTheNewestVersionsOnce) {
    EntrySync sync;
    for (int i = 0; i < 15; ++i) {
        Entry entry;
        entry.password = "p" + std::to_string(i);
        // The seconds are padded to two digits, so that 09 sorts before 10 as text.
        const std::string at =
            "2026-12-01T08:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "Z";
        push_version(sync, {at, entry});
        // The second push of the same version must add nothing. If doubles were kept, the ten
        // newest would be p14 to p10 twice each, and the last would be p10 instead of p5.
        push_version(sync, {at, entry});
    }
    ASSERT_EQ(sync.history.size(), HISTORY_LIMIT);
    EXPECT_EQ(sync.history.front().entry.password, "p14");
    EXPECT_EQ(sync.history.back().entry.password, "p5");
}

}  // namespace
}  // namespace quivane
