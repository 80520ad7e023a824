// The last step of a change swaps the working copy with the file at the path in one system
// call. What a sync tool renames over the vault in the instant before is kept beside it as a
// conflict copy, the backups are dated and named once per state, and the vault keeps its owner.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "vault/conflict_copies.hpp"
#include "vault/conflict_merge.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> services_in(const fs::path& file, const std::string& password = PASSWORD) {
    Vault vault(file);
    vault.open(password);
    std::vector<std::string> services;
    for (const Entry& entry : vault.list_entries()) {
        services.push_back(entry.service);
    }
    return services;
}

// One change of each kind: the services before it, and after it under `password`.
struct SwapCase {
    const char* name;
    std::vector<std::string> before;
    std::function<void(Vault&)> change;
    std::vector<std::string> after;
    std::string password = PASSWORD;
};

class SwapTest : public VaultTest {
  protected:
    static std::vector<SwapCase> swap_cases() {
        Entry edited = sample("a modifiée");
        edited.id = 1;
        return {
            {"add", {"a", "b"}, [](Vault& v) { v.add_entry(sample("c")); }, {"a", "b", "c"}},
            {"add to an empty vault", {}, [](Vault& v) { v.add_entry(sample("c")); }, {"c"}},
            {"update",
             {"a", "b"},
             [edited](Vault& v) { v.update_entry(edited); },
             {"a modifiée", "b"}},
            {"delete", {"a", "b"}, [](Vault& v) { v.delete_entry(2); }, {"a"}},
            {"password",
             {"a", "b"},
             [](Vault& v) { v.change_password("un autre mot de passe"); },
             {"a", "b"},
             "un autre mot de passe"},
        };
    }
    // The vault with `services`, and beside the test's folder the same vault as another device
    // changed it (one more entry).
    fs::path other_device_copy(const std::vector<std::string>& services) {
        auto vault = make_vault();
        for (const auto& service : services) {
            vault->add_entry(sample(service));
        }
        vault.reset();
        const fs::path other = dir / "autre" / "coffre.quivane";
        fs::create_directories(other.parent_path());
        fs::copy_file(vault_path(), other);
        Vault changer(other);
        changer.open(PASSWORD);
        changer.add_entry(sample("venue d'ailleurs"));
        return other;
    }
    // Renames a copy of `other` over the vault, as a sync tool does.
    void sync_in(const fs::path& other) {
        const fs::path arriving = dir / ".syncthing.coffre.quivane.tmp";
        fs::copy_file(other, arriving);
        ASSERT_EQ(::rename(arriving.c_str(), vault_path().c_str()), 0);
    }
};

// Between the last look and the swap: the change is done, and the other device's file is kept
// under a name that check and merge look for.
TEST_F(SwapTest, AFileRenamedInJustBeforeTheSwapIsKeptAsAConflictCopy) {
    for (const SwapCase& item : swap_cases()) {
        SCOPED_TRACE(item.name);
        TearDown();
        SetUp();
        const fs::path other = other_device_copy(item.before);
        const std::string before = bytes_of(vault_path());
        Vault vault(vault_path());
        vault.open(PASSWORD);
        const std::size_t backups_before = vault.backups().size();
        std::vector<fs::path> told;
        vault.on_kept_copy([&](const fs::path& copy) { told.push_back(copy); });
        VaultTestPeer::set_step_hook(vault, [&](std::string_view step) {
            if (step == "swap") {
                sync_in(other);
            }
        });
        item.change(vault);

        EXPECT_EQ(services_in(vault_path(), item.password), item.after);
        const auto copies = conflict_copies(vault_path());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(told, copies);
        EXPECT_TRUE(bytes_of(copies[0]) == bytes_of(other));
        EXPECT_TRUE(is_conflict_copy_name("coffre.quivane", copies[0].filename().string()));
        // The file the change replaced is its backup when it held entries, and nothing else
        // of it stays beside the vault.
        const auto backups = vault.backups();
        ASSERT_EQ(backups.size(), backups_before + (item.before.empty() ? 0u : 1u));
        if (!item.before.empty()) {
            EXPECT_TRUE(bytes_of(backups[0].path) == before);
        }
        EXPECT_EQ(names_in(dir).size(), item.before.empty() ? 3u : 4u)
            << "vault, the other device's copy, its folder, the backups";
    }
}

// A sync tool that looked at the vault just before the swap removes the file at the path just
// after it and renames its own version in (Syncthing's order): the change, no longer at the
// path, is kept beside the vault for a merge, and the user is told where.
TEST_F(SwapTest, AChangeRemovedRightAfterItsSwapIsKeptAsAConflictCopy) {
    for (const SwapCase& item : swap_cases()) {
        SCOPED_TRACE(item.name);
        TearDown();
        SetUp();
        const fs::path other = other_device_copy(item.before);
        Vault vault(vault_path());
        vault.open(PASSWORD);
        std::vector<fs::path> told;
        vault.on_kept_copy([&](const fs::path& copy) { told.push_back(copy); });
        VaultTestPeer::set_step_hook(vault, [&](std::string_view step) {
            if (step == "swapped") {
                fs::remove(vault_path());
                sync_in(other);
            }
        });
        item.change(vault);
        VaultTestPeer::set_step_hook(vault, nullptr);

        EXPECT_TRUE(bytes_of(vault_path()) == bytes_of(other));
        const auto copies = conflict_copies(vault_path());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(told, copies);
        EXPECT_EQ(services_in(copies[0], item.password), item.after);
        for (const auto& name : names_in(dir)) {
            EXPECT_FALSE(name.starts_with(".~coffre.quivane-")) << "working copy left: " << name;
        }
    }
}

// No name of the folder leads to the working copy before the swap: a sync tool has nothing to
// pick up.
TEST_F(SwapTest, TheWorkingCopyHasNoNameUntilTheSwap) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    vault->add_entry(sample("b"));
    const auto names = names_in(dir);
    ASSERT_EQ(names, (std::set<std::string>{"coffre.quivane", "Sauvegardes"}));
    std::vector<std::string> seen;
    VaultTestPeer::set_step_hook(*vault, [&](std::string_view step) {
        if (step != "swap" && names_in(dir) != names) {
            seen.emplace_back(step);
        }
    });
    vault->add_entry(sample("c"));
    vault->change_password("un autre mot de passe");
    EXPECT_EQ(seen, std::vector<std::string>{});
    EXPECT_EQ(names_in(dir), names);
}

TEST_F(SwapTest, TheVaultKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser may give a file to another user";
    }
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    ASSERT_EQ(::chown(vault_path().c_str(), 12345, 12346), 0);
    ASSERT_EQ(::chmod(vault_path().c_str(), 0640), 0);
    vault->add_entry(sample("b"));
    struct stat status {};
    ASSERT_EQ(::stat(vault_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 12345u);
    EXPECT_EQ(status.st_gid, 12346u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(services_in(vault_path()), (std::vector<std::string>{"a", "b"}));
}

// A vault that came by sync with an old modification time: its backup is dated at the change,
// so the newest backup is the one pruning keeps.
TEST_F(SwapTest, TheBackupIsDatedAtTheChange) {
    auto vault = std::make_unique<Vault>(vault_path(), 2);
    vault->create(PASSWORD);
    for (const char* service : {"a", "b", "c"}) {
        vault->add_entry(sample(service));
    }
    const struct timespec old[2] = {{978307200, 0}, {978307200, 0}};  // 2001
    ASSERT_EQ(::utimensat(AT_FDCWD, vault_path().c_str(), old, 0), 0);
    const std::string before = bytes_of(vault_path());
    vault->add_entry(sample("d"));
    const auto backups = vault->backups();
    ASSERT_EQ(backups.size(), 2u);
    EXPECT_TRUE(bytes_of(backups[0].path) == before) << "the newest backup is not the last state";
}

// Two programs of ours opened an empty vault; the first one's change made no backup (there was
// nothing to keep), and the second one follows it all the same.
TEST_F(SwapTest, ASecondProgramOnAnEmptyVaultAddsAfterTheFirst) {
    auto first = make_vault();
    Vault second(vault_path());
    second.open(PASSWORD);
    first->add_entry(sample("a"));
    EXPECT_FALSE(fs::exists(first->backup_directory()));
    second.add_entry(sample("b"));
    EXPECT_EQ(services_in(vault_path()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SwapTest, AStaleWorkingCopyGoesAndTheUsersFilesStay) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    const std::vector<std::string> stale = {".~coffre.quivane-Ab3xZ9.tmp",
                                            ".~coffre.quivane-Ab3xZ9.tmp-journal"};
    const std::vector<std::string> users = {
        ".~coffre.quivane-Ab3xZ.tmp", ".~coffre.quivane-Ab3xZ9.tmp.bak",
        "~coffre.quivane-Ab3xZ9.tmp", ".~coffre.quivane-Ab3xZ9.txt",
        ".~autre.quivane-Ab3xZ9.tmp", ".~coffre.quivane-Ab3xZ99.tmp"};
    for (const auto& name : stale) {
        std::ofstream(dir / name) << "restes";
    }
    for (const auto& name : users) {
        std::ofstream(dir / name) << "à moi";
    }
    vault->add_entry(sample("b"));
    for (const auto& name : stale) {
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    for (const auto& name : users) {
        EXPECT_EQ(bytes_of(dir / name), "à moi") << name;
    }
}

// A change killed after its backup was made, before or after its working copy got a name: the
// next change keeps one backup of that state, under one name, and no copy.
TEST_F(SwapTest, AChangeKilledBeforeItsSwapLeavesOneBackupAndNoCopy) {
    for (const char* instant : {"backup", "swap"}) {
        SCOPED_TRACE(instant);
        TearDown();
        SetUp();
        make_vault()->add_entry(sample("a"));
        const std::string state = bytes_of(vault_path());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Vault dying(vault_path());
            dying.open(PASSWORD);
            VaultTestPeer::set_step_hook(dying, [&](std::string_view step) {
                if (step == instant) {
                    ::_exit(0);
                }
            });
            dying.add_entry(sample("jamais"));
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        Vault vault(vault_path());
        vault.open(PASSWORD);
        ASSERT_EQ(vault.backups().size(), 1u) << "the killed change's backup";
        vault.add_entry(sample("b"));
        const auto backups = vault.backups();
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_TRUE(bytes_of(backups[0].path) == state);
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"coffre.quivane", "Sauvegardes"}));
        EXPECT_EQ(services_in(vault_path()), (std::vector<std::string>{"a", "b"}));
    }
}

// Another program writes the vault in place under the database engine's rollback journal (an
// older release, a script), its transaction big enough that the journal is on disk and pages
// are written into the file. A program of ours whose open file has since become a backup tries
// to write: neither that backup nor the other program's journal is touched.
TEST_F(SwapTest, AFileThatBecameABackupNeverTakesAnotherWritersJournal) {
    auto held = make_vault();
    held->add_entry(sample("a"));
    held->add_entry(sample("b"));
    {
        Vault other(vault_path());
        other.open(PASSWORD);
        other.add_entry(sample("c"));
    }
    const auto backups = held->backups();
    ASSERT_FALSE(backups.empty());
    const fs::path backup = backups[0].path;
    const std::string backup_bytes = bytes_of(backup);

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(vault_path().c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA journal_mode=DELETE; PRAGMA cache_size=10; BEGIN;"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                           " WHERE i < 400)"
                           " INSERT INTO entries (nonce, ciphertext, created_at, updated_at)"
                           " SELECT randomblob(12), randomblob(2000), '2026-01-01T00:00:00',"
                           " '2026-01-01T00:00:00' FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);
    const fs::path journal = dir / "coffre.quivane-journal";
    ASSERT_TRUE(fs::exists(journal));
    const std::string journal_bytes = bytes_of(journal);
    ASSERT_GT(journal_bytes.size(), 512u) << "the journal holds pages: the file was written";

    VaultTestPeer::set_busy_timeout(*held, 100);
    EXPECT_ANY_THROW(held->add_entry(sample("d")));
    EXPECT_ANY_THROW(held->list_entries());
    EXPECT_TRUE(bytes_of(backup) == backup_bytes) << "the backup was written";
    EXPECT_TRUE(bytes_of(journal) == journal_bytes) << "the other writer's journal was touched";

    EXPECT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(writer);
    sqlite3_close(writer);
    EXPECT_EQ(raw().execAndGet("SELECT count(*) FROM entries").getInt(), 403);
    EXPECT_EQ(raw(backup).execAndGet("SELECT count(*) FROM entries").getInt(), 2);
}

// Reached through a link at its name, the vault keeps its backups beside its real file.
TEST_F(SwapTest, BackupsLieBesideTheRealFile) {
    fs::create_directories(dir / "reel");
    {
        Vault vault(dir / "reel" / "coffre.quivane");
        vault.create(PASSWORD);
        vault.add_entry(sample("a"));
    }
    fs::create_symlink(dir / "reel" / "coffre.quivane", dir / "raccourci.quivane");
    Vault linked(dir / "raccourci.quivane");
    linked.open(PASSWORD);
    linked.add_entry(sample("b"));
    EXPECT_EQ(linked.backup_directory(), dir / "reel" / "Sauvegardes");
    EXPECT_EQ(Vault(dir / "raccourci.quivane").backup_directory(), dir / "reel" / "Sauvegardes");
    EXPECT_FALSE(fs::exists(dir / "Sauvegardes"));
    EXPECT_EQ(Vault(dir / "reel" / "coffre.quivane").backups().size(), 1u);
}

// The state a change wrote stays reachable after a sync tool renamed another version over it
// and then destroyed its own conflict copy of it (a second conflict in the same second renames
// over the first): the next change keeps it beside the vault when the file at the path lacks
// its changes, and a merge brings them back. A version made on it keeps nothing.
TEST_F(SwapTest, AWrittenStateThatTheVaultLostIsKeptForAMerge) {
    struct Case {
        const char* name;
        bool made_on_the_change;
        bool kept;
    };
    for (const Case& item : {Case{"version made apart", false, true},
                             Case{"version made on the change", true, false}}) {
        SCOPED_TRACE(item.name);
        TearDown();
        SetUp();
        fs::path other = other_device_copy({"a", "b"});
        Vault vault(vault_path());
        vault.open(PASSWORD);
        std::vector<fs::path> told;
        vault.on_kept_copy([&](const fs::path& copy) { told.push_back(copy); });
        vault.keep_written_states_in(dir / "état de l'appareil");
        vault.add_entry(sample("la mienne"));
        if (item.made_on_the_change) {
            fs::remove(other);
            fs::copy_file(vault_path(), other);
            Vault changer(other);
            changer.open(PASSWORD);
            changer.add_entry(sample("venue d'ailleurs"));
        }
        sync_in(other);
        vault.add_entry(sample("suivante"));

        const auto copies = conflict_copies(vault_path());
        ASSERT_EQ(copies.size(), item.kept ? 1u : 0u);
        EXPECT_EQ(told, copies);
        if (item.kept) {
            EXPECT_EQ(services_in(copies[0]), (std::vector<std::string>{"a", "b", "la mienne"}));
            Vault copy(copies[0]);
            copy.open(PASSWORD);
            merge_open_vault(vault, copy, {PASSWORD}, false);
        }
        auto services = services_in(vault_path());
        std::sort(services.begin(), services.end());
        EXPECT_EQ(services, (std::vector<std::string>{"a", "b", "la mienne", "suivante",
                                                      "venue d'ailleurs"}));
    }
}

}  // namespace
}  // namespace quivane
