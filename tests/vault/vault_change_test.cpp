/*
 * Checks the two operations that rewrite a whole vault: saving a copy elsewhere and changing the
 * master password. The copy tests look at the destination and its folder, then open the result as
 * a second vault. The change tests compare the file before and after through a separate SQLite
 * connection, and reopen it with the old and the new password. The failure cases share one demand:
 * whatever stops the operation, the former password still opens the file and no extra backup
 * appears where one is counted.
 */
#include <fstream>
#include <iterator>

#include "vault/base64.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {

using CopyTest = VaultTest;
using ChangeTest = VaultTest;

const std::string NEW_PASSWORD = "nouveau mot de passe";

// Returns an empty list when the folder does not exist, since directory_iterator would throw on
// it. Files come in no particular order and are not filtered by name.
std::vector<std::filesystem::path> backups_of(const Vault& vault) {
    std::vector<std::filesystem::path> out;
    if (std::filesystem::exists(vault.backup_directory())) {
        for (const auto& item : std::filesystem::directory_iterator(vault.backup_directory())) {
            out.push_back(item.path());
        }
    }
    return out;
}

TEST_F(CopyTest, CopyOpensWithTheCurrentPasswordInNewFolders) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    vault->add_entry(sample("b"));
    const auto destination = dir / "x" / "y" / "copie.bin";
    // Counted before the copy and compared after it: copying changes nothing in the vault, so it
    // must not add a backup.
    const auto backups = backups_of(*vault).size();
    EXPECT_EQ(vault->save_copy(destination), destination);
    // Written under a temporary name of its own, which is gone once the copy is in place.
    const auto folder = destination.parent_path();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    EXPECT_EQ(backups_of(*vault).size(), backups);
    Vault copy(destination);
    copy.open(PASSWORD);
    EXPECT_EQ(copy.list_entries(), vault->list_entries());
}

TEST_F(CopyTest, CopyReplacesAnExistingFileWhole) {
    auto vault = make_vault();
    const auto destination = dir / "copie.quivane";
    { std::ofstream(destination) << std::string(1 << 20, 'z'); }
    // A file of the name that a fixed temporary name would have is not the copy's business.
    { std::ofstream(dir / "copie.quivane.tmp") << "stale"; }
    vault->save_copy(destination);
    Vault copy(destination);
    EXPECT_NO_THROW(copy.open(PASSWORD));
    EXPECT_LT(std::filesystem::file_size(destination), 1u << 20);
    std::ifstream stale(dir / "copie.quivane.tmp");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stale), {}), "stale");
}

TEST_F(CopyTest, RefusesToCopyOverTheOpenVault) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(vault_path(), dir / "lien.quivane");
    // Three ways to reach the same file: its own path, a detour through "..", and a symbolic link.
    // Comparing the paths as text would catch only the first.
    const std::filesystem::path destinations[] = {
        vault_path(), dir / "sub" / ".." / "coffre.quivane", dir / "lien.quivane"};
    for (const auto& destination : destinations) {
        EXPECT_EQ(error_text<std::invalid_argument>([&] { vault->save_copy(destination); }),
                  "Une copie ne peut pas remplacer le coffre ouvert.")
            << destination;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "coffre.quivane.tmp"));
    // Adding, closing and reopening shows that the refused copies left the vault both writable and
    // readable.
    vault->add_entry(sample("b"));
    vault->close();
    Vault reopened(vault_path());
    reopened.open(PASSWORD);
    EXPECT_EQ(reopened.list_entries().size(), 2u);
}

TEST_F(ChangeTest, NewPasswordOpensOldDoesNot) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    vault->add_entry(sample("b"));
    std::string nonces;
    {
        // Dates far in the past make the renewal of updated_at visible; two real timestamps could
        // fall in the same second. The block closes this second connection before the password
        // change starts.
        auto db = raw();
        db.exec(
            "UPDATE entries SET created_at='2000-01-01T00:00:00', "
            "updated_at='2000-01-01T00:00:00'");
        nonces = db.execAndGet("SELECT group_concat(hex(nonce)) FROM entries").getString();
    }
    const auto before = vault->list_entries();

    vault->change_password(NEW_PASSWORD);
    EXPECT_EQ(vault->list_entries(), before);  // the new key is in memory
    vault->close();

    Vault reopened(vault_path());
    EXPECT_THROW(reopened.open(PASSWORD), WrongPasswordError);
    reopened.open(NEW_PASSWORD);
    EXPECT_EQ(reopened.list_entries(), before);
    auto db = raw();
    // Counts the rows that kept their creation date but got a new update date; both entries must
    // qualify.
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM entries WHERE created_at='2000-01-01T00:00:00'"
                            " AND updated_at<>'2000-01-01T00:00:00'")
                  .getInt(),
              2);
    // The nonces are joined into one text, so this shows that the entries were sealed again and
    // not carried over as they were.
    EXPECT_NE(db.execAndGet("SELECT group_concat(hex(nonce)) FROM entries").getString(), nonces);
    // Hex 31 is the character "1", so the format version is the same text after the change.
    EXPECT_EQ(db.execAndGet("SELECT hex(value) FROM meta WHERE key='format_version'").getString(),
              "31");

    const auto backups = backups_of(reopened);
    ASSERT_EQ(backups.size(), 2u);  // the second add, the change
    // The folder listing has no order, so the backup made by the change is picked by its write
    // time.
    const auto newest = std::max_element(backups.begin(), backups.end(), [](auto& a, auto& b) {
        return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
    });
    // This backup was taken before the entries were sealed under the new key, so it holds both of
    // them and opens with the former password only.
    Vault backup(*newest);
    EXPECT_THROW(backup.open(NEW_PASSWORD), WrongPasswordError);
    backup.open(PASSWORD);
    EXPECT_EQ(backup.list_entries().size(), 2u);
}

TEST_F(ChangeTest, SamePasswordStillRenewsEverything) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    // Opens a fresh connection on each call and gathers the meta values with the entry's nonce and
    // ciphertext. The second query returns only its first row, which is enough for a vault of one
    // entry.
    const auto snapshot = [&] {
        auto db = raw();
        return db.execAndGet("SELECT group_concat(hex(value)) FROM meta").getString() +
               db.execAndGet("SELECT hex(nonce) || hex(ciphertext) FROM entries").getString();
    };
    const std::string before = snapshot();
    const Key key_before = VaultTestPeer::key_buffer(*vault);
    vault->change_password(PASSWORD);
    EXPECT_NE(snapshot(), before);
    EXPECT_NE(VaultTestPeer::key_buffer(*vault), key_before);
    // Derives the key again from the password and the salt now on disk. If the key in memory did
    // not match that salt, entries added afterwards could not be read once the vault is reopened.
    const Bytes salt =
        b64decode(raw().execAndGet("SELECT value FROM meta WHERE key='salt'").getString());
    EXPECT_EQ(VaultTestPeer::key_buffer(*vault), Vault::derive_key(PASSWORD, salt));
}

TEST_F(ChangeTest, EmptyVaultChangesWithoutBackup) {
    auto vault = make_vault();
    vault->change_password(NEW_PASSWORD);
    EXPECT_TRUE(backups_of(*vault).empty());
    vault->close();
    Vault reopened(vault_path());
    EXPECT_NO_THROW(reopened.open(NEW_PASSWORD));
}

TEST_F(ChangeTest, EmptyNewPasswordChangesNothingAndLeavesNoBackup) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    vault->add_entry(sample("b"));
    // The empty password is refused before the backup step, which is why the count below stays at
    // the one made by the second add.
    EXPECT_EQ(error_text<std::invalid_argument>([&] { vault->change_password(""); }),
              "Le mot de passe maître ne peut pas être vide.");
    EXPECT_EQ(backups_of(*vault).size(), 1u);  // the second add's
    vault->close();
    Vault reopened(vault_path());
    EXPECT_NO_THROW(reopened.open(PASSWORD));
}

TEST_F(ChangeTest, DamagedEntryStopsTheChangeBeforeAnyBackup) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    vault->add_entry(sample("b"));
    const auto backups = backups_of(*vault).size();
    // One byte is too short to hold even the GCM tag, so entry 2 cannot be decrypted. The change
    // has to read each entry to seal it again, and must meet this failure before it makes a
    // backup.
    raw().exec("UPDATE entries SET ciphertext = X'00' WHERE id = 2");
    EXPECT_EQ(error_text<VaultCorruptedError>([&] { vault->change_password(NEW_PASSWORD); }),
              "La fiche numéro 2 est endommagée.");
    EXPECT_EQ(backups_of(*vault).size(), backups);
    vault->close();
    Vault reopened(vault_path());
    // Opening succeeds although entry 2 is damaged, so the password check does not depend on the
    // entries.
    EXPECT_NO_THROW(reopened.open(PASSWORD));
}

TEST_F(ChangeTest, LockedDatabaseLeavesTheOldPassword) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    // Shortens the wait for the lock, so that the test does not sit through the normal timeout.
    VaultTestPeer::set_busy_timeout(*vault, 200);
    {
        auto other = raw();
        // IMMEDIATE takes the write lock at once, without writing anything, so the vault's own
        // write finds the database busy until the rollback.
        other.exec("BEGIN IMMEDIATE");
        EXPECT_EQ(error_text<VaultBusyError>([&] { vault->change_password(NEW_PASSWORD); }),
                  "Le coffre est utilisé par un autre programme.");
        other.exec("ROLLBACK");
    }
    // The old key still works in memory and on disk.
    vault->add_entry(sample("b"));
    // Entry "b" was added after the failed change. Had the new key stayed in memory, "b" would be
    // sealed under a key that the old password cannot give back, and the listing after reopening
    // would fail.
    EXPECT_EQ(vault->list_entries().size(), 2u);
    vault->close();
    Vault reopened(vault_path());
    EXPECT_THROW(reopened.open(NEW_PASSWORD), WrongPasswordError);
    reopened.open(PASSWORD);
    EXPECT_EQ(reopened.list_entries().size(), 2u);
}

}  // namespace
}  // namespace quivane
