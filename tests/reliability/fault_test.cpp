// Injected faults: a full file system, a read-only folder, an unwritable backup folder and
// another process holding the database's lock. Every change fails with the failure the fault
// causes, passed out unchanged, and leaves the vault's rows as they were; once the fault is
// gone the same open vault goes on working and opens again with its password.

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

#include "app/settings.hpp"
#include "child_process.hpp"
#include "fault_environment.hpp"
#include "fault_fixture.hpp"
#include "vault_test_peer.hpp"

namespace quivane::faults {
namespace {
namespace fs = std::filesystem;

const Expect FULL{true, {SQLITE_FULL}, {ENOSPC}};
// A folder that refuses new files: the database engine cannot open the backup, the copy or
// its journal; the file system refuses the folder.
const Expect READ_ONLY{true, {SQLITE_CANTOPEN, SQLITE_READONLY}, {EROFS, EACCES}};
const Expect LOCKED{true, {SQLITE_BUSY}, {}};
const Expect SUCCEEDS{false, {}, {}};

std::map<std::string, Expect> all_fail(const Expect& expect) {
    return {{"add", expect},    {"batch", expect}, {"update", expect},
            {"delete", expect}, {"copy", expect},  {"password", expect}};
}

#define SKIP_UNLESS_MOUNTS()                                                           \
    do {                                                                               \
        std::string why;                                                               \
        if (!can_mount(why)) {                                                         \
            GTEST_SKIP() << "needs root and mounts for a small tmpfs (" << why << ")"; \
        }                                                                              \
    } while (false)

TEST_F(FaultTest, FullFileSystem) {
    SKIP_UNLESS_MOUNTS();
    const fs::path disk = dir / "petit disque";
    mount_tmpfs(disk, 1024 * 1024);
    mounts.push_back(disk);
    auto vault = make_vault(disk / "coffre", 3);
    auto empty = make_vault(disk / "vide", 0);
    const std::string rows = rows_of(vault->path());
    const std::string empty_rows = rows_of(empty->path());
    fill_file_system(disk);

    std::cout << "  vault with entries (the backup fails):\n";
    check_operations(*vault, rows, disk / "copies" / "copie.quivane", all_fail(FULL));
    // No backup for an empty vault: the insert's and the re-key's transactions meet the fault.
    std::cout << "  empty vault (the transaction fails):\n";
    check_operations(*empty, empty_rows, disk / "copie.quivane",
                     {{"add", FULL}, {"batch", FULL}, {"copy", FULL}, {"password", FULL}});

    fs::remove(disk / "remplissage");
    check_recovers(std::move(vault));
    check_recovers(std::move(empty));
}

TEST_F(FaultTest, ReadOnlyFolder) {
    auto vault = make_vault(dir / "coffre", 3);
    auto empty = make_vault(dir / "vide", 0);
    const std::string rows = rows_of(vault->path());
    const std::string empty_rows = rows_of(empty->path());
    std::string why;
    for (const fs::path& folder : {dir / "coffre", dir / "vide"}) {
        if (!make_read_only(folder, why)) {
            GTEST_SKIP() << "cannot make a folder read-only: " << why;
        }
        mounts.push_back(folder);
    }

    std::cout << "  vault with entries:\n";
    check_operations(*vault, rows, dir / "coffre" / "copie.quivane", all_fail(READ_ONLY));
    std::cout << "  empty vault (no journal can be made):\n";
    check_operations(
        *empty, empty_rows, dir / "vide" / "copie.quivane",
        {{"add", READ_ONLY}, {"batch", READ_ONLY}, {"copy", READ_ONLY}, {"password", READ_ONLY}});

    make_writable(dir / "coffre");
    make_writable(dir / "vide");
    mounts.clear();
    check_recovers(std::move(vault));
    check_recovers(std::move(empty));
}

TEST_F(FaultTest, UnwritableBackupFolder) {
    auto vault = make_vault(dir, 3);
    const std::string rows = rows_of(vault->path());
    std::string why;
    if (!make_read_only(vault->backup_directory(), why)) {
        GTEST_SKIP() << "cannot make a folder read-only: " << why;
    }
    mounts.push_back(vault->backup_directory());

    auto expected = all_fail(READ_ONLY);
    expected["copy"] = SUCCEEDS;  // a copy makes no backup
    check_operations(*vault, rows, dir / "ailleurs" / "copie.quivane", expected);

    make_writable(vault->backup_directory());
    mounts.clear();
    check_recovers(std::move(vault));
}

Bytes file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Saving the settings through a full disk or into a read-only folder fails with the system's
// error and leaves the settings file as it was, whole.
TEST_F(FaultTest, SettingsSaveKeepsTheFileWhole) {
    struct Case {
        const char* name;
        std::set<int> errnos;
    };
    for (const Case& fault : {Case{"full", {ENOSPC}}, Case{"read-only", {EROFS, EACCES}}}) {
        const fs::path folder = dir / fault.name;
        std::string why;
        if (fault.name == std::string("full")) {
            if (!can_mount(why)) {
                std::cout << "  full disk skipped: needs root and mounts (" << why << ")\n";
                continue;
            }
            mount_tmpfs(folder, 256 * 1024);
            mounts.push_back(folder);
        }
        Settings settings(folder / "configuration.json");
        settings.data()["geometry"] = "1080x680+120+60";
        settings.data()["autre"] = {1, "deux"};
        settings.save();
        const Bytes before = file_bytes(settings.path());
        if (fault.name == std::string("full")) {
            fill_file_system(folder);
        } else if (!make_read_only(folder, why)) {
            std::cout << "  read-only folder skipped: " << why << '\n';
            continue;
        } else {
            mounts.push_back(folder);
        }
        settings.data()["geometry"] = "640x480+0+0";
        const Outcome outcome = outcome_of([&] { settings.save(); });
        std::cout << "  " << fault.name << ": " << outcome.describe() << '\n';
        EXPECT_TRUE(outcome.kind == "system" && fault.errnos.contains(outcome.code))
            << fault.name << ": " << outcome.describe();
        EXPECT_EQ(file_bytes(settings.path()), before) << fault.name;
    }
}

// Another process on the same file, in the middle of its own transaction.
class LockTest : public FaultTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LockTest, AnotherProcessHoldsTheLock) {
    const std::string mode = GetParam();
    auto vault = make_vault(dir, 3);
    // Waiting a fifth of a second for the lock proves the same as waiting three.
    VaultTestPeer::set_busy_timeout(*vault, 200);
    const std::string rows = rows_of(vault->path());
    auto holder = std::make_unique<crash::ChildProcess>(
        CRASH_CHILD, std::vector<std::string>{"lock", vault->path().string(), mode});
    const auto ready =
        holder->read_line(crash::ChildProcess::Clock::now() + std::chrono::seconds(10));
    ASSERT_EQ(ready.value_or("nothing"), "R");

    // The write lock still lets readers in: the copy reads. An exclusive lock keeps every
    // connection out, so the backups and the copy fail too.
    auto expected = all_fail(LOCKED);
    if (mode == "immediate") {
        expected["copy"] = SUCCEEDS;
    }
    // An exclusive lock keeps this test's reading out too: the rows are compared once it is
    // gone.
    check_operations(*vault, rows, dir / "copie.quivane", expected, mode == "immediate");
    // Opening: the write lock still lets a reader in; the exclusive lock keeps it out, and the
    // user is told that another program has the vault, not that it is damaged.
    Vault other(vault->path());
    VaultTestPeer::set_busy_timeout(other, 200);
    std::string busy;
    try {
        other.open(PASSWORD);
    } catch (const VaultBusyError& error) {
        busy = error.what();
    }
    EXPECT_EQ(busy, mode == "immediate" ? "" : "Le coffre est utilisé par un autre programme.");
    EXPECT_EQ(other.is_open(), mode == "immediate");
    other.close();
    holder.reset();
    EXPECT_EQ(rows_of(vault->path()), rows);
    check_recovers(std::move(vault));
}

INSTANTIATE_TEST_SUITE_P(Locks, LockTest, ::testing::Values("immediate", "exclusive"),
                         [](const auto& test_info) { return std::string(test_info.param); });

}  // namespace
}  // namespace quivane::faults
