// repair: damaged entries put back from the backups, or removed, in one change.

#include <SQLiteCpp/SQLiteCpp.h>

#include "cli_runner.hpp"

namespace quivane::cli_test {
namespace {

using CliRepairTest = CliTest;

// Damages rows of the vault's SQLite file from outside the program, then runs repair and the
// commands around it to see what is restored, removed or only reported. The helpers open their own
// connection and close it on return, so a command that follows finds the file free. The order of
// the changes matters, since each backup holds the state from before the change that made it.
// Comparing the vault's bytes and the count of backups shows whether a command wrote anything.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Flips one bit of a row's sealed payload, as a failing disk would.
void flip_one_byte(const std::filesystem::path& vault, const std::string& id) {
    SQLite::Database db(vault.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement read(db, "SELECT ciphertext FROM entries WHERE id = ?");
    // The tests carry ids as text, as the command line takes them; the number is bound here.
    read.bind(1, static_cast<std::int64_t>(std::stoll(id)));
    // A fatal assertion returns from this helper alone: the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(read.executeStep());
    const SQLite::Column column = read.getColumn(0);
    // Copied with its explicit length, because sealed bytes may hold zeros and the column's
    // pointer does not outlive the statement's next step.
    std::string bytes(static_cast<const char*>(column.getBlob()),
                      static_cast<std::size_t>(column.getBytes()));
    // An exclusive or always changes the byte, where writing a fixed value might find it already
    // there. The length stays the same.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x04);
    SQLite::Statement write(db, "UPDATE entries SET ciphertext = ? WHERE id = ?");
    write.bind(1, bytes.data(), static_cast<int>(bytes.size()));
    write.bind(2, static_cast<std::int64_t>(std::stoll(id)));
    // exec gives the number of rows changed: one means that the damage is really in the file.
    ASSERT_EQ(write.exec(), 1);
}

// Reads the column straight from SQLite, so it works on a row whose payload is damaged. The id is
// joined into the query and must be a plain number, such as add returns.
std::string created_at(const std::filesystem::path& vault, const std::string& id) {
    SQLite::Database db(vault.string());
    return db.execAndGet("SELECT created_at FROM entries WHERE id = " + id).getString();
}

// Adding Beta saves Alpha with "ancien", the edit saves that state again with Beta, and adding
// Gamma saves Alpha with "récent". The newest backup holding Alpha therefore gives "récent", and
// Gamma is in none.
TEST_F(CliRepairTest, RestoresFromTheNewestBackupThatHoldsTheEntryAndRemovesTheRest) {
    const std::string alpha = add("Alpha", "anne", "ancien");
    add("Beta", "bob", "pb");
    ASSERT_EQ(cli({"edit", alpha, "--password"}, "récent\n").status, 0);
    const std::string gamma = add("Gamma", "gus", "pg");  // in no backup
    const std::string born = created_at(vault(), alpha);
    flip_one_byte(vault(), alpha);
    flip_one_byte(vault(), gamma);
    const std::string damaged = read_file(vault());
    const std::size_t backups = backup_count(home());

    const Result dry = cli({"repair", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(contains(dry.out, "Fiches endommagées : 2")) << dry.out;
    EXPECT_TRUE(contains(dry.out, alpha + "  à rétablir depuis coffre_")) << dry.out;
    EXPECT_TRUE(contains(dry.out, "(Alpha)")) << dry.out;
    EXPECT_TRUE(contains(dry.out, gamma + "  à supprimer")) << dry.out;
    EXPECT_TRUE(contains(dry.out, "Simulation : le coffre n'a pas été modifié.")) << dry.out;
    // Without --yes the command must stop with status 1 and, like the dry run before it, leave
    // both the vault's bytes and the number of backups as they were.
    const Result unconfirmed = cli({"repair"});
    EXPECT_EQ(unconfirmed.status, 1);
    EXPECT_TRUE(contains(unconfirmed.err, "ajoute --yes")) << unconfirmed.err;
    EXPECT_EQ(read_file(vault()), damaged);
    EXPECT_EQ(backup_count(home()), backups);

    const Result repaired = cli({"repair", "--yes"});
    ASSERT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_TRUE(contains(repaired.out, "Fiche numéro " + alpha + " rétablie depuis coffre_"))
        << repaired.out;
    EXPECT_TRUE(contains(repaired.out, "Fiche numéro " + gamma + " supprimée")) << repaired.out;
    // Two entries are put right, yet only one backup is added: the repair is a single change.
    EXPECT_EQ(backup_count(home()), backups + 1) << "one backup of the damaged state";
    EXPECT_EQ(cli({"ls"}).out, "Alpha\nBeta\n");
    // The newest backup's version, not the first one's.
    EXPECT_TRUE(contains(cli({"show", alpha, "--password"}).out, "Mot de passe  récent\n"));
    // The creation date read before the damage must survive, so a restored entry is not a newly
    // added one.
    EXPECT_EQ(created_at(vault(), alpha), born);
    EXPECT_EQ(cli({"check"}).status, 0);
    EXPECT_EQ(cli({"repair"}).out, "Aucune fiche endommagée : rien à réparer.\n");
}

TEST_F(CliRepairTest, BackupsUnderAnOlderMasterPasswordOpenWithItWhenGiven) {
    const std::string alpha = add("Alpha", "anne", "pa");
    const std::string beta = add("Beta", "bob", "pb");
    add("Gamma", "gus", "pg");
    // From here on cli() no longer opens the vault, as it sends the first master password; the
    // calls below use run_cli with the new one.
    ASSERT_EQ(cli({"passwd"}, "nouveau maître\nnouveau maître\n").status, 0);
    flip_one_byte(vault(), alpha);
    flip_one_byte(vault(), beta);
    // Another entry under Beta's number: its backup row is not this one's.
    {
        // The inner block closes this connection before the next command opens the vault.
        SQLite::Database db(vault().string(), SQLite::OPEN_READWRITE);
        // With another creation date, the row no longer matches the Beta of the backups though the
        // number is the same, so it is removed and not overwritten by a different entry.
        db.exec("UPDATE entries SET created_at = '2031-01-01T00:00:00' WHERE id = " + beta);
    }
    const std::string now_master = "nouveau maître\n";

    const Result without = run_cli({"repair", "--dry-run"}, now_master, home());
    EXPECT_EQ(without.status, 0) << without.err;
    // The row's own line says that backups left shut may hold it.
    EXPECT_TRUE(contains(
        without.out, alpha +
                         "  à supprimer : aucune sauvegarde ouverte ne la contient, mais 3 sous "
                         "un ancien mot de passe maître le peuvent (--from-password "
                         "les ouvre)\n"))
        << without.out;

    // Once an older password has been given, even a wrong one, the advice to give it is no longer
    // printed.
    const Result wrong_old =
        run_cli({"repair", "--dry-run", "--from-password"}, now_master + "pas le bon\n", home());
    EXPECT_TRUE(contains(wrong_old.out,
                         alpha + "  à supprimer : aucune sauvegarde lisible ne contient cette "
                                 "fiche\n"))
        << wrong_old.out;

    // The input is read in order: the current master password first, then the older one.
    const Result repaired = run_cli({"repair", "--yes", "--from-password"},
                                    now_master + std::string(MASTER) + "\n", home());
    ASSERT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_TRUE(contains(repaired.out, "Fiche numéro " + alpha + " rétablie")) << repaired.out;
    EXPECT_TRUE(contains(repaired.out, "Fiche numéro " + beta + " supprimée")) << repaired.out;
    EXPECT_EQ(run_cli({"ls"}, now_master, home()).out, "Alpha\nGamma\n");
    // Sealed again under the current key.
    EXPECT_TRUE(contains(run_cli({"show", alpha, "--password"}, now_master, home()).out,
                         "Mot de passe  pa\n"));
}

// The commands that name an entry by its number read that row alone: a damaged row elsewhere
// does not stop them, and the named one, damaged, is reported as such.
TEST_F(CliRepairTest, CommandsByNumberReadOnlyTheNamedEntry) {
    const std::string sound = add("Alpha", "anne", "pa");
    const std::string damaged = add("Beta", "bob", "pb");
    const std::string removed = add("Gamma", "gus", "pg");
    flip_one_byte(vault(), damaged);

    const Result edited = cli({"edit", sound, "--login", "annie"});
    EXPECT_EQ(edited.status, 0) << edited.err;
    const Result history = cli({"history", sound});
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_TRUE(contains(history.out, "« Alpha »")) << history.out;
    const Result gone = cli({"rm", removed, "--yes"});
    EXPECT_EQ(gone.status, 0) << gone.err;

    // All three name the damaged row itself, so each must fail with that row's number in the
    // message.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"edit", damaged, "--login", "x"},
          std::vector<std::string>{"history", damaged},
          std::vector<std::string>{"rm", damaged, "--yes"}}) {
        const Result refused = cli(command);
        EXPECT_EQ(refused.status, 1) << command.front();
        EXPECT_TRUE(contains(refused.err, "La fiche numéro " + damaged + " est endommagée."))
            << command.front() << ": " << refused.err;
    }
    // Gamma is gone and the refused rm left Beta in place: two rows are read, and the damaged one
    // counts among them.
    EXPECT_TRUE(contains(cli({"check"}).out, "Fiches : 2 lue(s), 1 endommagée(s)"));
}

}  // namespace
}  // namespace quivane::cli_test
