/*
 * Drives a vault through its public calls and then looks at the backup folder on disk, to pin down
 * when a backup is made, how it is named and which ones survive pruning. The rule behind the
 * counts is that a change to a vault holding at least one entry first saves the state before that
 * change, while an empty vault yields nothing to save. Contents are checked either by counting
 * rows through SQLite or by opening the backup as a vault. The last test runs a backup through
 * open_backup with several password lists.
 */
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "vault/backup_opening.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {

using BackupTest = VaultTest;

// Needs no password, because the rows can be counted while their contents stay sealed. Opening
// read-only also makes a missing file throw instead of being created empty.
std::size_t entry_count(const std::filesystem::path& file) {
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    return static_cast<std::size_t>(db.execAndGet("SELECT count(*) FROM entries").getInt());
}

// The first add finds zero entries, so not even the folder appears. The second finds one, so the
// single backup holds 1 entry, not 2: it is the state before the add.
TEST_F(BackupTest, FirstEntryMakesNoBackupSecondDoes) {
    auto vault = make_vault();
    EXPECT_EQ(vault->create_backup(), std::nullopt);
    vault->add_entry(sample("a"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Sauvegardes"));
    vault->add_entry(sample("b"));
    const auto names = names_in(vault->backup_directory());
    ASSERT_EQ(names.size(), 1u);
    // regex_match must match the whole name, so a leftover temporary suffix would fail. A name
    // that passes is coffre_2024-05-01_13-45-10_000123.quivane.
    const std::regex form(R"(coffre_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_\d{6}\.quivane)");
    for (const auto& name : names) {
        EXPECT_TRUE(std::regex_match(name, form)) << name;
        EXPECT_EQ(entry_count(vault->backup_directory() / name), 1u);
    }
}

TEST_F(BackupTest, DeletingTheLastEntryBacksItUpThenNoMore) {
    auto vault = make_vault();
    const auto id = vault->add_entry(sample("a"));
    vault->delete_entry(id);
    auto names = names_in(vault->backup_directory());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(entry_count(vault->backup_directory() / *names.begin()), 1u);
    // The vault is empty again after the deletion, so this add has nothing to save and the count
    // stays at 1.
    vault->add_entry(sample("b"));
    EXPECT_EQ(names_in(vault->backup_directory()).size(), 1u);
}

TEST_F(BackupTest, KeepsTheNewestAndPrunesForeignFilesOfTheForm) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    // The folder has to be made by hand, as the single add above produced no backup.
    std::filesystem::create_directories(vault->backup_directory());
    const auto foreign = vault->backup_directory() / "coffre_mine.quivane";
    const auto other = vault->backup_directory() / "notes.txt";
    { std::ofstream(foreign) << "x"; }
    { std::ofstream(other) << "x"; }
    // Pruning goes by modification time, so an hour's difference makes the foreign file the oldest
    // candidate, ahead of the backups made below.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(foreign, old);

    std::vector<std::filesystem::path> made;
    // With the foreign file there are 22 candidates for 20 places. The two oldest go:
    // coffre_mine.quivane and the first backup made here.
    for (int i = 0; i < 21; ++i) {
        made.push_back(vault->create_backup().value());
    }
    const auto names = names_in(vault->backup_directory());
    EXPECT_EQ(names.size(), 21u);  // 20 backups and notes.txt
    EXPECT_TRUE(names.contains("notes.txt"));
    EXPECT_FALSE(names.contains("coffre_mine.quivane"));
    EXPECT_FALSE(names.contains(made.front().filename().string()));
    for (std::size_t i = 1; i < made.size(); ++i) {
        EXPECT_TRUE(names.contains(made[i].filename().string())) << i;
    }
}

TEST_F(BackupTest, BackupsOfOneSecondHaveDistinctNames) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    // The set merges equal names, so a size of 5 after five quick calls proves that the names
    // differ beyond the seconds.
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        names.insert(vault->create_backup().value().filename().string());
    }
    EXPECT_EQ(names.size(), 5u);
}

TEST_F(BackupTest, ABackupIsACompleteVault) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    const auto backup = vault->create_backup().value();
    Vault copy(backup);
    copy.open(PASSWORD);
    EXPECT_EQ(services(copy.list_entries()), std::vector<std::string>{"a"});
}

TEST_F(BackupTest, FailedBackupLeavesTheVaultUnchanged) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    { std::ofstream(dir / "Sauvegardes") << "a file where the folder should be"; }
    // The entry already present calls for a backup, and the plain file in the folder's place makes
    // that fail. The exception must come before the insert, or the listing below would also show
    // "b".
    EXPECT_ANY_THROW(vault->add_entry(sample("b")));
    EXPECT_EQ(services(vault->list_entries()), std::vector<std::string>{"a"});
}

// A backup made before a master password change opens with the former one only; a file that is
// no vault is unreadable whatever password is offered.
TEST_F(BackupTest, ABackupOpensWithTheFirstPasswordThatOpensIt) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    vault->change_password("nouveau mot de passe");
    const auto backups = vault->backups();
    ASSERT_EQ(backups.size(), 1u);
    const auto junk = dir / "pas un coffre.quivane";
    { std::ofstream(junk) << "ceci n'est pas une base"; }
    struct Case {
        const char* name;
        std::filesystem::path file;
        // The views own no text, so what they point to must outlive the table. Their order is the
        // order in which the passwords are offered.
        std::vector<std::string_view> passwords;
        bool opens;
        bool unreadable;
    };
    const Case cases[] = {
        {"former password second",
         backups[0].path,
         {"nouveau mot de passe", PASSWORD},
         true,
         false},
        {"empty ones passed over", backups[0].path, {"", PASSWORD}, true, false},
        {"only the current one", backups[0].path, {"nouveau mot de passe"}, false, false},
        {"none offered", backups[0].path, {}, false, false},
        {"not a vault", junk, {"nouveau mot de passe", PASSWORD}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenedBackup opened = open_backup(c.file, c.passwords);
        // The two pointers tell three outcomes apart: a vault when a password fits, an unreadable
        // error when the file is no vault, and neither when the file is sound but no password
        // offered opens it.
        EXPECT_EQ(opened.vault != nullptr, c.opens);
        EXPECT_EQ(opened.unreadable != nullptr, c.unreadable);
        if (opened.vault) {
            EXPECT_EQ(opened.vault->list_entries().size(), 1u);
        }
    }
}

}  // namespace
}  // namespace quivane
