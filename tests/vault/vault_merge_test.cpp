// Two copies of one vault changed apart, merged through the vault: the rows read with their
// times, the common ancestor found among the backups, the merge written in one change.

#include <chrono>
#include <fstream>
#include <iterator>

#include "vault/conflict_copies.hpp"
#include "vault/merge.hpp"
#include "vault/merge_ancestor.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {
namespace fs = std::filesystem;

// Times of the past, set by hand: every change of the test is then apart in time.
const std::string T0 = "2020-01-01T08:00:00";
const std::string T1 = "2020-01-02T08:00:00";
const std::string T2 = "2020-01-03T08:00:00";

// A folder that can't be opened counts as zero: the error_code overload yields the end iterator
// instead of throwing. Everything in the folder is counted, not just backups, so the tests compare
// counts taken before and after a step.
std::size_t files_in(const fs::path& folder) {
    std::error_code absent;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder, absent), fs::directory_iterator()));
}

// Follows the order of the vault's listing, and the tests compare the whole vector, so a change of
// that order fails them too.
std::vector<std::string> passwords_of(Vault& vault) {
    std::vector<std::string> out;
    for (const Entry& entry : vault.list_entries()) {
        out.push_back(entry.password);
    }
    return out;
}

class VaultMergeTest : public VaultTest {
  protected:
    // In a folder of its own, so that the backups beside this copy stay apart from those of the
    // vault.
    fs::path other_path() const { return dir / "autre" / "coffre.quivane"; }

    // Writes straight to the file, past the Vault class, and so comes after the changes made
    // through it. exec() returns the number of rows changed: an id that is absent gives 0 and
    // fails. The ASSERT leaves only this helper, not the calling test.
    void set_times(const fs::path& file, std::int64_t id, const std::string& created,
                   const std::string& updated) {
        SQLite::Database db = raw(file);
        SQLite::Statement update(db,
                                 "UPDATE entries SET created_at = ?, updated_at = ? "
                                 "WHERE id = ?");
        update.bind(1, created);
        update.bind(2, updated);
        update.bind(3, id);
        ASSERT_EQ(update.exec(), 1);
    }

    // The password tells where a value came from: "a" is the starting one, "a-coffre" the vault's
    // change, "b-autre" the other copy's.
    static Entry named(const std::string& service, const std::string& password) {
        Entry entry = sample(service);
        entry.password = password;
        return entry;
    }

    // Edits a copy of the listed entry, hence the loop by value; nothing is stored until the
    // caller hands it to update_entry. An unknown id records a failure and gives an empty entry,
    // as a fatal assertion can't be used in a function that returns a value.
    static Entry changed(Vault& vault, std::int64_t id, const std::string& password) {
        for (Entry entry : vault.list_entries()) {
            if (entry.id == id) {
                entry.password = password;
                return entry;
            }
        }
        ADD_FAILURE() << "no entry " << id;
        return {};
    }

    // Entries a to f (ids 1 to 6) made at T0; the other copy taken then, in a folder of its
    // own; then each copy changed apart, with times set by hand:
    //   vault: x added (7), a changed, c changed at T1, d removed, f removed;
    //   other: y added (7 too), b changed, c changed at T2, d changed, e removed.
    std::unique_ptr<Vault> make_copies() {
        auto vault = make_vault();
        vault->add_entries({named("a", "a"), named("b", "b"), named("c", "c"), named("d", "d"),
                            named("e", "e"), named("f", "f")});
        for (std::int64_t id = 1; id <= 6; ++id) {
            set_times(vault_path(), id, T0, T0);
        }
        // copy_file doesn't create missing folders, so this comes first.
        fs::create_directories(other_path().parent_path());
        fs::copy_file(vault_path(), other_path());

        // Both files gave ids up to 6 before the copy, so x here and y in the other each get 7:
        // one id for two unrelated entries.
        vault->add_entry(named("x", "x"));
        vault->update_entry(changed(*vault, 1, "a-coffre"));
        vault->update_entry(changed(*vault, 3, "c-coffre"));
        // The two removals differ on purpose: the other copy changes 4 afterwards but leaves 6
        // alone. Neither has a row left here, so neither gets times below.
        vault->delete_entry(4);
        vault->delete_entry(6);
        set_times(vault_path(), 7, T1, T1);
        set_times(vault_path(), 1, T0, T1);
        set_times(vault_path(), 3, T0, T1);

        Vault other(other_path());
        other.open(PASSWORD);
        other.add_entry(named("y", "y"));
        other.update_entry(changed(other, 2, "b-autre"));
        other.update_entry(changed(other, 3, "c-autre"));
        other.update_entry(changed(other, 4, "d-autre"));
        other.delete_entry(5);
        set_times(other_path(), 7, T2, T2);
        set_times(other_path(), 2, T0, T1);
        set_times(other_path(), 3, T0, T2);
        set_times(other_path(), 4, T0, T1);
        return vault;
    }

    // The second handle lives only for this call; the rows are returned by value and outlast it.
    // The password is the other file's current one, which may differ from the vault's.
    StoredRows other_rows(const std::string& password = PASSWORD) {
        Vault other(other_path());
        other.open(password);
        return other.list_stored();
    }

    std::vector<fs::path> backup_folders(const Vault& vault) const {
        return {vault.backup_directory(), other_path().parent_path() / "Sauvegardes"};
    }

    // Plans and writes the merge of the other copy, as the command does.
    MergeReport merge(Vault& vault, const std::vector<std::string_view>& passwords = {PASSWORD},
                      const std::string& other_password = PASSWORD) {
        // The same rows serve to plan the merge and then to apply it: apply_merge compares them
        // with the vault and refuses if it has changed in between.
        const StoredRows ours = vault.list_stored();
        const StoredRows theirs = other_rows(other_password);
        const auto ancestor = find_common_ancestor(backup_folders(vault), ours, theirs, passwords);
        // A null ancestor is a valid input: the plan is then made from the two copies alone, and
        // removes nothing.
        MergeResult result = plan_merge(ancestor ? &ancestor->rows : nullptr, ours, theirs);
        vault.apply_merge(result.plan, ours);
        return result.report;
    }
};

TEST_F(VaultMergeTest, StoredRowsComeWithTheirTimesAndTheLastIdGiven) {
    auto vault = make_vault();
    vault->add_entries({sample("un"), sample("deux"), sample("trois")});
    set_times(vault_path(), 2, T0, T1);
    vault->delete_entry(3);
    const StoredRows rows = vault->list_stored();
    ASSERT_EQ(rows.entries.size(), 2U);
    EXPECT_EQ(rows.entries[0].entry.id, 1);
    EXPECT_EQ(rows.entries[1].entry.service, "deux");
    EXPECT_EQ(rows.entries[1].created_at, T0);
    EXPECT_EQ(rows.entries[1].updated_at, T1);
    EXPECT_EQ(rows.last_id, 3) << "a removed row's id stays given";

    // Damaged rows fail the reading as they fail the listing: the lowest first.
    raw().exec("UPDATE entries SET ciphertext = x'00112233' WHERE id IN (1, 2)");
    EXPECT_EQ(error_text<VaultCorruptedError>([&] { vault->list_stored(); }),
              damaged_entry_message(1));
}

TEST_F(VaultMergeTest, CopiesChangedApartMergeWithTheirAncestor) {
    auto vault = make_copies();
    // Taken after make_copies, so that only the merge's own backup counts in the difference.
    const std::size_t backups = files_in(vault->backup_directory());
    const MergeReport report = merge(*vault);

    EXPECT_TRUE(report.with_ancestor);
    // Changed on one side only, a and b take that change. Changed on both, c takes the later one,
    // T2 over T1. The change of d wins over its removal. Untouched by the side that still had
    // them, e and f stay removed.
    EXPECT_EQ(passwords_of(*vault),
              (std::vector<std::string>{"a-coffre", "b-autre", "c-autre", "d-autre", "x", "y"}));
    EXPECT_EQ(report.added.size(), 1U);
    EXPECT_EQ(report.updated.size(), 2U);
    EXPECT_EQ(report.kept.size(), 1U);
    // Only e: the vault had already removed f, so the merge has nothing to do for it.
    EXPECT_EQ(report.removed.size(), 1U);
    EXPECT_EQ(report.removed.at(0).entry.service, "e");
    ASSERT_EQ(report.conflicts.size(), 1U);
    // The losing side of a conflict is reported with its content, so the value dropped from the
    // vault can still be shown.
    EXPECT_EQ(report.conflicts[0].dropped.entry.password, "c-coffre");
    EXPECT_EQ(files_in(vault->backup_directory()), backups + 1) << "one backup for the merge";

    const StoredRows rows = vault->list_stored();
    const auto row = [&](const std::string& service) {
        return *std::find_if(rows.entries.begin(), rows.entries.end(),
                             [&](const StoredEntry& r) { return r.entry.service == service; });
    };
    EXPECT_EQ(row("d").entry.id, 4) << "brought back as the same entry";
    // The row keeps the time of the change it carries, not the time of the merge.
    EXPECT_EQ(row("d").updated_at, T1);
    // Its id 7 is taken here by x, so y gets the next one, 8, and keeps its creation time.
    EXPECT_EQ(row("y").entry.id, 8);
    EXPECT_EQ(row("y").created_at, T2);
    EXPECT_EQ(row("c").updated_at, T2);
    EXPECT_EQ(row("x").entry.id, 7);

    // The same file again: nothing to write, no backup.
    const std::string merged = bytes_of(vault_path());
    // In the other copy y still has id 7, while here it is 8: it must be recognised all the same,
    // or this second merge would add it again.
    const MergeReport again = merge(*vault);
    EXPECT_TRUE(again.with_ancestor);
    EXPECT_TRUE(again.added.empty() && again.updated.empty() && again.removed.empty());
    EXPECT_EQ(bytes_of(vault_path()), merged);
    EXPECT_EQ(files_in(vault->backup_directory()), backups + 1);
}

TEST_F(VaultMergeTest, WithoutAncestorNothingIsRemoved) {
    auto vault = make_copies();
    // Both folders have to go: a backup left in either could still serve as the ancestor.
    fs::remove_all(vault->backup_directory());
    fs::remove_all(other_path().parent_path() / "Sauvegardes");
    const MergeReport report = merge(*vault);
    EXPECT_FALSE(report.with_ancestor);
    // With nothing to compare against, a row missing on one side can't be told from one added on
    // the other. So e stays, and d and f come back from the other copy.
    EXPECT_EQ(passwords_of(*vault), (std::vector<std::string>{"a-coffre", "b-autre", "c-autre",
                                                              "d-autre", "e", "f", "x", "y"}));
    EXPECT_EQ(report.added.size(), 3U);
    EXPECT_EQ(report.updated.size(), 2U);
    EXPECT_EQ(report.removed.size(), 0U);
    // These are a, b and c: whenever the two versions differ, no ancestor can say which side
    // changed. The later one wins, so a keeps the vault's T1 over T0, while b and c take the
    // other's.
    EXPECT_EQ(report.conflicts.size(), 3U);

    const std::string merged = bytes_of(vault_path());
    merge(*vault);
    EXPECT_EQ(bytes_of(vault_path()), merged);
}

TEST_F(VaultMergeTest, ABackupUnderAnotherMasterPasswordOpensWithIt) {
    auto vault = make_copies();
    {
        Vault other(other_path());
        other.open(PASSWORD);
        other.change_password("autre maitre");
    }
    // Every backup opens with the former password only: given just the other's current one,
    // no ancestor is found.
    const StoredRows ours = vault->list_stored();
    const StoredRows theirs = other_rows("autre maitre");
    EXPECT_FALSE(
        find_common_ancestor(backup_folders(*vault), ours, theirs, {"autre maitre"}).has_value());
    // The current password comes first and opens no backup; the search has to go on to the next
    // one to find the ancestor.
    const MergeReport report = merge(*vault, {"autre maitre", PASSWORD}, "autre maitre");
    EXPECT_TRUE(report.with_ancestor);
    // The removal of e is carried out only with an ancestor, so this count shows that the backup's
    // rows were really used.
    EXPECT_EQ(report.removed.size(), 1U);
}

TEST_F(VaultMergeTest, AMergeWritesNothingOnceTheVaultChangedSinceItsReading) {
    auto vault = make_copies();
    const StoredRows ours = vault->list_stored();
    const MergeResult result = plan_merge(nullptr, ours, other_rows());
    // An empty plan would leave nothing to write, and the refusal below would prove nothing.
    ASSERT_FALSE(result.plan.empty());
    {
        // A second handle on the same file, while the first stays open: entry 2 now differs from
        // the rows held in ours.
        Vault elsewhere(vault_path());
        elsewhere.open(PASSWORD);
        elsewhere.update_entry(changed(elsewhere, 2, "b-ailleurs"));
    }
    // File and backups are measured after the outside change, so any difference found later comes
    // from the refused merge.
    const std::string before = bytes_of(vault_path());
    const std::size_t backups = files_in(vault->backup_directory());
    EXPECT_EQ(error_text<MergeOutdatedError>([&] { vault->apply_merge(result.plan, ours); }),
              MERGE_OUTDATED);
    EXPECT_EQ(bytes_of(vault_path()), before);
    EXPECT_EQ(files_in(vault->backup_directory()), backups);
}

TEST_F(VaultMergeTest, BackupsNewestFirstFromBothFoldersOnce) {
    for (const char* name : {"coffre_2026-01-02_10-00-00_000000.quivane",
                             "coffre_2026-03-01_10-00-00_000000.quivane", "notes.txt"}) {
        fs::create_directories(dir / "Sauvegardes");
        std::ofstream(dir / "Sauvegardes" / name) << "x";
    }
    fs::create_directories(dir / "autre" / "Sauvegardes");
    // Opening the stream is enough to create the file, empty; the temporary closes it at once.
    std::ofstream(dir / "autre" / "Sauvegardes" / "coffre_2026-02-01_10-00-00_000000.quivane");
    // Dated as made, the newest last, whatever the order the folders are read in.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(dir / "Sauvegardes" / "coffre_2026-01-02_10-00-00_000000.quivane",
                        now - std::chrono::hours(3));
    fs::last_write_time(dir / "autre" / "Sauvegardes" / "coffre_2026-02-01_10-00-00_000000.quivane",
                        now - std::chrono::hours(2));
    fs::last_write_time(dir / "Sauvegardes" / "coffre_2026-03-01_10-00-00_000000.quivane",
                        now - std::chrono::hours(1));
    // The third folder is the first one spelled another way: its files must come once, not twice.
    // The text file is left out, so three names remain.
    const auto files = backups_newest_first(
        {dir / "Sauvegardes", dir / "autre" / "Sauvegardes", dir / "." / "Sauvegardes"});
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file.filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"coffre_2026-03-01_10-00-00_000000.quivane",
                                               "coffre_2026-02-01_10-00-00_000000.quivane",
                                               "coffre_2026-01-02_10-00-00_000000.quivane"}));
}

TEST(ConflictCopyNameTest, TheFormsOfTheSyncTools) {
    // The true rows cover both apostrophes, a trailing number and either letter case of the marker
    // words. The false ones each miss one thing: another base name or a capital in it, an added
    // extension, a date of seven digits instead of eight, no date, no conflict word, or no user
    // before the date.
    const std::vector<std::pair<std::string, bool>> names = {
        {"coffre.sync-conflict-20261217-101500-ABCDEF1.quivane", true},
        {"coffre (conflicted copy 2026-12-17 101500).quivane", true},
        {"coffre (Conflicted Copy 2026-12-17 101500).quivane", true},
        {"coffre (Marie's conflicted copy 2026-12-17).quivane", true},
        {"coffre (Marie’s conflicted copy 2026-12-17 (1)).quivane", true},
        {"coffre (copie en conflit de Marie 2026-12-17).quivane", true},
        {"coffre (Copie en conflit de Jean-Éric 2026-12-17).quivane", true},
        {"coffre (SFConflict user@example.org 2026-12-17-10-15-00).quivane", true},
        {"coffre (sfconflict user@example.org 2026-12-17-10-15-00).quivane", true},
        {"coffre.quivane", false},
        {"coffre_2026-12-17_10-15-00_000000.quivane", false},
        {"autre.sync-conflict-20261217-101500-ABCDEF1.quivane", false},
        {"coffre.sync-conflict-20261217-101500-ABCDEF1.quivane.tmp", false},
        {"coffre.sync-conflict-2026121-101500-ABCDEF1.quivane", false},
        {"coffre (conflicted copy).quivane", false},
        {"coffre (copie 2026-12-17).quivane", false},
        {"coffre (SFConflict 2026-12-17).quivane", false},
        {"Coffre (conflicted copy 2026-12-17 101500).quivane", false},
    };
    for (const auto& [name, is_copy] : names) {
        EXPECT_EQ(is_conflict_copy_name("coffre.quivane", name), is_copy) << name;
    }
}

TEST_F(VaultMergeTest, ConflictCopiesAreFoundAndSetAside) {
    make_vault();
    // In the order expected of the search, which is also the byte order of the names: the space
    // after "coffre" sorts before the dot.
    const std::vector<std::string> copies = {
        "coffre (conflicted copy 2026-12-17 101500).quivane",
        "coffre.sync-conflict-20261217-101500-ABCDEF1.quivane"};
    for (const std::string& name : copies) {
        fs::copy_file(vault_path(), dir / name);
    }
    // Its name fits one of the accepted forms, so only its being a folder can keep it out of the
    // result.
    fs::create_directory(dir / "coffre (copie en conflit de Marie 2026-12-17).quivane");
    const auto found = conflict_copies(vault_path());
    ASSERT_EQ(found.size(), 2U) << "a folder is no copy";
    EXPECT_EQ(found[0].filename(), copies[0]);
    EXPECT_EQ(found[1].filename(), copies[1]);

    // A name taken in the backup folder gets a number; the files keep their content.
    const std::string content = bytes_of(found[0]);
    fs::create_directories(dir / "Sauvegardes");
    std::ofstream(dir / "Sauvegardes" / copies[0]) << "déjà là";
    // The number goes before the extension, so the file set aside still ends in .quivane.
    const fs::path moved = set_aside_conflict_copy(found[0], dir / "Sauvegardes");
    EXPECT_EQ(moved,
              dir / "Sauvegardes" / "coffre (conflicted copy 2026-12-17 101500) (2).quivane");
    EXPECT_EQ(bytes_of(moved), content);
    EXPECT_FALSE(fs::exists(found[0]));
    // Only the second copy is left beside the vault; the one now in the backup folder is no longer
    // found.
    EXPECT_EQ(conflict_copies(vault_path()).size(), 1U);
}

}  // namespace
}  // namespace quivane
