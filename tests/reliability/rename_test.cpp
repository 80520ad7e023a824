// A sync tool renames the other device's copy over the vault just before a file system call of
// a change, every call in turn (the rename shim, preloaded into a child that makes the change).
// Whatever the call, the other device's file is afterwards at the path, kept beside it as a
// conflict copy, or (for an addition, which reads no row) the base the change was made on, and
// a change reported done before the rename is in the file at the path.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "vault/conflict_copies.hpp"
#include "vault/vault.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {
namespace fs = std::filesystem;
using crash::ChildProcess;

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What one change leaves in the file when it is there, read without a key.
std::string fingerprint(const fs::path& vault, const std::string& kind) {
    SQLite::Database db(vault, SQLite::OPEN_READONLY);
    if (kind == "add") {
        return db.execAndGet("SELECT count(*) FROM entries").getString();
    }
    if (kind == "update") {
        return db.execAndGet("SELECT hex(ciphertext) FROM entries WHERE id = 1").getString();
    }
    return db.execAndGet("SELECT hex(value) FROM meta WHERE key = 'salt'").getString();
}

struct Outcome {
    std::string shim, result, kept;
};

Outcome parse(const std::string& line) {
    const auto first = line.find('|');
    const auto second = line.find('|', first + 1);
    return {line.substr(2, first - 2), line.substr(first + 1, second - first - 1),
            line.substr(second + 1)};
}

class RenameTest : public VaultTest {};

TEST_F(RenameTest, TheOtherDevicesFileIsNeverLostAndNoChangeIsReportedDoneAmiss) {
    const fs::path model = dir / "modele" / "coffre.quivane";
    const fs::path other = dir / "autre" / "coffre.quivane";
    {
        fs::create_directories(model.parent_path());
        Vault vault(model);
        vault.create(PASSWORD);
        vault.add_entries({sample("a"), sample("b")});
        fs::create_directories(other.parent_path());
        fs::copy_file(model, other);
        Vault changer(other);
        changer.open(PASSWORD);
        changer.add_entry(sample("venue d'ailleurs"));
    }
    const std::string other_bytes = bytes_of(other);
    const std::string model_bytes = bytes_of(model);
    const fs::path folder = dir / "coffre";
    const fs::path vault = folder / "coffre.quivane";
    const fs::path arriving = folder / ".syncthing.coffre.quivane.tmp";

    for (const std::string kind : {"add", "update", "password"}) {
        SCOPED_TRACE(kind);
        const std::string unchanged = fingerprint(model, kind);
        ChildProcess child("/usr/bin/env",
                           {"LD_PRELOAD=" RENAME_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                            RENAME_CHILD, vault.string(), arriving.string(), PASSWORD, kind});
        const auto ready = child.read_line(ChildProcess::Clock::now() + std::chrono::seconds(30));
        ASSERT_EQ(ready, "R");
        int before_swap = 0, kept = 0, followed = 0;
        std::error_code ignored;
        long calls = 0;
        for (long call = 1;; ++call) {
            calls = call;
            ASSERT_LT(call, 5000) << "the change never ends";
            fs::remove_all(folder);
            fs::create_directories(folder);
            fs::copy_file(model, vault);
            fs::copy_file(other, arriving);
            child.send("run " + std::to_string(call));
            const auto line =
                child.read_line(ChildProcess::Clock::now() + std::chrono::seconds(60));
            ASSERT_TRUE(line && line->starts_with("D ")) << call << ": " << line.value_or("");
            const Outcome outcome = parse(*line);
            const std::string where = std::to_string(call) + " " + outcome.shim;
            if (outcome.shim == "unfired") {
                EXPECT_EQ(outcome.result, "OK") << where;
                EXPECT_NE(fingerprint(vault, kind), unchanged) << where;
                break;
            }
            // The other device's file is whole: at the path, kept beside it, or the backup of
            // an addition that took it as its base.
            std::vector<fs::path> holding;
            if (bytes_of(vault) == other_bytes) {
                holding.push_back(vault);
            }
            for (const auto& copy : conflict_copies(vault)) {
                if (bytes_of(copy) == other_bytes) {
                    holding.push_back(copy);
                }
            }
            std::optional<fs::path> base;
            for (const auto& item : fs::directory_iterator(folder / "Sauvegardes", ignored)) {
                if (bytes_of(item.path()) == other_bytes) {
                    base = item.path();
                    holding.push_back(item.path());
                }
            }
            EXPECT_EQ(holding.size(), 1u) << where << " " << outcome.result;
            // Done before the rename came: the change is at the path, and the other file
            // beside it as the change said, or under it when only new rows were added.
            if (outcome.result == "OK" && outcome.shim.ends_with(" before")) {
                ++before_swap;
                EXPECT_NE(fingerprint(vault, kind), unchanged) << where;
                EXPECT_NE(bytes_of(vault), other_bytes) << where;
                if (outcome.kept.empty()) {
                    EXPECT_EQ(kind, "add") << where;
                    EXPECT_TRUE(base) << where;
                    ++followed;
                } else {
                    EXPECT_TRUE(bytes_of(outcome.kept) == other_bytes) << where;
                    // The change's backup is the state it was made on, not the file that took
                    // its name.
                    bool backed_up = false;
                    for (const auto& item :
                         fs::directory_iterator(folder / "Sauvegardes", ignored)) {
                        backed_up = backed_up || bytes_of(item.path()) == model_bytes;
                    }
                    EXPECT_TRUE(backed_up) << where;
                    ++kept;
                }
            }
            for (const auto& item : fs::directory_iterator(folder)) {
                const std::string name = item.path().filename().string();
                EXPECT_FALSE(name.starts_with(".~coffre.quivane-"))
                    << where << ": working copy left: " << name;
            }
        }
        std::cout << "    " << kind << ": " << calls << " instants, " << before_swap
                  << " renames before the swap, " << kept << " of them kept beside the vault\n";
        // At least the instants between the last look and the swap were met.
        EXPECT_GT(kept, 0);
        EXPECT_EQ(kept + followed, before_swap);
        child.send("quit");
        child.wait();
    }
}

}  // namespace
}  // namespace quivane
