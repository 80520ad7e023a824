// The sync state in real files: kept beside the entries where a reader of the format does not
// look, carried by every change, and merged on between copies, older programs' files included.

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "vault/sqlite_util.hpp"
#include "vault/sync_merge.hpp"
#include "vault/sync_rows.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {
namespace fs = std::filesystem;

const std::string NEW_PASSWORD = "cheval agrafe batterie";

class VaultSyncStateTest : public VaultTest {
  protected:
    fs::path other_path() const { return dir / "autre" / "coffre.quivane"; }

    // The other copy: the vault's file as it is now, in a folder of its own.
    void fork() {
        fs::create_directories(other_path().parent_path());
        fs::copy_file(vault_path(), other_path(), fs::copy_options::overwrite_existing);
    }

    // What an older program leaves: the format's two tables alone.
    static void strip_sync_state(const fs::path& file) {
        SQLite::Database db(file, SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE IF EXISTS entry_sync");
        db.exec("DELETE FROM meta WHERE key LIKE 'sync_%'");
    }

    static std::map<std::int64_t, std::string> uids(Vault& vault) {
        std::map<std::int64_t, std::string> out;
        for (const auto& [id, sync] : vault.list_synced().state.entries) {
            out.emplace(id, sync.uid);
        }
        return out;
    }

    // Merges the file `other` into `vault` on their sync state, as the merge command does.
    static MergeReport merge(Vault& vault, const fs::path& other, const std::string& password) {
        Vault copy(other);
        copy.open(password);
        const auto ours = vault.list_synced();
        const auto theirs = copy.list_synced();
        SyncMergeResult merged =
            plan_sync_merge({ours.rows, ours.state}, {theirs.rows, theirs.state}, utc_timestamp());
        vault.apply_sync_merge(merged.plan, ours.rows, &copy);
        return merged.report;
    }

    static std::multiset<std::string> services_of(Vault& vault) {
        std::multiset<std::string> out;
        for (const Entry& entry : vault.list_entries()) {
            out.insert(entry.service + ":" + entry.password + ":" + entry.note);
        }
        return out;
    }

    static Entry with_note(Vault& vault, const std::string& service, const std::string& note) {
        for (Entry entry : vault.list_entries()) {
            if (entry.service == service) {
                entry.note = note;
                return entry;
            }
        }
        ADD_FAILURE() << "no entry " << service;
        return {};
    }
};

TEST_F(VaultSyncStateTest, TheStateIsBesideTheFormatsTablesAndSealed) {
    auto vault = make_vault();
    vault->add_entries({sample("a"), sample("b")});
    const auto given = uids(*vault);
    vault->delete_entry(2);
    SQLite::Database db = raw();
    // The format's rows keep their meaning: four meta keys of its own, and the entries.
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM entries").getInt(), 1);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM entry_sync").getInt(), 1);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM meta WHERE key IN ('format_version', 'salt',"
                            " 'check_nonce', 'check_ciphertext')")
                  .getInt(),
              4);
    // Neither the remaining entry's identity nor the removed one's stands in clear anywhere.
    const std::string file = [&] {
        std::ifstream in(vault_path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_EQ(file.find(given.at(1)), std::string::npos);
    EXPECT_EQ(file.find(given.at(2)), std::string::npos);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM meta WHERE key = 'sync_deleted'").getInt(), 1);
    vault->close();
    // The program opens its files with and without the table.
    Vault again(vault_path());
    again.open(PASSWORD);
    EXPECT_EQ(services(again.list_entries()), std::vector<std::string>{"a"});
    again.close();
    strip_sync_state(vault_path());
    Vault older(vault_path());
    older.open(PASSWORD);
    EXPECT_EQ(services(older.list_entries()), std::vector<std::string>{"a"});
    EXPECT_FALSE(older.list_synced().state.present);
}

TEST_F(VaultSyncStateTest, IdentitiesAreGivenOnceAndKeptByEveryChange) {
    auto vault = make_vault();
    vault->add_entries({sample("a"), sample("b")});
    const auto given = uids(*vault);
    ASSERT_EQ(given.size(), 2u);
    EXPECT_NE(given.at(1), given.at(2));
    EXPECT_EQ(given.at(1).size(), 32u);
    vault->update_entry(with_note(*vault, "a", "modifiée"));
    EXPECT_EQ(uids(*vault), given);
    vault->change_password(NEW_PASSWORD);
    EXPECT_EQ(uids(*vault), given);
    vault->save_copy(dir / "copie.quivane");
    Vault copy(dir / "copie.quivane");
    copy.open(NEW_PASSWORD);
    EXPECT_EQ(uids(copy), given);
    // Only the edited field was dated again.
    const auto state = vault->list_synced().state.entries.at(1);
    EXPECT_FALSE(state.fields[5].base.empty());
    EXPECT_NE(state.fields[5].at, state.fields[5].base);
    EXPECT_FALSE(state.fields[0].at.empty());
    EXPECT_EQ(state.fields[0].at, state.fields[0].base);
}

TEST_F(VaultSyncStateTest, AnOlderProgramsVaultGetsIdentitiesAtItsFirstChange) {
    auto vault = make_vault();
    vault->add_entries({sample("a"), sample("b")});
    vault->close();
    strip_sync_state(vault_path());
    Vault older(vault_path());
    older.open(PASSWORD);
    const auto read_before = uids(older);  // derived: every copy of the file gives the same
    older.add_entry(sample("c"));
    const auto after = uids(older);
    EXPECT_EQ(after.at(1), read_before.at(1));
    EXPECT_EQ(after.at(2), read_before.at(2));
    EXPECT_TRUE(older.list_synced().state.present);
    EXPECT_TRUE(older.list_synced().state.entries.at(1).derived);
    EXPECT_FALSE(older.list_synced().state.entries.at(3).derived);
}

TEST_F(VaultSyncStateTest, ARowAnOlderProgramRemovedBecomesADeletionRecord) {
    auto vault = make_vault();
    vault->add_entries({sample("a"), sample("b")});
    const std::string uid = uids(*vault).at(2);
    raw().exec("DELETE FROM entries WHERE id = 2");
    vault->add_entry(sample("c"));
    const auto deletions = vault->list_synced().state.deletions;
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_EQ(deletions[0].uid, uid);
}

// A change of ours that finds the file as the last one left it trusts the sync state that
// change wrote; any write of another program in between, in place and right after ours, makes
// it bring the state up to date with every row again.
struct ForeignWrite {
    const char* name;
    const char* sql;
    std::int64_t removed = 0;  // the row it removes, if any
};

void PrintTo(const ForeignWrite& write, std::ostream* out) {
    *out << write.name;
}

class SyncStateAfterForeignWrite
    : public VaultSyncStateTest,
      public ::testing::WithParamInterface<std::tuple<ForeignWrite, bool>> {
  protected:
    const ForeignWrite& write() const { return std::get<0>(GetParam()); }
    bool next_session() const { return std::get<1>(GetParam()); }

    // Every row has its record, bound to the row as it is now, no record is left over, and the
    // row removed, if any, has its deletion record; `given` are the identities before.
    void expect_state_of_every_row(const std::map<std::int64_t, std::string>& given);
};

// The write comes between two changes of one session, or between two sessions, the second
// one listing the file at its unlock as the window does.
TEST_P(SyncStateAfterForeignWrite, TheNextChangeOfOursSeesIt) {
    auto vault = make_vault();
    vault->add_entries({sample("a"), sample("b"), sample("c")});
    vault->update_entry(with_note(*vault, "a", "vue"));  // a change that trusts the last one
    const auto given = uids(*vault);
    if (next_session()) {
        vault->close();
    }
    raw().exec(write().sql);
    if (next_session()) {
        vault = std::make_unique<Vault>(vault_path());
        vault->open(PASSWORD);
        VaultTestPeer::set_settle_time(*vault, 0);
        Listing listing;
        vault->refresh_listing(listing);
    }
    vault->add_entry(sample("d"));
    expect_state_of_every_row(given);
}

void SyncStateAfterForeignWrite::expect_state_of_every_row(
    const std::map<std::int64_t, std::string>& given) {
    Vault vault(vault_path());
    vault.open(PASSWORD);

    SQLite::Database db = raw();
    const auto pairs = [&db](const char* sql) {
        std::set<std::pair<std::int64_t, std::string>> out;
        SQLite::Statement query(db, sql);
        while (query.executeStep()) {
            out.emplace(query.getColumn(0).getInt64(), query.getColumn(1).getString());
        }
        return out;
    };
    EXPECT_EQ(pairs("SELECT id, hex(nonce) FROM entries"),
              pairs("SELECT id, hex(row_nonce) FROM entry_sync"));
    const auto deletions = vault.list_synced().state.deletions;
    const std::int64_t removed = write().removed;
    ASSERT_EQ(deletions.size(), removed != 0 ? 1u : 0u);
    if (removed != 0) {
        EXPECT_EQ(deletions[0].uid, given.at(removed));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, SyncStateAfterForeignWrite,
    ::testing::Combine(
        ::testing::Values(ForeignWrite{"removed", "DELETE FROM entries WHERE id = 2", 2},
                          ForeignWrite{"first_removed", "DELETE FROM entries WHERE id = 1", 1},
                          ForeignWrite{"last_removed", "DELETE FROM entries WHERE id = 3", 3},
                          ForeignWrite{
                              "added",
                              "INSERT INTO entries (nonce, ciphertext, created_at, updated_at)"
                              " SELECT nonce, ciphertext, created_at, updated_at"
                              " FROM entries WHERE id = 2"},
                          // Sealed again elsewhere: row 2 takes row 1's sealing, nonce included.
                          ForeignWrite{"resealed",
                                       "UPDATE entries SET (nonce, ciphertext) ="
                                       " (SELECT nonce, ciphertext FROM entries WHERE id = 1)"
                                       " WHERE id = 2"}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<ForeignWrite, bool>>& write) {
        return std::string(std::get<0>(write.param).name) +
               (std::get<1>(write.param) ? "_next_session" : "_same_session");
    });

// The sum of the rows that a change stores is, after every kind of change, the one a reading
// of every row finds: else each session's first change would check every record again. A
// change that cannot tell it (a password change here) stores none.
TEST_F(VaultSyncStateTest, TheStoredSumOfTheRowsIsTheOneOfTheRowsLeft) {
    const auto sum_of_rows = [this] {
        SQLite::Database db = raw();
        RowQuery rows(db, "SELECT id, nonce FROM entries");
        std::uint64_t sum = 0;
        while (rows.step()) {
            const auto* nonce =
                static_cast<const unsigned char*>(sqlite3_column_blob(rows.get(), 1));
            sum += row_term(sqlite3_column_int64(rows.get(), 0), SQLITE_BLOB,
                            {nonce, static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 1))});
        }
        return sum;
    };
    const auto stored = [this] {
        SQLite::Database db = raw();
        return stored_rows_digest(db);
    };
    auto vault = make_vault();
    vault->add_entries({sample("a"), sample("b"), sample("c")});
    EXPECT_EQ(stored(), sum_of_rows()) << "add";
    vault->update_entry(with_note(*vault, "b", "modifiée"));
    EXPECT_EQ(stored(), sum_of_rows()) << "edit";
    vault->delete_entry(1);
    EXPECT_EQ(stored(), sum_of_rows()) << "delete";
    vault->add_entry(sample("d"));
    EXPECT_EQ(stored(), sum_of_rows()) << "add after a delete";
    vault->change_password(NEW_PASSWORD);
    EXPECT_EQ(stored(), std::nullopt) << "password change";
}

// Files from the previous release and from this one merge both ways, without any backup.
TEST_F(VaultSyncStateTest, PreviousReleaseFilesMergeBothWays) {
    for (const bool older_is_other : {true, false}) {
        SCOPED_TRACE(older_is_other ? "older file merged in" : "merged into the older file");
        fs::remove_all(dir / "autre");
        fs::remove(vault_path());
        fs::remove_all(dir / "Sauvegardes");
        {
            auto vault = make_vault();
            vault->add_entries({sample("a"), sample("b")});
        }
        strip_sync_state(vault_path());
        fork();
        // The vault is run by this program, the other copy by an older one.
        Vault vault(vault_path());
        vault.open(PASSWORD);
        vault.add_entry(sample("neuve"));
        vault.update_entry(with_note(vault, "a", "par ce programme"));
        {
            SQLite::Database older(other_path(), SQLite::OPEN_READWRITE);
            older.exec("DELETE FROM entries WHERE id = 2");
        }
        const fs::path target = older_is_other ? vault_path() : other_path();
        const fs::path source = older_is_other ? other_path() : vault_path();
        vault.close();
        Vault into(target);
        into.open(PASSWORD);
        merge(into, source, PASSWORD);
        // The older copy cannot tell its removal: the entry stays; nothing is lost or doubled.
        EXPECT_EQ(services_of(into), (std::multiset<std::string>{"a:s3cret:par ce programme",
                                                                 "b:s3cret:ligne 1\nligne 2",
                                                                 "neuve:s3cret:ligne 1\nligne 2"}));
        const MergeReport again = merge(into, source, PASSWORD);
        EXPECT_TRUE(again.added.empty());
        EXPECT_TRUE(again.updated.empty());
    }
}

TEST_F(VaultSyncStateTest, ANewerMasterPasswordOfTheOtherCopyWins) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    fork();
    vault->add_entry(sample("b"));
    {
        Vault other(other_path());
        other.open(PASSWORD);
        other.change_password(NEW_PASSWORD);
        other.update_entry(with_note(other, "a", "autre"));
    }
    const MergeReport report = merge(*vault, other_path(), NEW_PASSWORD);
    EXPECT_EQ(report.key.choice, KeyChoice::other);
    EXPECT_EQ(services_of(*vault),
              (std::multiset<std::string>{"a:s3cret:autre", "b:s3cret:ligne 1\nligne 2"}));
    vault->close();
    Vault reopened(vault_path());
    EXPECT_THROW(reopened.open(PASSWORD), WrongPasswordError);
    reopened.open(NEW_PASSWORD);
    EXPECT_EQ(reopened.list_entries().size(), 2u);
    // Merged again, the two copies are under one key: nothing to say about it.
    EXPECT_EQ(merge(reopened, other_path(), NEW_PASSWORD).key.choice, KeyChoice::same);
}

TEST_F(VaultSyncStateTest, AValueAMergeReplacesIsInTheHistoryAndComesBack) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    fork();
    vault->update_entry(with_note(*vault, "a", "ici"));
    {
        Vault other(other_path());
        other.open(PASSWORD);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        other.update_entry(with_note(other, "a", "là-bas"));
    }
    const MergeReport report = merge(*vault, other_path(), PASSWORD);
    ASSERT_EQ(report.conflicts.size(), 1u);
    EXPECT_EQ(report.conflicts[0].kept_from, MergeSide::other);
    EXPECT_EQ(vault->list_entries().at(0).note, "là-bas");
    const auto history = vault->entry_history(1);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].entry.note, "ici");
    vault->restore_version(1, 0);
    EXPECT_EQ(vault->list_entries().at(0).note, "ici");
    const auto after = vault->entry_history(1);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].entry.note, "là-bas");
    EXPECT_THROW(vault->restore_version(1, 5), std::out_of_range);
}

// The window's guarded edit and deletion carry the sync state as the plain ones do: a guarded
// deletion leaves its record, so a merge removes the entry from the other copy too, and a
// guarded edit dates the field it changed, so a merge takes it over the other copy's value.
TEST_F(VaultSyncStateTest, GuardedChangesCarryTheSyncStateAsPlainOnesDo) {
    struct Case {
        const char* name;
        bool guarded;
    };
    for (const Case& c : {Case{"plain", false}, Case{"guarded", true}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto vault = make_vault();
        vault->add_entries({sample("a"), sample("b")});
        const auto given = uids(*vault);
        fork();
        Listing listing;
        vault->refresh_listing(listing);
        const Entry edited = with_note(*vault, "a", "modifiée ici");
        if (c.guarded) {
            vault->update_entry_read_as(edited, *listing.version_of(1));
            vault->delete_entry_read_as(2, *listing.version_of(2));
        } else {
            vault->update_entry(edited);
            vault->delete_entry(2);
        }
        const SyncState state = vault->list_synced().state;
        EXPECT_EQ(state.entries.size(), 1u);
        EXPECT_EQ(state.entries.at(1).uid, given.at(1));
        EXPECT_NE(state.entries.at(1).fields[5].at, state.entries.at(1).fields[5].base);
        ASSERT_EQ(state.deletions.size(), 1u);
        EXPECT_EQ(state.deletions[0].uid, given.at(2));
        vault->close();
        Vault other(other_path());
        other.open(PASSWORD);
        const MergeReport report = merge(other, vault_path(), PASSWORD);
        EXPECT_EQ(report.removed.size(), 1u);
        EXPECT_EQ(services_of(other),
                  std::multiset<std::string>{"a:" + sample("a").password + ":modifiée ici"});
    }
}

}  // namespace
}  // namespace quivane
