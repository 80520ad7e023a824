// Adding many entries at once, and two vaults on one file: once one changes the master
// password, the other's key seals nothing more and its every write is refused.

#include <set>

#include "vault_fixture.hpp"

namespace quivane {
namespace {

using AddEntriesTest = VaultTest;
using KeyMaterialTest = VaultTest;

const std::string NEW_PASSWORD = "nouveau mot de passe";
constexpr const char* CHANGED =
    "Le coffre a été remplacé par une version fermée sous une autre clé : son mot de passe "
    "maître a changé, ou il a été choisi de nouveau. Réessaie avec son mot de passe maître "
    "actuel.";

std::size_t backup_count(const Vault& vault) {
    std::error_code absent;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(vault.backup_directory(), absent);
         it != std::filesystem::directory_iterator(); ++it) {
        ++count;
    }
    return count;
}

// Every row of the file, as text.
std::string rows_of(SQLite::Database& db) {
    return db.execAndGet("SELECT group_concat(key || hex(value)) FROM meta").getString() + "|" +
           db.execAndGet(
                 "SELECT group_concat(id || hex(nonce) || hex(ciphertext) || updated_at)"
                 " FROM entries")
               .getString();
}

TEST_F(AddEntriesTest, StoresAllInOrderAfterOneBackup) {
    auto vault = make_vault();
    const auto first = vault->add_entry(sample("premier"));
    Entry with_id = sample("b");
    with_id.id = first;  // not looked at
    const auto ids = vault->add_entries({sample("c"), with_id, sample("a")});
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_LT(first, ids[0]);
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);
    const auto listed = vault->list_entries();
    EXPECT_EQ(services(listed), (std::vector<std::string>{"a", "b", "c", "premier"}));
    EXPECT_EQ(listed[0].id, ids[2]);
    EXPECT_EQ(listed[1].id, ids[1]);
    EXPECT_EQ(listed[2].id, ids[0]);
    // One backup, of the vault before the batch.
    ASSERT_EQ(backup_count(*vault), 1u);
    const auto backup = std::filesystem::directory_iterator(vault->backup_directory())->path();
    Vault copy(backup);
    copy.open(PASSWORD);
    EXPECT_EQ(services(copy.list_entries()), std::vector<std::string>{"premier"});
}

TEST_F(AddEntriesTest, BatchByBatchStoresAllInOrderAfterOneBackup) {
    auto vault = make_vault();
    const auto first = vault->add_entry(sample("premier"));
    Vault::Adding adding(*vault);
    adding.add({sample("c"), sample("b")});
    adding.add({});
    adding.add({sample("a")});
    EXPECT_EQ(services(vault->list_entries()), std::vector<std::string>{"premier"})
        << "nothing is in the vault before the commit";
    EXPECT_EQ(adding.commit(), 3u);
    const auto listed = vault->list_entries();
    ASSERT_EQ(services(listed), (std::vector<std::string>{"a", "b", "c", "premier"}));
    EXPECT_LT(first, *listed[2].id);
    EXPECT_LT(*listed[2].id, *listed[1].id);
    EXPECT_LT(*listed[1].id, *listed[0].id);
    ASSERT_EQ(backup_count(*vault), 1u);
    const auto backup = std::filesystem::directory_iterator(vault->backup_directory())->path();
    Vault copy(backup);
    copy.open(PASSWORD);
    EXPECT_EQ(services(copy.list_entries()), std::vector<std::string>{"premier"});
}

TEST_F(AddEntriesTest, BatchByBatchUncommittedOrEmptyWritesNothing) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    auto db = raw();
    const std::string before = rows_of(db);
    {
        Vault::Adding abandoned(*vault);
        abandoned.add({sample("b"), sample("c")});
    }
    EXPECT_EQ(rows_of(db), before);
    Vault::Adding empty(*vault);
    empty.add({});
    EXPECT_EQ(empty.commit(), 0u);
    EXPECT_EQ(rows_of(db), before);
    EXPECT_EQ(backup_count(*vault), 0u);
    vault->add_entries({sample("d")});
    EXPECT_EQ(services(vault->list_entries()), (std::vector<std::string>{"a", "d"}));
}

TEST_F(AddEntriesTest, EmptyVaultOrEmptyBatchMakesNoBackup) {
    auto vault = make_vault();
    EXPECT_TRUE(vault->add_entries({}).empty());
    EXPECT_EQ(vault->add_entries({sample("a"), sample("b")}).size(), 2u);
    EXPECT_EQ(backup_count(*vault), 0u);
    EXPECT_TRUE(vault->add_entries({}).empty());
    EXPECT_EQ(backup_count(*vault), 0u);
    EXPECT_EQ(vault->list_entries().size(), 2u);
}

TEST_F(AddEntriesTest, AFailureAfterTheInsertsStoresNone) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    auto db = raw();
    const std::string before = rows_of(db);
    VaultTestPeer::set_step_hook(*vault, [](std::string_view step) {
        if (step == "written") {
            throw std::runtime_error("panne après les insertions");
        }
    });
    EXPECT_EQ(error_text<std::runtime_error>([&] {
                  vault->add_entries({sample("b"), sample("c"), sample("d")});
              }),
              "panne après les insertions");
    EXPECT_EQ(rows_of(db), before);
    VaultTestPeer::set_step_hook(*vault, nullptr);
    // No transaction was left open: the vault goes on working, the ids of the rolled-back
    // rows included.
    vault->add_entries({sample("e")});
    EXPECT_EQ(services(vault->list_entries()), (std::vector<std::string>{"a", "e"}));
}

TEST_F(AddEntriesTest, NeedsTheOpenVault) {
    Vault vault(vault_path());
    EXPECT_EQ(error_text<std::logic_error>([&] { vault.add_entries({sample("a")}); }),
              "Le coffre n'est pas ouvert.");
}

TEST_F(KeyMaterialTest, AfterAnotherChangesThePasswordEveryWriteIsRefused) {
    auto other = make_vault();
    const auto id = other->add_entry(sample("a"));
    other->add_entry(sample("b"));
    Vault vault(vault_path());
    vault.open(PASSWORD);
    other->change_password(NEW_PASSWORD);

    auto db = raw();
    const std::string rows = rows_of(db);
    const std::size_t backups = backup_count(vault);
    Entry changed = sample("a modifiée");
    changed.id = id;
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"add", [&] { vault.add_entry(sample("c")); }},
        {"add_entries",
         [&] {
             vault.add_entries({sample("c"), sample("d")});
         }},
        {"update", [&] { vault.update_entry(changed); }},
        {"delete", [&] { vault.delete_entry(id); }},
        {"password", [&] { vault.change_password("encore un autre"); }},
        {"backup", [&] { vault.create_backup(); }},
        {"list", [&] { vault.list_entries(); }},
    };
    for (const auto& [name, operation] : operations) {
        EXPECT_EQ(error_text<VaultChangedError>(operation), CHANGED) << name;
        EXPECT_EQ(rows_of(db), rows) << name;
        EXPECT_EQ(backup_count(vault), backups) << name;
        EXPECT_TRUE(vault.is_open()) << name;
    }
    // A copy reads the file as it is, whole: it opens with the new password.
    vault.save_copy(dir / "copie.quivane");
    Vault copy(dir / "copie.quivane");
    EXPECT_NO_THROW(copy.open(NEW_PASSWORD));

    vault.close();
    vault.open(NEW_PASSWORD);
    vault.add_entry(sample("c"));
    EXPECT_EQ(services(vault.list_entries()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(KeyMaterialTest, TheVaultsOwnChangeKeepsItWriting) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    Vault other(vault_path());
    other.open(PASSWORD);
    vault->change_password(NEW_PASSWORD);
    vault->add_entry(sample("b"));
    vault->change_password(PASSWORD);
    vault->add_entry(sample("c"));
    EXPECT_EQ(vault->list_entries().size(), 3u);
    // Back to the first password, but under a new salt: the other still has to reopen.
    EXPECT_EQ(error_text<VaultChangedError>([&] { other.add_entry(sample("d")); }), CHANGED);
}

TEST_F(KeyMaterialTest, ValuesStoredAsTextByAnotherToolStillAllowWrites) {
    make_vault()->close();
    raw().exec(
        "UPDATE meta SET value=CAST(value AS TEXT) WHERE key IN ('salt','check_nonce',"
        "'check_ciphertext')");
    Vault vault(vault_path());
    vault.open(PASSWORD);
    vault.add_entry(sample("a"));
    vault.change_password(NEW_PASSWORD);
    vault.add_entry(sample("b"));
    EXPECT_EQ(vault.list_entries().size(), 2u);
}

// Keys stored as BLOBs by another tool: opening reads them as text, and so must the check of
// the key material and the master password change, or the change would leave the old salt.
TEST_F(KeyMaterialTest, KeysStoredAsBlobsStillAllowWritesAndChanges) {
    make_vault()->close();
    raw().exec("UPDATE meta SET key = CAST(key AS BLOB) WHERE key <> 'format_version'");
    Vault vault(vault_path());
    vault.open(PASSWORD);
    vault.add_entry(sample("a"));
    vault.add_entry(sample("b"));
    vault.change_password(NEW_PASSWORD);
    vault.add_entry(sample("c"));
    vault.close();
    vault.open(NEW_PASSWORD);
    EXPECT_EQ(services(vault.list_entries()), (std::vector<std::string>{"a", "b", "c"}));
}

// A second row of a key slipped in after opening (its key stored as a BLOB, which the primary
// key lets pass) leaves no telling which the file means, whether or not it repeats the value:
// the next write refuses the file as opening would, and writes nothing.
TEST_F(KeyMaterialTest, ARepeatedKeyAfterOpeningIsRefusedByTheNextWrite) {
    for (const char* repeated : {"salt", "check_nonce", "check_ciphertext"}) {
        SCOPED_TRACE(repeated);
        TearDown();
        SetUp();
        auto vault = make_vault();
        vault->add_entry(sample("a"));
        raw().exec(std::string("INSERT INTO meta SELECT CAST(key AS BLOB), value FROM meta "
                               "WHERE key = '") +
                   repeated + "'");
        const std::string before = bytes_of(vault_path());
        EXPECT_THROW(vault->add_entry(sample("b")), VaultCorruptedError);
        EXPECT_EQ(bytes_of(vault_path()), before);
    }
}

// Two backups named for the same microsecond (a clock set back): the second takes the next
// free name, and the first stays as it was.
TEST_F(AddEntriesTest, BackupsOfOneInstantNeverReplaceEachOther) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    const auto instant = std::chrono::system_clock::now();
    VaultTestPeer::set_backup_clock(*vault, [&] { return instant; });
    const auto first = vault->create_backup().value();
    vault->add_entry(sample("b"));
    const auto second = vault->create_backup().value();
    const auto third = vault->create_backup().value();
    EXPECT_EQ(std::set({first, second, third}).size(), 3u);
    for (const auto& [backup, count] : {std::pair{first, 1u}, {second, 2u}, {third, 2u}}) {
        Vault copy(backup);
        copy.open(PASSWORD);
        EXPECT_EQ(copy.list_entries().size(), count) << backup;
    }
}

}  // namespace
}  // namespace quivane
