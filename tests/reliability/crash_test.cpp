// Crash at any instant: a child process changes a vault without pause and is killed with
// SIGKILL at random moments. After every kill, everything it had acknowledged is in the vault,
// nothing half-done is, the copy and every file under a backup's name are whole (a backup cut
// short stays under its temporary name, which the next pruning removes), and the next run
// opens and changes the vault despite what the kill left behind.
//
// QUIVANE_CRASH_KILLS and QUIVANE_CRASH_SEED override the defaults, for a longer run or to
// replay one (with the shard's test alone: the shard adds its number to the seed);
// QUIVANE_CRASH_KEEP keeps the files for a look.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "child_process.hpp"
#include "crash_run.hpp"
#include "vault_inspector.hpp"

namespace quivane::crash {
namespace {
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

std::uint64_t setting(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::stoull(value) : fallback;
}

class CrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quivane-crash-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        seed = setting("QUIVANE_CRASH_SEED", std::random_device{}());
        std::cout << "seed " << seed << " (QUIVANE_CRASH_SEED replays it)\n";
    }
    void TearDown() override {
        if (std::getenv("QUIVANE_CRASH_KEEP") != nullptr) {
            std::cout << "kept " << dir << '\n';
            return;
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
    std::uint64_t seed = 0;
};

// The kills are dealt to shards of their own, each with its own vault and seed, so that the
// test runner spreads them over the machine's cores.
constexpr int SHARDS = 5;

class CrashShardTest : public CrashTest, public ::testing::WithParamInterface<int> {};

// A fixed number of kills, each judged by what it finds: the vault, the copy, the backups and
// the folder against what the child had acknowledged and the change it had in flight. How
// many kills land inside a change depends on the machine and is reported, never required.
TEST_P(CrashShardTest, EveryKillKeepsWhatWasAcknowledged) {
    const auto kills = setting("QUIVANE_CRASH_KILLS", SANITIZED ? 120 : 250);
    const auto shard = static_cast<std::uint64_t>(GetParam());
    // The shards share out the kills, the first ones taking what does not divide evenly.
    const auto own_kills = kills / SHARDS + (shard < kills % SHARDS ? 1 : 0);
    const auto shard_seed = seed + shard;
    CrashRun run(dir, CRASH_CHILD, shard_seed);
    run.create_vault();
    for (std::uint64_t k = 1; k <= own_kills; ++k) {
        ASSERT_EQ(run.kill_once(), "")
            << "at kill " << k << ", seed " << seed << ", shard " << shard;
        if (k % 100 == 0) {
            ASSERT_EQ(run.open_for_real(), "")
                << "at kill " << k << ", seed " << seed << ", shard " << shard;
        }
    }
    ASSERT_EQ(run.open_for_real(), "") << "seed " << seed << ", shard " << shard;
    std::cout << run.stats().summary() << '\n';
}

INSTANTIATE_TEST_SUITE_P(Kills, CrashShardTest, ::testing::Range(0, SHARDS));

// Killed while creating: either no vault file (and the next creation succeeds despite what
// was left) or a whole one that opens with its password.
TEST_F(CrashTest, KilledCreationLeavesNoVaultOrAWholeOne) {
    const fs::path vault = dir / "coffre.quivane";
    const std::string password = "mot de passe de création";
    std::mt19937_64 random(seed);
    VaultInspector inspector;
    // A creation derives the key twice, the file is renamed into place between the two: kills
    // spread over the middle of its length land on both sides of the rename.
    const auto start = ChildProcess::Clock::now();
    ASSERT_EQ(
        ChildProcess(CRASH_CHILD, {"create", (dir / "mesure.quivane").string(), password}).wait(),
        0);
    const auto length =
        std::chrono::duration_cast<std::chrono::microseconds>(ChildProcess::Clock::now() - start)
            .count();
    int whole = 0, none = 0, leftovers = 0;
    for (int i = 0; i < 8; ++i) {
        ChildProcess child(CRASH_CHILD, {"create", vault.string(), password});
        const auto until =
            ChildProcess::Clock::now() +
            std::chrono::microseconds(length / 5 + static_cast<long>(random() % (length * 7 / 10)));
        while (child.read_line(until)) {
        }
        child.kill_and_drain();
        if (fs::exists(vault)) {
            const Inspection found = inspector.inspect(vault, {password}, true);
            ASSERT_TRUE(found.ok()) << found.problem << ", seed " << seed;
            EXPECT_TRUE(found.entries.empty());
            fs::remove(vault);
            ++whole;
        } else {
            ++none;
        }
        for (const auto& item : fs::directory_iterator(dir)) {
            leftovers += item.path().filename().string().starts_with("coffre.quivane.creation");
        }
    }
    ChildProcess last(CRASH_CHILD, {"create", vault.string(), password});
    const int status = last.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(inspector.inspect(vault, {password}, true).ok());
    for (const auto& item : fs::directory_iterator(dir)) {
        EXPECT_FALSE(item.path().filename().string().starts_with("coffre.quivane.creation"))
            << item.path() << " outlived a successful creation";
    }
    std::cout << whole << " killed creations left a whole vault, " << none
              << " left none; temporary files seen " << leftovers << " times\n";
}

}  // namespace
}  // namespace quivane::crash
