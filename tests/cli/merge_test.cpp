// merge and the conflict copies, run as a user runs them, on two copies of one vault that
// changed apart.

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "cli_runner.hpp"
#include "vault/vault.hpp"

namespace quivane::cli_test {
namespace {
namespace fs = std::filesystem;

// The times have one fixed width, largest unit first, so their order as text is also their order
// in time: T0 < T1 < T2.
const std::string T0 = "2020-01-01T08:00:00";
const std::string T1 = "2020-01-02T08:00:00";
const std::string T2 = "2020-01-03T08:00:00";
// Two naming styles for conflict copies. This one has spaces and parentheses, so the command
// suggested by check must quote it; the next has none and is expected unquoted.
const std::string COPY = "coffre (conflicted copy 2026-12-17 101500).quivane";
const std::string SYNCTHING_COPY = "coffre.sync-conflict-20261217-101500-ABCDEF1.quivane";
const std::string OTHER_MASTER = "autre maitre du coffre";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The last line of text without its trailing newlines: "abc\nde\n" gives end 5 and start 3, hence
// "de". With a single line, start is npos and end - npos wraps round to end + 1, which is the
// right length.
std::string last_line(const std::string& text) {
    const auto end = text.find_last_not_of('\n');
    const auto start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// The id is left empty so that the vault assigns it on insertion; the tests then count on ids
// given in order from 1.
Entry named(const std::string& service, const std::string& password) {
    return Entry{.service = service,
                 .login = "moi",
                 .password = password,
                 .url = "",
                 .expiration = "",
                 .note = "",
                 .id = std::nullopt};
}

// Writes the times straight into the database, so that which side is later does not depend on when
// the test runs. Call it after the changes made through Vault, whose own times it replaces. It
// returns void because ASSERT_EQ needs that; a failure leaves this helper but does not by itself
// stop the caller.
void set_times(const fs::path& file, std::int64_t id, const std::string& created,
               const std::string& updated) {
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    SQLite::Statement update(db, "UPDATE entries SET created_at = ?, updated_at = ? WHERE id = ?");
    update.bind(1, created);
    update.bind(2, updated);
    update.bind(3, id);
    ASSERT_EQ(update.exec(), 1);
}

// The Vault lives only for the duration of the call, so it is gone before the caller copies the
// file or opens it directly with SQLite. The password is the one the file has on entry, even if
// `changes` replaces it.
void change(const fs::path& file, const std::function<void(Vault&)>& changes,
            const std::string& password = MASTER) {
    Vault vault(file);
    vault.open(password);
    changes(vault);
}

// What a file of the previous release holds: the format's two tables alone, without the state
// that merges on identities and field times. The merges below are of such files, which are
// merged on their common backup.
void strip_sync_state(const fs::path& file) {
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    db.exec("DROP TABLE IF EXISTS entry_sync");
    db.exec("DELETE FROM meta WHERE key LIKE 'sync_%'");
}

// Starts from the stored entry and replaces its password alone, so that the password is the one
// field in which the two sides differ. The id must exist in the vault.
void set_password(Vault& vault, std::int64_t id, const std::string& password) {
    Entry entry = named("", "");
    for (const Entry& stored : vault.list_entries()) {
        if (stored.id == id) {
            entry = stored;
        }
    }
    entry.password = password;
    vault.update_entry(entry);
}

class CliMergeTest : public CliTest {
  protected:
    // Entries a to d (ids 1 to 4) made at T0, then a conflict copy taken beside the vault;
    // then, apart:
    //   vault: a changed at T1, c removed, x added (5, T1);
    //   copy:  a changed at T2, b removed, c and d changed at T1, y added (5 too, T2).
    void make_copies(const std::string& copy_name = COPY) {
        change(vault(), [](Vault& v) {
            v.add_entries({named("a", "a"), named("b", "b"), named("c", "c"), named("d", "d")});
        });
        for (std::int64_t id = 1; id <= 4; ++id) {
            set_times(vault(), id, T0, T0);
        }
        // Both copies are taken before either side changes, so vault, copy and fork share the same
        // four entries and ids.
        fs::copy_file(vault(), home() / copy_name);
        fs::copy_file(vault(), fork());
        change(vault(), [](Vault& v) {
            set_password(v, 1, "a-coffre");
            v.delete_entry(3);
            v.add_entry(named("x", "x"));
        });
        // Entry a is later in the copy (T2) than in the vault (T1), so the copy's password is
        // expected to win. x and y both have id 5 yet are different entries: a merge that matched
        // on ids alone would confuse them.
        set_times(vault(), 1, T0, T1);
        set_times(vault(), 5, T1, T1);
        change(home() / copy_name, [](Vault& v) {
            set_password(v, 1, "a-copie");
            v.delete_entry(2);
            set_password(v, 3, "c-copie");
            set_password(v, 4, "d-copie");
            v.add_entry(named("y", "y"));
        });
        set_times(home() / copy_name, 1, T0, T2);
        set_times(home() / copy_name, 3, T0, T1);
        set_times(home() / copy_name, 4, T0, T1);
        set_times(home() / copy_name, 5, T2, T2);
        // Done last, once the changes and times are in place, so that all three files end up
        // without the sync state.
        for (const fs::path& file : {vault(), home() / copy_name, fork()}) {
            strip_sync_state(file);
        }
    }

    std::string services() const { return cli({"ls"}).out; }
    // The state the copies parted from, kept aside.
    fs::path fork() const { return home() / "fourche.bak"; }
};

// A dry run must report what the real merge then does, and merging the same file a second time
// must find nothing left to do.
TEST_F(CliMergeTest, DryRunThenMergeThenTheSameFileAgain) {
    make_copies();
    const std::string before = read_file(vault());
    const std::size_t backups = backup_count(home());

    const Result dry = cli({"merge", (home() / COPY).string(), "--dry-run"});
    // Against the ancestor, y is added; a and d are updated; c is kept, as the vault removed it
    // but the copy changed it; b is removed, as the copy removed it and the vault left it alone; a
    // is the conflict, changed on both sides.
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(last_line(dry.out),
              "Ajoutées : 1, mises à jour : 2, conservées : 1, supprimées : 1, conflits : 1. Rien "
              "n'a été modifié.");
    EXPECT_TRUE(contains(dry.out, "Ancêtre commun : " + (home() / "Sauvegardes").string()))
        << dry.out;
    EXPECT_TRUE(contains(dry.out, "  a (moi) : mot de passe\n")) << dry.out;
    EXPECT_TRUE(contains(dry.out, "supprimée dans le coffre, modifiée dans l'autre fichier"));
    EXPECT_FALSE(contains(dry.out, "a-copie")) << "no password without --password";
    // The bytes of the file are compared, not just its entries, and the backup count too: a dry
    // run may write neither.
    EXPECT_EQ(read_file(vault()), before);
    EXPECT_EQ(backup_count(home()), backups);

    // The same conflict with passwords asked for: the kept side is the copy at T2, the discarded
    // one the vault at T1.
    const Result shown = cli({"merge", (home() / COPY).string(), "-n", "--password"});
    EXPECT_TRUE(contains(
        shown.out, "gardée : l'autre fichier, modifiée le " + T2 + ", mot de passe : a-copie"))
        << shown.out;
    EXPECT_TRUE(contains(shown.out,
                         "écartée : le coffre, modifiée le " + T1 + ", mot de passe : a-coffre"));

    const Result merged = cli({"merge", (home() / COPY).string()});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(last_line(merged.out),
              "Ajoutées : 1, mises à jour : 2, conservées : 1, supprimées : 1, conflits : 1.");
    EXPECT_EQ(services(), "a\nc\nd\nx\ny\n");
    EXPECT_TRUE(contains(cli({"show", "a", "--password"}).out, "a-copie"));
    // A merge that changes the vault makes exactly one backup.
    EXPECT_EQ(backup_count(home()), backups + 1);
    EXPECT_TRUE(fs::exists(home() / COPY)) << "a file named on the command line stays";

    // The copy still holds its old state, with b missing and y present, but the vault already
    // reflects it. All counts are then zero, the file stays identical byte for byte and no further
    // backup is made.
    const std::string after = read_file(vault());
    const Result again = cli({"merge", (home() / COPY).string()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(last_line(again.out),
              "Ajoutées : 0, mises à jour : 0, conservées : 0, supprimées : 0, conflits : 0.");
    EXPECT_EQ(read_file(vault()), after);
    EXPECT_EQ(backup_count(home()), backups + 1);
}

TEST_F(CliMergeTest, WithoutAncestorNothingIsRemoved) {
    make_copies();
    // Takes away the backups in which the merge looks for the common ancestor.
    fs::remove_all(home() / "Sauvegardes");
    const Result merged = cli({"merge", (home() / COPY).string()});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(contains(merged.out, "aucune fiche n'est supprimée")) << merged.out;
    // b stays and c comes back, each removed on one side; y is added; a and d take the
    // later version.
    EXPECT_EQ(services(), "a\nb\nc\nd\nx\ny\n");
    // Without an ancestor, c is an addition like y, since nothing shows that the vault once held
    // it. d becomes a second conflict beside a: its two versions differ and nobody can tell that
    // only the copy changed it.
    EXPECT_EQ(last_line(merged.out),
              "Ajoutées : 2, mises à jour : 2, conservées : 0, supprimées : 0, conflits : 2.");
}

TEST_F(CliMergeTest, JsonGivesTheSameAsData) {
    make_copies();
    // The dry run on the same copies as the text report, so the counts must match those of the
    // first test: 1, 2, 1, 1, 1.
    const Result result = cli({"merge", (home() / COPY).string(), "--json", "--dry-run"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto report = nlohmann::json::parse(result.out);
    EXPECT_EQ(
        report["counts"],
        nlohmann::json::parse(R"({"added":1,"updated":2,"kept":1,"removed":1,"conflicts":1})"));
    EXPECT_TRUE(report["ancestor"].is_string());
    EXPECT_EQ(report["added"][0]["service"], "y");
    EXPECT_EQ(report["removed"][0]["service"], "b");
    EXPECT_EQ(report["kept"][0]["removed_in"], "vault");
    EXPECT_EQ(report["conflicts"][0]["fields"], nlohmann::json::parse(R"(["password"])"));
    // "other" is the file named on the command line, whose version of a is dated T2 against T1 in
    // the vault.
    EXPECT_EQ(report["conflicts"][0]["kept_from"], "other");
    // As in the text report, the password is left out unless --password is given; the name of the
    // field that differs is still listed.
    EXPECT_FALSE(report["conflicts"][0]["kept"].contains("password"));
}

TEST_F(CliMergeTest, ACopyUnderAnotherMasterPasswordAsksForIt) {
    make_copies();
    change(home() / COPY, [](Vault& v) { v.change_password(OTHER_MASTER); });
    // Stripped again because the copy has been opened and changed through Vault since make_copies.
    strip_sync_state(home() / COPY);
    const std::string before = read_file(vault());
    // A wrong answer must name the copy in its message, so that the user knows which of the two
    // passwords was refused, and must leave the vault's bytes alone.
    const Result wrong = cli({"merge", (home() / COPY).string()}, "pas le bon\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err,
              "Impossible d'ouvrir " + (home() / COPY).string() + ".\nMot de passe incorrect.\n");
    EXPECT_EQ(read_file(vault()), before);

    const Result merged = cli({"merge", (home() / COPY).string()}, OTHER_MASTER + "\n");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(contains(merged.out, "Ancêtre commun : ")) << merged.out;
    // The heading alone would also match the line that says there is no ancestor, so that case is
    // excluded here. The ancestor must be found even though the two files have different master
    // passwords.
    EXPECT_FALSE(contains(merged.out, "Ancêtre commun : aucun"));
    EXPECT_EQ(services(), "a\nc\nd\nx\ny\n");

    // On a terminal both passwords are asked for, and the answers are given in that order: the
    // vault's, then the copy's. The second prompt carries the file name to tell them apart.
    const Result prompts = run_cli_on_terminal({"merge", (home() / COPY).string(), "-n"},
                                               {MASTER, OTHER_MASTER}, home());
    EXPECT_TRUE(contains(prompts.out, "Mot de passe maître : ")) << prompts.out;
    EXPECT_TRUE(contains(prompts.out, "Mot de passe maître de " + COPY + " : "));
}

TEST_F(CliMergeTest, ConflictCopiesAreNamedByCheckAndMergedOnce) {
    make_copies();
    // A second device's copy of the same state, which only added z.
    fs::copy_file(fork(), home() / SYNCTHING_COPY);
    change(home() / SYNCTHING_COPY, [](Vault& v) { v.add_entry(named("z", "z")); });
    strip_sync_state(home() / SYNCTHING_COPY);

    const Result checked = cli({"check"});
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_TRUE(contains(checked.out, "Copies en conflit : 2\n")) << checked.out;
    EXPECT_TRUE(contains(checked.out, "quivane-cli merge '" + (home() / COPY).string() + "'"));
    EXPECT_TRUE(contains(checked.out, "quivane-cli merge " + (home() / SYNCTHING_COPY).string()));
    EXPECT_TRUE(contains(checked.out, "quivane-cli merge --conflicts"));

    const Result merged = cli({"merge", "--conflicts"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    // The totals are those of the first test plus z. The second copy still has b and the old a, c
    // and d, but these match the ancestor, so they neither bring b back nor add a conflict.
    EXPECT_EQ(last_line(merged.out),
              "En tout, 2 copies. Ajoutées : 2, mises à jour : 2, conservées : 1, supprimées : 1, "
              "conflits : 1.");
    EXPECT_EQ(services(), "a\nc\nd\nx\ny\nz\n");
    // With --conflicts the merged copies move to the backup folder, unlike a file named on the
    // command line, which stays. This is why check then counts none.
    for (const std::string& name : {COPY, SYNCTHING_COPY}) {
        EXPECT_FALSE(fs::exists(home() / name)) << name;
        EXPECT_TRUE(fs::exists(home() / "Sauvegardes" / name)) << name;
    }
    EXPECT_TRUE(contains(cli({"check"}).out, "Copies en conflit : 0\n"));
    // Here the path after --conflicts is the vault to work on, not a file to merge. Having nothing
    // to do is a success, with status 0.
    const Result none = cli({"merge", "--conflicts", vault().string()});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "Aucune copie en conflit à côté de " + vault().string() + ".\n");
}

// Status 2 stands for a misused command line, status 1 for a valid command that could not be
// carried out.
TEST_F(CliMergeTest, RefusedMerges) {
    const Result missing = cli({"merge"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(contains(missing.err, "Argument manquant : AUTRE")) << missing.err;
    // --conflicts accepts one path, the vault, so two are refused before either file matters:
    // neither exists.
    const Result both = cli({"merge", "--conflicts", "un", "deux"});
    EXPECT_EQ(both.status, 2);
    const Result itself = cli({"merge", vault().string()});
    EXPECT_EQ(itself.status, 1);
    EXPECT_EQ(itself.err, "Un coffre ne peut pas être fusionné avec lui-même.\n");
    const Result absent = cli({"merge", (home() / "absent.quivane").string()});
    EXPECT_EQ(absent.status, 1);
    EXPECT_TRUE(contains(absent.err, "absent.quivane")) << absent.err;
}

}  // namespace
}  // namespace quivane::cli_test
