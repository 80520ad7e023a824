// A vault in a synced folder: another program renames a file over the vault at any instant of
// a change. Whatever the instant, the file at the path afterwards reads whole, a change is
// either made or refused, neither version is lost, and a refused change leaves the backups as
// they were.

#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "../without_mode_overrides.hpp"
#include "vault/conflict_copies.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {
namespace fs = std::filesystem;

const std::string REPLACED =
    "Le coffre a été remplacé, déplacé ou supprimé par un autre programme. Réessaie ; s'il a été "
    "déplacé ou supprimé, remets-le d'abord à sa place.";

std::vector<std::string> services_in(const fs::path& file) {
    Vault vault(file);
    vault.open(PASSWORD);
    std::vector<std::string> services;
    for (const Entry& entry : vault.list_entries()) {
        services.push_back(entry.service);
    }
    return services;
}

std::vector<std::string> sorted_services(const fs::path& file, const std::string& password) {
    Vault vault(file);
    vault.open(password);
    std::vector<std::string> services;
    for (const Entry& entry : vault.list_entries()) {
        services.push_back(entry.service);
    }
    std::sort(services.begin(), services.end());
    return services;
}

// What a change does when another version of the vault is renamed over the file at a step:
// refused, nothing written; made on the renamed-in version, which it follows; or made on the
// file it holds, the renamed-in version kept beside the vault as a conflict copy.
enum class Outcome { refused, followed, kept_beside };

struct Change {
    std::string name;
    std::function<void(Vault&)> run;
    // The services at the path once the change is made on the vault with a, b and c.
    std::vector<std::string> after;
    std::string password_after;
    // The steps a rename is tried at, with what becomes of the change.
    std::vector<std::pair<std::string, Outcome>> steps;
};

class SyncTest : public VaultTest {
  protected:
    // The vault with entries a and b, and the same vault as another device changed it (one
    // more entry), both closed: copied for each case, which spares their key derivations.
    void make_models() {
        {
            Vault vault(dir / "modele" / "coffre.quivane");
            vault.create(PASSWORD);
            vault.add_entries({sample("a"), sample("b")});
        }
        fs::create_directories(dir / "autre");
        fs::copy_file(dir / "modele" / "coffre.quivane", dir / "autre" / "coffre.quivane");
        Vault other(dir / "autre" / "coffre.quivane");
        other.open(PASSWORD);
        other.add_entry(sample("venue d'ailleurs"));
    }
    fs::path fresh_vault(const std::string& name) {
        const fs::path path = dir / name / "coffre.quivane";
        fs::create_directories(path.parent_path());
        fs::copy_file(dir / "modele" / "coffre.quivane", path);
        return path;
    }
    // Renames a copy of the other device's vault over `path`, as a sync tool does.
    void replace(const fs::path& path) {
        const fs::path arriving = path.parent_path() / ".syncthing.coffre.quivane.tmp";
        fs::copy_file(dir / "autre" / "coffre.quivane", arriving);
        ASSERT_EQ(::rename(arriving.c_str(), path.c_str()), 0);
    }
    const std::vector<std::string> other_services{"a", "b", "venue d'ailleurs"};

    // Makes `change` on a fresh vault with a, b and c, calls `at_step` at `step`, and checks
    // that the outcome is `outcome`.
    void expect_outcome(const Change& change, const std::string& step, Outcome outcome,
                        const std::string& where,
                        const std::function<void(const fs::path&)>& at_step) {
        const fs::path path = fresh_vault(where);
        const fs::path folder = path.parent_path();
        const fs::path backups = folder / "Sauvegardes";
        Vault vault(path);
        vault.open(PASSWORD);
        vault.add_entry(sample("c"));  // one backup to keep
        const auto backups_before = names_in(backups);
        VaultTestPeer::set_step_hook(vault, [&](std::string_view now) {
            if (now == step) {
                at_step(path);
            }
        });
        if (outcome == Outcome::refused) {
            EXPECT_EQ(error_text<VaultReplacedError>([&] { change.run(vault); }), REPLACED)
                << where;
        } else {
            change.run(vault);
        }
        VaultTestPeer::set_step_hook(vault, nullptr);
        std::set<std::string> names = names_in(folder);
        switch (outcome) {
            case Outcome::refused:
                // Byte for byte the file that was renamed in: whole, and without the change.
                EXPECT_EQ(bytes_of(path), bytes_of(dir / "autre" / "coffre.quivane")) << where;
                EXPECT_EQ(names_in(backups), backups_before) << where;
                break;
            case Outcome::followed: {
                // The change on the renamed-in version, which became its backup.
                auto expected = other_services;
                expected.insert(expected.end(), change.after.begin() + 3, change.after.end());
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(sorted_services(path, change.password_after), expected) << where;
                EXPECT_EQ(names_in(backups).size(), backups_before.size() + 1) << where;
                break;
            }
            case Outcome::kept_beside: {
                EXPECT_EQ(sorted_services(path, change.password_after), change.after) << where;
                EXPECT_EQ(names_in(backups).size(), backups_before.size() + 1) << where;
                const auto copies = conflict_copies(path);
                ASSERT_EQ(copies.size(), 1u) << where;
                EXPECT_EQ(bytes_of(copies.front()), bytes_of(dir / "autre" / "coffre.quivane"))
                    << where;
                names.erase(copies.front().filename().string());
                break;
            }
        }
        EXPECT_EQ(names, (std::set<std::string>{"coffre.quivane", "Sauvegardes"})) << where;
    }

    static std::vector<Change> changes() {
        using enum Outcome;
        // Before the lock a change that reads no row follows the renamed-in version; one that
        // read rows by id is refused. Once the lock is held the change goes through on the file
        // it holds, and the renamed-in version is kept beside.
        const std::vector<std::pair<std::string, Outcome>> reading = {{"begin", refused},
                                                                      {"locked", kept_beside},
                                                                      {"sealed", kept_beside},
                                                                      {"written", kept_beside},
                                                                      {"backup", kept_beside}};
        auto adding = reading;
        adding.front().second = followed;
        auto password = reading;
        password.insert(password.begin() + 2, {{"listed", kept_beside}, {"derived", kept_beside}});
        auto deleting = reading;
        deleting.erase(deleting.begin() + 2);
        Entry edited = sample("a modifiée");
        edited.id = 1;
        const std::string new_password = "un tout autre mot de passe";
        return {
            {"add",
             [](Vault& v) { v.add_entry(sample("nouvelle")); },
             {"a", "b", "c", "nouvelle"},
             PASSWORD,
             adding},
            {"batch",
             [](Vault& v) {
                 v.add_entries({sample("n1"), sample("n2")});
             },
             {"a", "b", "c", "n1", "n2"},
             PASSWORD,
             adding},
            {"update",
             [edited](Vault& v) { v.update_entry(edited); },
             {"a modifiée", "b", "c"},
             PASSWORD,
             reading},
            {"delete", [](Vault& v) { v.delete_entry(2); }, {"a", "c"}, PASSWORD, deleting},
            {"password",
             [new_password](Vault& v) { v.change_password(new_password); },
             {"a", "b", "c"},
             new_password,
             password},
        };
    }
};

TEST_F(SyncTest, ARenameAtAnyStepOfAChangeLosesNeitherVersion) {
    make_models();
    for (const Change& change : changes()) {
        for (const auto& [step, outcome] : change.steps) {
            for (const bool reader : {false, true}) {
                const std::string where =
                    change.name + "-" + step + (reader ? "-with-a-reader" : "");
                expect_outcome(change, step, outcome, where, [&](const fs::path& path) {
                    replace(path);
                    // Another program of ours opening the path in the middle of the change
                    // reads the renamed-in file as it is.
                    if (reader) {
                        EXPECT_EQ(services_in(path), other_services) << where;
                    }
                });
            }
        }
    }
}

// A sync tool removes the vault, then renames its own version in (Syncthing's order when it
// keeps a conflict copy): for the instant between, no file is at the path. A change that meets
// that instant at any step, the swap included, waits it out and ends as it does when the
// rename comes in one step.
TEST_F(SyncTest, TheInstantBetweenASyncToolsRemovalAndItsRenameIsWaitedOut) {
    make_models();
    for (Change change : changes()) {
        change.steps.emplace_back("swap", Outcome::kept_beside);
        for (const auto& [step, outcome] : change.steps) {
            std::jthread renaming;
            expect_outcome(change, step, outcome, "gap-" + change.name + "-" + step,
                           [&](const fs::path& path) {
                               if (renaming.joinable()) {
                                   return;  // a step met again: the sync tool came once
                               }
                               fs::remove(path);
                               renaming = std::jthread([this, path] {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                   replace(path);
                               });
                           });
        }
    }
}

TEST_F(SyncTest, TwentyRefusedWritesKeepEveryBackup) {
    make_models();
    const fs::path path = fresh_vault("refus");
    Vault vault(path);
    vault.open(PASSWORD);
    for (int i = 0; i < 3; ++i) {
        vault.add_entry(sample("ajout " + std::to_string(i)));
    }
    const auto backups = names_in(path.parent_path() / "Sauvegardes");
    ASSERT_EQ(backups.size(), 3u);
    replace(path);
    // An edit by id was read from the file that left the path: the entry under that id in the
    // version renamed in may be another one.
    Entry edited = sample("refusée");
    edited.id = 1;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(error_text<VaultReplacedError>([&] { vault.update_entry(edited); }), REPLACED);
    }
    EXPECT_EQ(names_in(path.parent_path() / "Sauvegardes"), backups);
    EXPECT_EQ(services_in(path), other_services);
}

TEST_F(SyncTest, AReadOnlyVaultFileIsNotReplaced) {
    const quivane::WithoutModeOverrides as_a_user;
    ASSERT_TRUE(as_a_user.lowered());
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    fs::permissions(vault_path(), fs::perms::owner_read);
    const std::string before = bytes_of(vault_path());
    try {
        vault->add_entry(sample("b"));
        ADD_FAILURE() << "written";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EACCES);
    }
    EXPECT_EQ(bytes_of(vault_path()), before);
    EXPECT_FALSE(fs::exists(vault->backup_directory()));
}

TEST_F(SyncTest, AMovedOrDeletedVaultRefusesWrites) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    fs::rename(vault_path(), dir / "ailleurs.quivane");
    EXPECT_EQ(error_text<VaultReplacedError>([&] { vault->add_entry(sample("b")); }), REPLACED);
    EXPECT_FALSE(fs::exists(vault_path()));
    // What was read stays readable.
    EXPECT_EQ(vault->list_entries().size(), 1u);
}

// Another program of ours changed the vault the ordinary way: its change replaced the file, and
// the file it replaced became its backup. This one follows, reads and writes the new file.
TEST_F(SyncTest, AChangeOfAnotherProgramOfOursIsFollowed) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    Vault other(vault_path());
    other.open(PASSWORD);
    other.add_entry(sample("b"));
    EXPECT_EQ(vault->list_entries().size(), 2u);
    other.add_entry(sample("c"));
    vault->add_entry(sample("d"));
    EXPECT_EQ(services_in(vault_path()), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(SyncTest, AChangeFromOutsideIsSeenOnceWhateverItsWay) {
    make_models();
    const fs::path path = fresh_vault("suivi");
    Vault vault(path);
    vault.open(PASSWORD);
    EXPECT_FALSE(vault.follow_outside_change());
    vault.add_entry(sample("de ce programme"));
    EXPECT_FALSE(vault.follow_outside_change()) << "its own change is not from outside";

    Vault other(path);
    other.open(PASSWORD);
    other.add_entry(sample("d'un autre programme"));
    EXPECT_TRUE(vault.follow_outside_change());
    EXPECT_FALSE(vault.follow_outside_change());
    EXPECT_EQ(vault.list_entries().size(), 4u);

    // Written in place by another tool.
    raw(path).exec("UPDATE entries SET updated_at = '2001-01-01T00:00:00' WHERE id = 1");
    EXPECT_TRUE(vault.follow_outside_change());

    replace(path);
    EXPECT_TRUE(vault.follow_outside_change());
    EXPECT_EQ(vault.list_entries().size(), other_services.size());

    other.close();
    Vault changer(path);
    changer.open(PASSWORD);
    changer.change_password("un autre mot de passe");
    EXPECT_EQ(
        error_text<VaultChangedError>([&] { vault.follow_outside_change(); }),
        "Le coffre a été remplacé par une version fermée sous une autre clé : son mot de passe "
        "maître a changé, ou il a été choisi de nouveau. Réessaie avec son mot de passe maître "
        "actuel.");
}

TEST_F(SyncTest, AnEntryChangedElsewhereSinceItWasReadIsNotOverwritten) {
    auto vault = make_vault();
    vault->add_entries({sample("a"), sample("b")});
    Listing listing;
    vault->refresh_listing(listing);
    const auto nonce_of = [&](std::int64_t id) { return listing.version_of(id).value().nonce; };
    Vault other(vault_path());
    other.open(PASSWORD);
    Entry edited = sample("a, modifiée ici");
    edited.id = 1;
    Entry elsewhere = sample("a, modifiée ailleurs");
    elsewhere.id = 1;
    other.update_entry(elsewhere);
    other.delete_entry(2);
    const std::string changed =
        "La fiche a été modifiée par un autre programme depuis qu'elle a été lue : rien n'a été "
        "écrit. Réessaie sur sa version actuelle.";
    const std::string removed =
        "La fiche a été supprimée par un autre programme depuis qu'elle a été lue : rien n'a été "
        "écrit.";
    const auto backups = names_in(vault->backup_directory());
    EXPECT_EQ(
        error_text<EntryChangedError>([&] { vault->update_entry_read_as(edited, nonce_of(1)); }),
        changed);
    Entry gone = sample("b modifiée");
    gone.id = 2;
    EXPECT_EQ(
        error_text<EntryChangedError>([&] { vault->update_entry_read_as(gone, nonce_of(2)); }),
        removed);
    EXPECT_EQ(names_in(vault->backup_directory()), backups);
    EXPECT_EQ(services(vault->list_entries()), std::vector<std::string>{"a, modifiée ailleurs"});

    // Read again, the entry can be changed.
    vault->refresh_listing(listing);
    vault->update_entry_read_as(edited, nonce_of(1));
    EXPECT_EQ(services(vault->list_entries()), std::vector<std::string>{"a, modifiée ici"});
}

// The guard compares the row's stored bytes: a rewrite that kept the nonce is a change, and a
// deletion is guarded as an edit is; each refusal says whether the row changed or went.
TEST_F(SyncTest, GuardedEditsAndDeletionsCompareTheStoredBytes) {
    auto vault = make_vault();
    vault->add_entries({sample("a"), sample("b"), sample("c")});
    Listing listing;
    vault->refresh_listing(listing);
    const auto version_of = [&](std::int64_t id) { return *listing.version_of(id); };
    const Vault::RowVersion a = version_of(1), b = version_of(2), c = version_of(3);
    {
        // Entry 1 rewritten in place under its own nonce; entry 3 removed.
        Vault other(vault_path());
        other.open(PASSWORD);
        SQLite::Database db(vault_path().string(), SQLite::OPEN_READWRITE);
        SQLite::Statement flip(db, "UPDATE entries SET ciphertext = ? WHERE id = 1");
        Entry replaced = sample("a réécrite");
        Vault::Sealed sealed = other.encrypt_entry(replaced);
        flip.bind(1, sealed.second.data(), static_cast<int>(sealed.second.size()));
        flip.exec();
        other.delete_entry(3);
    }
    struct Case {
        const char* name;
        std::function<void()> act;
        bool removed;
    };
    Entry edited = sample("modifiée ici");
    edited.id = 1;
    const std::vector<Case> cases = {
        {"edit, same nonce", [&] { vault->update_entry_read_as(edited, a); }, false},
        {"delete, same nonce", [&] { vault->delete_entry_read_as(1, a); }, false},
        {"delete, gone", [&] { vault->delete_entry_read_as(3, c); }, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        try {
            item.act();
            ADD_FAILURE() << "not refused";
        } catch (const EntryChangedError& error) {
            EXPECT_EQ(error.removed(), item.removed);
        }
    }
    // Row 1 no longer opens (its ciphertext is not sealed under its nonce): counted raw.
    const auto rows = [&] {
        SQLite::Database db(vault_path().string(), SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT group_concat(id) FROM entries").getString();
    };
    EXPECT_EQ(rows(), "1,2");
    // The unchanged row goes as asked.
    vault->delete_entry_read_as(2, b);
    EXPECT_EQ(rows(), "1");
}

TEST_F(SyncTest, LinksOnTheWayToTheVaultItsCopyAndItsBackups) {
    fs::create_directories(dir / "reel");
    fs::create_directory_symlink(dir / "reel", dir / "lien");
    fs::create_directories(dir / "ailleurs");
    fs::create_directory_symlink(dir / "ailleurs", dir / "reel" / "Sauvegardes");
    {
        Vault vault(dir / "lien" / "coffre.quivane");
        vault.create(PASSWORD);
        const auto id = vault.add_entry(sample("a"));
        vault.add_entry(sample("b"));
        Entry edited = sample("a modifiée");
        edited.id = id;
        vault.update_entry(edited);
        vault.delete_entry(id);
        vault.save_copy(dir / "lien" / "copie.quivane");
    }
    EXPECT_EQ(services_in(dir / "reel" / "coffre.quivane"), std::vector<std::string>{"b"});
    EXPECT_EQ(services_in(dir / "reel" / "copie.quivane"), std::vector<std::string>{"b"});
    EXPECT_TRUE(fs::is_symlink(dir / "reel" / "Sauvegardes"));
    EXPECT_EQ(names_in(dir / "ailleurs").size(), 3u);

    // A link at the vault's own name stays a link: the change lands in the file it leads to.
    fs::create_symlink(dir / "reel" / "coffre.quivane", dir / "raccourci.quivane");
    {
        Vault vault(dir / "raccourci.quivane");
        vault.open(PASSWORD);
        vault.add_entry(sample("c"));
    }
    EXPECT_TRUE(fs::is_symlink(dir / "raccourci.quivane"));
    EXPECT_EQ(services_in(dir / "reel" / "coffre.quivane"), (std::vector<std::string>{"b", "c"}));
}

TEST_F(SyncTest, AVaultInWalModeIsPutBackInRollbackMode) {
    make_vault()->add_entry(sample("a"));
    {
        auto db = raw();
        ASSERT_EQ(db.execAndGet("PRAGMA journal_mode=WAL").getString(), "wal");
        // The change stays in the log beside the file, as another tool may leave it.
        sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        db.exec("UPDATE entries SET created_at='2001-01-01T00:00:00'");
    }
    ASSERT_TRUE(fs::exists(dir / "coffre.quivane-wal"));
    Vault vault(vault_path());
    vault.open(PASSWORD);
    EXPECT_FALSE(fs::exists(dir / "coffre.quivane-wal"));
    vault.add_entry(sample("b"));
    EXPECT_EQ(vault.list_entries().size(), 2u);
    auto db = raw();
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "delete");
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM entries WHERE created_at='2001-01-01T00:00:00'")
                  .getInt(),
              1);
}

TEST_F(SyncTest, SomethingOtherThanAFileAtTheVaultsName) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("/nulle/part", p); }},
        {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const Case& item : cases) {
        const fs::path path = dir / (std::string(item.name) + ".quivane");
        item.make(path);
        const std::string sentence = not_a_vault_file_message(path.string());
        Vault vault(path);
        EXPECT_FALSE(vault.exists()) << item.name;
        EXPECT_EQ(vault.path_problem(), sentence) << item.name;
        EXPECT_EQ(error_text<VaultPathError>([&] { vault.open(PASSWORD); }), sentence) << item.name;
        EXPECT_EQ(error_text<VaultPathError>([&] { vault.create(PASSWORD); }), sentence)
            << item.name;
    }
    EXPECT_EQ(Vault(dir / "absent.quivane").path_problem(), std::nullopt);
}

}  // namespace
}  // namespace quivane
