// The files the vault writes: modes that keep them the user's own whatever the umask, copies
// that replace a link at the destination instead of writing through it, backups that only
// take their name once whole, and pruning that a stray item in the backup folder cannot stop.

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "files/sync.hpp"
#include "vault/file_util.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using FilesTest = VaultTest;

unsigned mode_of(const fs::path& item) {
    struct stat status {};
    EXPECT_EQ(::lstat(item.c_str(), &status), 0) << item;
    return status.st_mode & 07777;
}

std::string content_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Sets a link's own modification time, not its target's.
void date_link(const fs::path& link, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << link;
}

class UmaskTest : public FilesTest, public ::testing::WithParamInterface<mode_t> {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        saved_ = ::umask(GetParam());
    }
    void TearDown() override {
        ::umask(saved_);
        FilesTest::TearDown();
    }
    mode_t saved_ = 022;
};

TEST_P(UmaskTest, EverythingTheVaultMakesIsTheUsersAlone) {
    const fs::path path = dir / "donnees" / "quivane" / "coffre.quivane";
    Vault vault(path);
    vault.create(PASSWORD);
    vault.add_entry(sample("a"));
    vault.add_entry(sample("b"));
    const fs::path copy = dir / "copies" / "x" / "copie.quivane";
    vault.save_copy(copy);

    for (const fs::path& file : {path, copy}) {
        EXPECT_EQ(mode_of(file), 0600u) << file;
    }
    for (const auto& item : fs::directory_iterator(vault.backup_directory())) {
        EXPECT_EQ(mode_of(item.path()), 0600u) << item.path();
    }
    for (const fs::path& folder : {dir / "donnees", dir / "donnees" / "quivane",
                                   vault.backup_directory(), dir / "copies", copy.parent_path()}) {
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
}

INSTANTIATE_TEST_SUITE_P(Umasks, UmaskTest, ::testing::Values(mode_t{000}, mode_t{022}),
                         [](const auto& test_info) {
                             return "Umask0" + std::to_string(test_info.param);
                         });

// Only a power cut would show a missing flush: each file the vault writes reaches the disk
// before it takes its name, and the folder's entry after.
TEST_F(FilesTest, EveryFileIsFlushedAndThenItsFolder) {
    std::unique_ptr<Vault> vault;
    const fs::path copy = dir / "copies" / "copie.quivane";
    const fs::path backups = vault_path().parent_path() / "Sauvegardes";
    fs::path backup;
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<fs::path> flushed;
        const fs::path* made = nullptr;  // a file whose name the act gives, flushed too
    };
    const Case cases[] = {
        {"creation", [&] { vault = make_vault(); }, {vault_path(), vault_path().parent_path()}},
        {"changes, the second backed up",
         [&] {
             vault->add_entry(sample("a"));
             vault->add_entry(sample("b"));
         },
         {vault_path(), vault_path().parent_path(), backups}},
        {"copy", [&] { vault->save_copy(copy); }, {copy, copy.parent_path()}},
        {"backup", [&] { backup = vault->create_backup().value(); }, {backups}, &backup},
    };
    for (const Case& c : cases) {
        const SyncRecorder flushes;
        c.act();
        for (const fs::path& item : c.flushed) {
            EXPECT_TRUE(flushes.flushed(item)) << c.what << ": " << item;
        }
        if (c.made != nullptr) {
            EXPECT_TRUE(flushes.flushed(*c.made)) << c.what << ": " << *c.made;
        }
    }
}

// A backup folder on another file system, where the original cannot be linked: each backup is
// a whole copy, flushed before it takes its name, and the folder after.
TEST_F(FilesTest, BackupsCopiedToAnotherFileSystemAreFlushed) {
    const fs::path elsewhere = "/dev/shm";
    struct stat here {};
    struct stat there {};
    if (::stat(dir.c_str(), &here) != 0 || ::stat(elsewhere.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system at " << elsewhere;
    }
    std::string pattern = (elsewhere / "quivane-sauvegardes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const struct RemovedAtEnd {
        fs::path path;
        ~RemovedAtEnd() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removed{folder};
    fs::create_directory_symlink(folder, dir / "Sauvegardes");
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    const std::string before = content_of(vault_path());
    {
        const SyncRecorder flushes;
        vault->add_entry(sample("b"));
        const std::vector<std::string> made = names_in(folder);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_TRUE(flushes.flushed(folder / made[0])) << made[0];
        EXPECT_TRUE(flushes.flushed(folder));
        EXPECT_EQ(content_of(folder / made[0]), before);
    }
}

TEST_F(FilesTest, AnExistingFileKeepsItsModeAndWorks) {
    make_vault()->close();
    fs::permissions(vault_path(), fs::perms(0644));
    fs::create_directory(dir / "Sauvegardes");
    fs::permissions(dir / "Sauvegardes", fs::perms(0755));
    Vault vault(vault_path());
    vault.open(PASSWORD);
    vault.add_entry(sample("a"));
    vault.add_entry(sample("b"));
    EXPECT_EQ(vault.list_entries().size(), 2u);
    EXPECT_EQ(mode_of(vault_path()), 0644u);
    EXPECT_EQ(mode_of(dir / "Sauvegardes"), 0755u);
}

// A link where the copy goes is replaced by the copy; the file it pointed to is untouched, as
// is a link that another program put where a fixed temporary name would be.
TEST_F(FilesTest, ACopyReplacesALinkAndWritesThroughNone) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    const fs::path victim = dir / "victime.txt";
    { std::ofstream(victim) << "à garder"; }
    const fs::path destination = dir / "copie.quivane";
    fs::create_symlink(victim, destination);
    fs::create_symlink(victim, dir / "copie.quivane.tmp");
    const fs::path dangling = dir / "autre.quivane";
    fs::create_symlink(dir / "nulle part", dangling);

    for (const fs::path& target : {destination, dangling}) {
        vault->save_copy(target);
        EXPECT_FALSE(fs::is_symlink(target)) << target;
        Vault copy(target);
        copy.open(PASSWORD);
        EXPECT_EQ(services(copy.list_entries()), std::vector<std::string>{"a"});
    }
    EXPECT_EQ(content_of(victim), "à garder");
    EXPECT_FALSE(fs::exists(dir / "nulle part"));
    EXPECT_TRUE(fs::is_symlink(dir / "copie.quivane.tmp"));
    // Nothing else is left beside the copies.
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"autre.quivane", "coffre.quivane", "copie.quivane",
                                        "copie.quivane.tmp", "victime.txt"}));
}

// A copy that fails leaves the destination as it was and no file of its own beside it.
TEST_F(FilesTest, AFailedCopyLeavesNothingBehind) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    const fs::path destination = dir / "copie.quivane";
    fs::create_directory(destination);  // the rename of a file over a folder fails
    { std::ofstream(destination / "dedans") << "x"; }
    EXPECT_THROW(vault->save_copy(destination), fs::filesystem_error);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"coffre.quivane", "copie.quivane"}));
    EXPECT_EQ(names_in(destination), std::vector<std::string>{"dedans"});
}

// A backup that cannot take its name (a folder is in the way at every name it may take) leaves
// no file behind, and the change it came before does not happen.
TEST_F(FilesTest, ABackupThatCannotBeNamedLeavesNothing) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    const auto instant = std::chrono::system_clock::now();
    VaultTestPeer::set_backup_clock(*vault, [&] { return instant; });
    const fs::path folder = vault->backup_directory();
    fs::create_directories(folder);
    for (int later = 0; later < 1000; ++later) {
        const auto when = instant + std::chrono::microseconds(later);
        fs::create_directory(folder / ("coffre_" + local_backup_stamp(when) + ".quivane"));
    }
    EXPECT_ANY_THROW(vault->add_entry(sample("b")));
    for (const auto& item : fs::directory_iterator(folder)) {
        EXPECT_TRUE(fs::is_directory(item.path())) << item.path() << " was left behind";
    }
    EXPECT_EQ(services(vault->list_entries()), std::vector<std::string>{"a"});
}

// Items in the backup folder named like backups that are not: a link to nowhere, a link to a
// file elsewhere, a folder. Changes go on, links are dated and pruned as links, the file a
// link points to stays, the folder stays.
TEST_F(FilesTest, StrayItemsInTheBackupFolderStopNoChange) {
    const int limit = 3;
    Vault vault(vault_path(), limit);
    vault.create(PASSWORD);
    vault.add_entry(sample("a"));
    const fs::path folder = vault.backup_directory();
    fs::create_directories(folder);
    const fs::path victim = dir / "ailleurs.txt";
    { std::ofstream(victim) << "à garder"; }
    const std::time_t old = std::time(nullptr) - 3600;
    fs::create_symlink(dir / "nulle part", folder / "coffre_mort.quivane");
    date_link(folder / "coffre_mort.quivane", old);
    fs::create_symlink(victim, folder / "coffre_lien.quivane");
    date_link(folder / "coffre_lien.quivane", old + 1);
    fs::create_directory(folder / "coffre_dossier.quivane");
    // What a backup cut short by a crash leaves, and a file of another form.
    { std::ofstream(folder / ".sauvegarde-Ab12Cd.tmp") << "partiel"; }
    { std::ofstream(folder / ".sauvegarde-notes.txt") << "à l'utilisateur"; }
    // The listing that pruning keeps from: newest first by the links' own times (not by
    // name), without the folder or the temporary, which only pruning removes.
    std::vector<fs::path> listed;
    for (const Vault::Backup& backup : vault.backups()) {
        listed.push_back(backup.path);
    }
    EXPECT_EQ(listed, (std::vector<fs::path>{folder / "coffre_lien.quivane",
                                             folder / "coffre_mort.quivane"}));
    EXPECT_TRUE(fs::exists(folder / ".sauvegarde-Ab12Cd.tmp"));

    for (int i = 0; i < limit + 1; ++i) {
        vault.add_entry(sample("n" + std::to_string(i)));
    }
    const auto names = names_in(folder);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) {
                                return name.starts_with("coffre_2") && name.ends_with(".quivane");
                            }),
              limit);
    for (const char* gone :
         {"coffre_mort.quivane", "coffre_lien.quivane", ".sauvegarde-Ab12Cd.tmp"}) {
        EXPECT_EQ(std::find(names.begin(), names.end(), gone), names.end()) << gone;
    }
    for (const char* kept : {"coffre_dossier.quivane", ".sauvegarde-notes.txt"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), kept), names.end()) << kept;
    }
    EXPECT_EQ(content_of(victim), "à garder");
    EXPECT_EQ(vault.list_entries().size(), static_cast<std::size_t>(limit + 2));
    EXPECT_EQ(vault.backups().size(), static_cast<std::size_t>(limit));
}

}  // namespace
}  // namespace quivane
