/*
 * Builds vaults in a fresh temporary folder, runs vault changes under a fault a test has set up,
 * and judges what each change did. An exception becomes an Outcome through outcome_of, and
 * check_operations holds that against the test's Expect, then reads the vault file and its folders
 * again for altered rows and stray files. A test takes rows_of before it causes the fault, since
 * that text is the reference for later comparisons. Folders made read-only or mounted go into
 * `mounts`, so that TearDown can free them before deleting `dir`. check_recovers comes last, once
 * the fault is lifted, and consumes the vault.
 */
#include "fault_fixture.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstdlib>
#include <system_error>

#include "fault_environment.hpp"

namespace quivane::faults {
namespace fs = std::filesystem;

namespace {

Entry sample(const std::string& service) {
    return Entry{.service = service,
                 .login = "moi@example.org",
                 .password = "secret de " + service,
                 .url = "https://example.org",
                 .expiration = "2031",
                 .note = "note\n" + service};
}

}  // namespace

// With kind "system", code 28 and text T this gives "system 28: T".
std::string Outcome::describe() const {
    return failed ? kind + " " + std::to_string(code) + ": " + text : "success";
}

// The handlers run from specific to general: SQLite::Exception and std::system_error both derive
// from std::exception, so the last handler would swallow them if it came earlier. Something thrown
// that is not a std::exception passes through.
Outcome outcome_of(const std::function<void()>& operation) {
    try {
        operation();
        return {};
    } catch (const VaultBusyError& error) {
        // Said to the user in words; the database's code is the cause beneath.
        return {true, "busy", SQLITE_BUSY, error.what()};
    } catch (const SQLite::Exception& error) {
        // The low byte of an extended SQLite code is its primary code: SQLITE_READONLY_DIRECTORY,
        // 1544, gives 8, which is SQLITE_READONLY. Expect can therefore list primary codes alone.
        return {true, "sqlite", error.getErrorCode() & 0xFF, error.what()};
    } catch (const std::system_error& error) {
        return {true, "system", error.code().value(), error.what()};
    } catch (const std::exception& error) {
        // A type's name matches none of the kinds check_operations accepts, so an exception of an
        // unforeseen type counts as a wrong failure.
        return {true, typeid(error).name(), 0, error.what()};
    }
}

void FaultTest::SetUp() {
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and `dir` can be set
    // only after the call.
    std::string pattern = (fs::temp_directory_path() / "quivane-fault-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
}

void FaultTest::TearDown() {
    // Must come before remove_all, which cannot delete from a read-only folder or remove a mount
    // point. It also covers tests that skip or stop before their own clean-up. Going backwards
    // frees a nested mount before the one that holds it.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
        make_writable(*it);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// The file's stem fits the "coffre_" prefix that leftovers expects of backups, so the two must
// change together.
std::unique_ptr<Vault> FaultTest::make_vault(const fs::path& folder, int entries) {
    auto vault = std::make_unique<Vault>(folder / "coffre.quivane");
    vault->create(PASSWORD);
    for (int i = 0; i < entries; ++i) {
        vault->add_entry(sample("Service " + std::to_string(i)));
    }
    return vault;
}

// Reads through a connection of its own, so it sees what is committed in the file and not what the
// open vault holds in memory. Including typeof tells a text value from a blob of the same bytes.
// It throws while another process keeps readers out.
std::string FaultTest::rows_of(const fs::path& vault) {
    SQLite::Database db(vault, SQLite::OPEN_READONLY);
    SQLite::Statement query(db,
                            "SELECT key || ':' || typeof(value) || ':' || hex(value) FROM meta"
                            " UNION ALL SELECT id || ':' || hex(nonce) || ':' || hex(ciphertext)"
                            " || ':' || created_at || ':' || updated_at FROM entries");
    std::string rows;
    while (query.executeStep()) {
        rows += query.getColumn(0).getString() + "\n";
    }
    return rows;
}

// Only the names in `expected` run, in the map's alphabetical order and all on the same vault, so
// a change that wrongly succeeds also upsets the checks after it. An unknown name makes at()
// throw. With `rows_readable`, an operation expected to succeed must still leave the rows alone,
// as a copy does.
void FaultTest::check_operations(Vault& vault, const std::string& rows, const fs::path& copy_to,
                                 const std::map<std::string, Expect>& expected,
                                 bool rows_readable) {
    // Taken from the rows, as listing may be what the fault prevents.
    const Entry first{.service = "Service 0", .id = 1};
    const std::map<std::string, std::function<void()>> operations = {
        {"add", [&] { vault.add_entry(sample("Nouvelle")); }},
        {"batch",
         [&] {
             vault.add_entries({sample("Lot 1"), sample("Lot 2"), sample("Lot 3")});
         }},
        {"update",
         [&] {
             Entry changed = first;
             changed.password = "changé";
             vault.update_entry(changed);
         }},
        {"delete", [&] { vault.delete_entry(*first.id); }},
        {"copy", [&] { vault.save_copy(copy_to); }},
        {"password", [&] { vault.change_password("nouveau mot de passe"); }},
    };
    for (const auto& [name, expect] : expected) {
        const Outcome outcome = outcome_of(operations.at(name));
        std::cout << "    " << name << ": " << outcome.describe() << '\n';
        if (!expect.fails) {
            EXPECT_FALSE(outcome.failed) << name << ": " << outcome.describe();
        } else {
            // SQLite codes and errnos are matched apart because their numbers overlap: on Linux 13
            // is SQLITE_FULL in one and EACCES in the other. An operation that succeeded has an
            // empty kind and so matches nothing.
            const bool documented =
                (outcome.kind == "sqlite" && expect.sqlite_codes.contains(outcome.code)) ||
                (outcome.kind == "busy" && expect.sqlite_codes.contains(outcome.code) &&
                 outcome.text == VAULT_BUSY) ||
                (outcome.kind == "system" && expect.errnos.contains(outcome.code));
            EXPECT_TRUE(documented) << name << ": " << outcome.describe();
        }
        EXPECT_TRUE(vault.is_open()) << name;
        if (rows_readable) {
            EXPECT_EQ(rows_of(vault.path()), rows) << name << " changed the vault's rows";
        }
        EXPECT_EQ(leftovers(vault.backup_directory(), copy_to), "") << name;
    }
}

// An empty result means nothing was left behind. A folder that does not exist yields the end
// iterator at once and counts as clean.
std::string FaultTest::leftovers(const fs::path& backups, const fs::path& copy) {
    std::string found;
    std::error_code absent;
    for (auto it = fs::directory_iterator(backups, absent); it != fs::directory_iterator(); ++it) {
        const fs::path item = it->path();
        const std::string name = item.filename().string();
        if (!name.starts_with("coffre_") || !name.ends_with(".quivane")) {
            found += "stray " + name + "; ";
            continue;
        }
        // Under a backup's name, only a whole database.
        try {
            SQLite::Database db(item, SQLite::OPEN_READONLY);
            // A zero-byte file opens as an empty database and passes quick_check, but the count
            // then throws for want of the table and is reported below as unreadable. No entries
            // means incomplete, as an empty vault gets no backup.
            if (db.execAndGet("PRAGMA quick_check").getString() != "ok" ||
                db.execAndGet("SELECT count(*) FROM entries").getInt() == 0) {
                found += "incomplete " + name + "; ";
            }
        } catch (const SQLite::Exception& error) {
            found += "unreadable " + name + " (" + error.what() + "); ";
        }
    }
    for (auto it = fs::directory_iterator(copy.parent_path(), absent);
         it != fs::directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // For "copie.quivane" this catches names starting with ".copie.quivane"; the finished copy
        // has no leading dot and is not reported.
        if (name.starts_with("." + copy.filename().string())) {
            found += "copy's temporary " + name + "; ";
        }
    }
    return found;
}

// Reopening with PASSWORD also shows that a failed password change left the old one in force. The
// first vault is closed before the second opens, so the entries compared come from the file.
void FaultTest::check_recovers(std::unique_ptr<Vault> vault) {
    std::vector<Entry> before = vault->list_entries();
    const auto id = vault->add_entry(sample("Après la panne"));
    const fs::path path = vault->path();
    vault->close();
    Vault reopened(path);
    reopened.open(PASSWORD);
    const std::vector<Entry> after = reopened.list_entries();
    EXPECT_EQ(after.size(), before.size() + 1);
    for (const Entry& entry : before) {
        EXPECT_NE(std::find(after.begin(), after.end(), entry), after.end()) << entry.service;
    }
    EXPECT_NE(std::find_if(after.begin(), after.end(),
                           [&](const Entry& entry) { return entry.id == id; }),
              after.end());
}

}  // namespace quivane::faults
