// Merges on the copies' sync state, as a user runs them: field by field, the master password
// set last, the values chosen against kept in the entry's history, which `history` shows and
// restores; and the merged conflict copies set aside, pruned like backups.

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <thread>

#include "cli_runner.hpp"
#include "vault/vault.hpp"

namespace quivane::cli_test {
namespace {
namespace fs = std::filesystem;

// merge --conflicts gets no path, so this name, beside the vault, is what lets the tool find the
// copy.
const std::string COPY = "coffre.sync-conflict-20261217-101500-ABCDEF1.quivane";
const std::string OTHER_MASTER = "autre maitre du coffre";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Changes the first entry of the file `file`.
void change_first(const fs::path& file, void (*edit)(Entry&), const std::string& password) {
    Vault vault(file);
    vault.open(password);
    // at(0) throws on an empty vault. entry is a separate copy, so the edit reaches the file only
    // through update_entry.
    Entry entry = vault.list_entries().at(0);
    edit(entry);
    vault.update_entry(entry);
}

// Field times are to the second: the later of two changes is a second later.
void next_second() {
    // Longer than a full second, so the stored second differs whatever fraction the first change
    // fell on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

class CliHistoryTest : public CliTest {};

TEST_F(CliHistoryTest, FieldsOfBothSidesMergeAndTheValueChosenAgainstIsInTheHistory) {
    const std::string id = add("Courriel", "moi", "secret-1");
    // Copied after the add, so both files hold the same entry and the merge has fields to compare
    // on each side.
    fs::copy_file(vault(), home() / COPY);
    change_first(
        home() / COPY, [](Entry& e) { e.note = "note de la copie"; }, MASTER);
    change_first(
        home() / COPY, [](Entry& e) { e.url = "la-bas.example"; }, MASTER);
    next_second();
    // The URL now differs on both sides and this later one wins; the note changed only in the copy
    // and the login only here, so both changes are kept.
    ASSERT_EQ(cli({"edit", id, "--login", "nouveau", "--url", "ici.example"}).status, 0);

    const Result merged = cli({"merge", "--conflicts"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(contains(merged.out, "Fusion sur l'état de synchronisation")) << merged.out;
    EXPECT_TRUE(contains(merged.out, "  Courriel (nouveau) : note de l'autre fichier\n"))
        << merged.out;
    EXPECT_TRUE(contains(merged.out, "  Courriel (nouveau) : site Web\n")) << merged.out;
    EXPECT_TRUE(contains(merged.out, "la valeur écartée va dans l'historique")) << merged.out;

    const std::string shown = cli({"show", id}).out;
    EXPECT_TRUE(contains(shown, "nouveau")) << shown;
    EXPECT_TRUE(contains(shown, "note de la copie")) << shown;
    EXPECT_TRUE(contains(shown, "ici.example")) << shown;

    const Result history = cli({"history", id});
    ASSERT_EQ(history.status, 0) << history.err;
    EXPECT_TRUE(contains(history.out, "1. mise de côté le ")) << history.out;
    // The copy's URL lost to the later one and is kept as version 1.
    EXPECT_TRUE(contains(history.out, "   site Web : la-bas.example\n")) << history.out;
    EXPECT_FALSE(contains(history.out, "secret-1")) << "no password without --password";
    EXPECT_TRUE(contains(cli({"history", id, "--password"}).out, "secret-1"));

    const Result restored = cli({"history", id, "--restore", "1"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(contains(cli({"show", id}).out, "la-bas.example"));
    EXPECT_TRUE(contains(cli({"history", id}).out, "ici.example"))
        << "the content a restore replaces becomes a version";
    // 99 is a number but no such version exists, status 1; zéro is not a number, a usage error,
    // status 2.
    EXPECT_EQ(cli({"history", id, "--restore", "99"}).status, 1);
    EXPECT_EQ(cli({"history", id, "--restore", "zéro"}).status, 2);
}

TEST_F(CliHistoryTest, TheMasterPasswordSetLastWinsAndTheReportSaysSo) {
    add("a", "moi", "pa");
    fs::copy_file(vault(), home() / COPY);
    {
        // The braces end the Vault's life before the tool opens the same file.
        Vault copy(home() / COPY);
        copy.open(MASTER);
        copy.change_password(OTHER_MASTER);
    }
    add("b", "moi", "pb");
    // The copy's new master password is passed along, since the one the vault still has no longer
    // opens the copy.
    const Result merged = cli({"merge", "--conflicts"}, OTHER_MASTER + "\n");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(contains(merged.out, "Le coffre passe sous celui de l'autre fichier"))
        << merged.out;
    EXPECT_NE(cli({"ls"}).status, 0) << "the older master password no longer opens the vault";
    // run_cli is given the input in full, here the new master password that the vault now needs.
    const Result listed = run_cli({"ls"}, OTHER_MASTER + "\n", home());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "a\nb\n");
}

TEST_F(CliHistoryTest, SetAsideCopiesArePrunedLikeBackups) {
    const fs::path backups = home() / "Sauvegardes";
    fs::create_directories(backups);
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
    std::vector<fs::path> old_copies;
    for (int i = 0; i < 12; ++i) {
        // Counting from 100000 keeps the stamp at six digits. Name and file time both rise with i,
        // so copy 0 is the oldest by either.
        const std::string stamp = std::to_string(100000 + i);
        old_copies.push_back(backups /
                             ("coffre.sync-conflict-20261216-" + stamp + "-ABCDEF1.quivane"));
        fs::copy_file(vault(), old_copies.back());
        fs::last_write_time(old_copies.back(), long_ago + std::chrono::minutes(i));
    }
    write_file(backups / "autre chose.txt", "gardé");
    add("a", "moi", "pa");
    fs::copy_file(vault(), home() / COPY);
    ASSERT_EQ(cli({"merge", "--conflicts"}).status, 0);
    EXPECT_TRUE(fs::exists(backups / COPY));
    // The new one and the nine newest of the old ones stay.
    for (int i = 0; i < 12; ++i) {
        // Ten copies are kept: of 12 old and 1 new, the new one and i = 3 to 11 stay, and i = 0 to
        // 2 go.
        EXPECT_EQ(fs::exists(old_copies[i]), i >= 3) << old_copies[i];
    }
    // Neither removed nor counted: if it took one of the ten places, copy 3 would be gone too.
    EXPECT_TRUE(fs::exists(backups / "autre chose.txt"));
}

}  // namespace
}  // namespace quivane::cli_test
