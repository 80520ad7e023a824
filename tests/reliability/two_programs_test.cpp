// Two programs on one vault, each a real process with its own connection and key. One changes
// the master password while the other writes; the change lands at every step of the other's
// write, and the write at every step of the change. Whatever the order, the vault afterwards
// opens with the new password and every entry in it reads back: a write under the old key is
// either done before the change (which then seals it again) or refused with the error that
// asks to reopen the vault, and a refused write leaves neither a row nor a backup.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <ostream>
#include <thread>
#include <tuple>
#include <vector>

#include "child_process.hpp"
#include "crash_protocol.hpp"
#include "vault/vault.hpp"
#include "vault_test_peer.hpp"

namespace quivane::crash {
namespace {
namespace fs = std::filesystem;
using Clock = ChildProcess::Clock;

const std::string PASSWORD = "premier mot de passe";
constexpr std::int64_t CHANGE = 7;  // the other program's new password is password_for(7)
constexpr const char* CHANGED =
    "Le coffre a été remplacé par une version fermée sous une autre clé : son mot de passe "
    "maître a changé, ou il a été choisi de nouveau. Réessaie avec son mot de passe maître "
    "actuel.";

// The steps at which every write can be caught, in their order.
const std::vector<std::string> WRITE_STEPS = {"begin",  "locked",  "backup",
                                              "sealed", "written", "committed"};
const std::vector<std::string> CHANGE_STEPS = {"begin",   "locked", "listed",  "backup",
                                               "derived", "sealed", "written", "committed"};

bool holds_the_lock(const std::string& step) {
    return step != "begin" && step != "committed";
}

std::size_t backup_count(const fs::path& folder) {
    std::error_code absent;
    std::size_t count = 0;
    for (auto it = fs::directory_iterator(folder, absent); it != fs::directory_iterator(); ++it) {
        ++count;
    }
    return count;
}

// A write of one program: the order the driven child takes, the same done by a Vault here,
// and what the entries' services are once it is done.
struct Write {
    std::string name;
    std::string order;
    std::function<void(Vault&)> run;
    std::function<void(std::map<std::int64_t, std::string>&)> apply;
};

std::vector<Write> writes() {
    const auto service = [](std::int64_t n) { return entry_for(n).service; };
    return {
        {"add", "add 50", [](Vault& v) { v.add_entry(entry_for(50)); },
         [=](auto& s) { s[3] = service(50); }},
        {"batch", "batch 60",
         [](Vault& v) {
             v.add_entries({entry_for(60), entry_for(61)});
         },
         [=](auto& s) {
             s[3] = service(60);
             s[4] = service(61);
         }},
        {"update", "update 1 70",
         [](Vault& v) {
             Entry entry = entry_for(70);
             entry.id = 1;
             v.update_entry(entry);
         },
         [=](auto& s) { s[1] = service(70); }},
        {"delete", "delete 2", [](Vault& v) { v.delete_entry(2); }, [](auto& s) { s.erase(2); }},
    };
}

class TwoProgramsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quivane-two-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A vault of two entries, ids 1 and 2, closed, in a folder of the case's own: a copy of
    // one made once, which spares a creation's two key derivations per case.
    fs::path make_vault(const std::string& name) {
        const fs::path model = dir / "modele" / "coffre.quivane";
        if (!fs::exists(model)) {
            Vault vault(model);
            vault.create(PASSWORD);
            vault.add_entries({entry_for(1), entry_for(2)});
        }
        const fs::path path = dir / name / "coffre.quivane";
        fs::create_directories(path.parent_path());
        fs::copy_file(model, path);
        expected = {{1, entry_for(1).service}, {2, entry_for(2).service}};
        return path;
    }

    std::unique_ptr<ChildProcess> start_child(const fs::path& vault) {
        auto child = std::make_unique<ChildProcess>(
            CRASH_CHILD, std::vector<std::string>{"driven", vault.string(), PASSWORD});
        EXPECT_EQ(next_line(*child), "R");
        return child;
    }

    static std::string next_line(ChildProcess& child) {
        return child.read_line(Clock::now() + std::chrono::seconds(60)).value_or("(nothing)");
    }

    // The vault opens with the new password and lists exactly the expected entries.
    void check_vault(const fs::path& path, const std::string& where) {
        Vault vault(path);
        vault.open(password_for(CHANGE));
        std::map<std::int64_t, std::string> listed;
        for (const Entry& entry : vault.list_entries()) {
            listed[*entry.id] = entry.service;
        }
        EXPECT_EQ(listed, expected) << where;
    }

    fs::path dir;
    std::map<std::int64_t, std::string> expected;
};

// Names the write alone in the test's description.
void PrintTo(const Write& write, std::ostream* out) {
    *out << write.name;
}

// A write and the step at which one of the two programs is stopped. Each is a test of its own,
// so that the test runner spreads them over the machine's cores.
using WriteAtStep = std::tuple<Write, std::string>;

std::string case_name(const ::testing::TestParamInfo<WriteAtStep>& info) {
    return std::get<0>(info.param).name + "_" + std::get<1>(info.param);
}

class PasswordChangeDuringWrite : public TwoProgramsTest,
                                  public ::testing::WithParamInterface<WriteAtStep> {};
class WriteDuringPasswordChange : public TwoProgramsTest,
                                  public ::testing::WithParamInterface<WriteAtStep> {};

// Runs `action` on another thread once `vault` is about to take the lock, and gives the
// thread's future; the hook tells when the action has begun.
std::future<std::string> start_in_background(Vault& vault, std::function<void()> action,
                                             std::promise<void>& begun) {
    VaultTestPeer::set_step_hook(vault, [&begun](std::string_view step) {
        if (step == "begin") {
            begun.set_value();
        }
    });
    return std::async(std::launch::async, [action = std::move(action)]() -> std::string {
        try {
            action();
            return "OK";
        } catch (const VaultChangedError& error) {
            return std::string("ERR changed ") + error.what();
        } catch (const std::exception& error) {
            return std::string("ERR other ") + error.what();
        }
    });
}

// This process changes the master password while the other program's write is stopped at
// each of its steps. Before the lock is taken the change goes first and the write is refused;
// with the lock held the change waits, and then seals the written rows again.
TEST_P(PasswordChangeDuringWrite, AtEveryStepOfTheOthersWrite) {
    const Write& write = std::get<0>(GetParam());
    const std::string& step = std::get<1>(GetParam());
    const std::string where = write.name + " stopped at " + step;
    const fs::path path = make_vault(write.name + "-" + step);
    const fs::path backups = path.parent_path() / "Sauvegardes";
    Vault changer(path);
    changer.open(PASSWORD);
    auto writer = start_child(path);
    writer->send("pause " + step);
    writer->send(write.order);
    ASSERT_EQ(next_line(*writer), "S " + step) << where;

    std::promise<void> begun;
    auto change = start_in_background(
        changer, [&] { changer.change_password(password_for(CHANGE)); }, begun);
    begun.get_future().wait();
    if (holds_the_lock(step)) {
        // Give the change time to meet the lock; it must wait for the write's commit.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(change.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << where << ": the change did not wait for the lock";
    } else {
        EXPECT_EQ(change.get(), "OK") << where;
    }
    const std::size_t backups_before = backup_count(backups);
    writer->send("go");
    const std::string outcome = next_line(*writer);
    if (step == "begin") {
        EXPECT_EQ(outcome, std::string("ERR changed ") + CHANGED) << where;
        EXPECT_EQ(backup_count(backups), backups_before) << where;
    } else {
        EXPECT_EQ(outcome.substr(0, 2), "OK") << where << ": " << outcome;
        write.apply(expected);
    }
    if (change.valid()) {
        EXPECT_EQ(change.get(), "OK") << where;
    }
    VaultTestPeer::set_step_hook(changer, nullptr);

    // Every later write and listing of the other program is refused, and leaves
    // nothing behind.
    const std::size_t backups_after = backup_count(backups);
    for (const char* order : {"add 90", "update 1 91", "delete 1", "list"}) {
        writer->send(order);
        EXPECT_EQ(next_line(*writer), std::string("ERR changed ") + CHANGED)
            << where << ", then " << order;
    }
    EXPECT_EQ(backup_count(backups), backups_after) << where;
    writer->send("quit");
    EXPECT_EQ(writer->wait(), 0) << where;
    changer.close();
    check_vault(path, where);
}

// The other program changes the master password and stops at each step of the change while
// this process writes. Before the other takes the lock the write goes first and is sealed
// again by the change; once the lock is taken the write waits, and is then refused.
TEST_P(WriteDuringPasswordChange, AtEveryStepOfTheOthersPasswordChange) {
    const Write& write = std::get<0>(GetParam());
    const std::string& step = std::get<1>(GetParam());
    const std::string where = write.name + " during a change stopped at " + step;
    const fs::path path = make_vault(write.name + "-" + step);
    const fs::path backups = path.parent_path() / "Sauvegardes";
    Vault writer(path);
    writer.open(PASSWORD);
    auto changer = start_child(path);
    const std::size_t backups_before = backup_count(backups);
    changer->send("pause " + step);
    changer->send("password " + std::to_string(CHANGE));
    ASSERT_EQ(next_line(*changer), "S " + step) << where;

    std::promise<void> begun;
    auto result = start_in_background(
        writer, [&] { write.run(writer); }, begun);
    begun.get_future().wait();
    if (holds_the_lock(step)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << where << ": the write did not wait for the lock";
    } else {
        result.wait();
    }
    changer->send("go");
    EXPECT_EQ(next_line(*changer), "OK") << where;
    const std::string outcome = result.get();
    if (step == "begin") {
        EXPECT_EQ(outcome, "OK") << where;
        write.apply(expected);
    } else {
        EXPECT_EQ(outcome, std::string("ERR changed ") + CHANGED) << where;
    }
    // The change made one backup; a refused write made none.
    EXPECT_EQ(backup_count(backups), backups_before + (step == "begin" ? 2 : 1)) << where;
    VaultTestPeer::set_step_hook(writer, nullptr);
    changer->send("quit");
    EXPECT_EQ(changer->wait(), 0) << where;
    writer.close();
    check_vault(path, where);
}

std::vector<WriteAtStep> every_write_at_every_step() {
    std::vector<WriteAtStep> cases;
    for (const Write& write : writes()) {
        for (const std::string& step : WRITE_STEPS) {
            if (write.name != "delete" || step != "sealed") {  // a deletion seals nothing
                cases.emplace_back(write, step);
            }
        }
    }
    return cases;
}

// An addition and an update stand for every write: all of them begin alike.
std::vector<WriteAtStep> two_writes_at_every_change_step() {
    const auto all = writes();
    std::vector<WriteAtStep> cases;
    for (const Write& write : {all[0], all[2]}) {
        for (const std::string& step : CHANGE_STEPS) {
            cases.emplace_back(write, step);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, PasswordChangeDuringWrite,
                         ::testing::ValuesIn(every_write_at_every_step()), case_name);
INSTANTIATE_TEST_SUITE_P(Steps, WriteDuringPasswordChange,
                         ::testing::ValuesIn(two_writes_at_every_change_step()), case_name);

}  // namespace
}  // namespace quivane::crash
