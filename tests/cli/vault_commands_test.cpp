// create, passwd, copy, pdf and check, run as a user runs them.

#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "../without_mode_overrides.hpp"
#include "cli_runner.hpp"

namespace quivane::cli_test {
namespace {

using CliVaultCommandsTest = CliTest;

// Runs the commands that act on a whole vault in a data folder made for the test, and checks their
// status, their messages and the files they leave. The plain cli() call sends the usual master
// password ahead of the given input, while run_cli takes the whole input and the folder, as needed
// once the password has changed or another folder is used. A refusal is checked twice over: by its
// message, and by the vault's bytes or a missing output. Damage is written directly into the
// SQLite file between commands.
struct CreateCase {
    const char* name;
    std::string input;
    int status;
    const char* message;  // on the error stream; empty for success
};

// The length is checked before the two entries are compared: seven characters that also differ get
// the message about length. The accented password takes sixteen bytes for its eight characters.
// With one line only, the input ends while the confirmation is awaited.
TEST_F(CliVaultCommandsTest, CreateAsksTwiceAndKeepsTheMasterPasswordDialogsRules) {
    const CreateCase cases[] = {
        {"seven characters", "abcdefg\nabcdefg\n", 1,
         "Choisis un mot de passe maître d'au moins huit caractères."},
        {"seven, and different", "abcdefg\nautre chose\n", 1,
         "Choisis un mot de passe maître d'au moins huit caractères."},
        {"different", "abcdefgh\nabcdefgX\n", 1, "Les deux mots de passe sont différents."},
        {"no confirmation", "abcdefgh\n", 1, "L'entrée standard s'est terminée"},
        // Eight Unicode characters, more bytes: accepted.
        {"eight accented", "éàèùâêîô\néàèùâêîô\n", 0, ""},
        // Latin-1 bytes, as a file in another encoding gives them.
        {"not UTF-8", "ma\xeetre\xe9\xe9\xe9\nma\xeetre\xe9\xe9\xe9\n", 1,
         "Le mot de passe maître lu n'est pas un texte UTF-8 valide"},
    };
    for (const CreateCase& c : cases) {
        // Each case has its own folder, so a vault created by one cannot make the next be refused
        // for already existing.
        const auto folder = home() / c.name;
        const Result result = run_cli({"create"}, c.input, folder);
        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
        // An empty message is found in any text, so this check lets the successful case through.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << "\n" << result.err;
        // A refused creation must leave no vault file behind.
        EXPECT_EQ(std::filesystem::exists(folder / "coffre.quivane"), c.status == 0) << c.name;
    }
}

TEST_F(CliVaultCommandsTest, CreateMakesTheDataFolderTheUsersAlone) {
    const auto folder = home() / "neuf" / "donnees";
    // with_master puts the master password's line before its argument, so giving MASTER again
    // supplies the confirmation.
    ASSERT_EQ(run_cli({"create"}, with_master(MASTER), folder).status, 0);
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
}

TEST_F(CliVaultCommandsTest, CreateRefusesAnExistingVaultAndLeavesItAlone) {
    const std::string before = read_file(vault());
    // The new password is long enough and confirmed, so the existing vault is the only reason left
    // to refuse.
    const Result result = run_cli({"create"}, "nouveau mdp\nnouveau mdp\n", home());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Un coffre existe déjà"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(vault()), before);
}

// A FIFO or a device under the vault's name is neither a vault nor the absence of one: no
// command waits on it or offers to create a vault there.
TEST_F(CliVaultCommandsTest, SomethingOtherThanAFileAtTheVaultsNameIsSaidSo) {
    // Opening a FIFO to read waits for a writer, and none ever comes here: a command that tried
    // would hang.
    const auto fifo = home() / "tube.quivane";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto device = home() / "zero.quivane";
    // A link gives a device under the vault's name without the rights needed to create one.
    // Reading /dev/zero would not end.
    std::filesystem::create_symlink("/dev/zero", device);
    for (const auto& path : {fifo, device}) {
        for (const char* command : {"ls", "create"}) {
            const Result result = run_cli({command, path.string()}, with_master(MASTER), home());
            EXPECT_EQ(result.status, 1) << command << " " << path;
            // Searching backwards from position 0 can only match at the start, so the message must
            // begin with the path.
            EXPECT_EQ(result.err.rfind(path.string() + " n'est pas un fichier", 0), 0u)
                << command << ": " << result.err;
            EXPECT_EQ(result.err.find("Aucun coffre"), std::string::npos) << result.err;
        }
    }
}

TEST_F(CliVaultCommandsTest, CreateAtANamedPathAndUseItThere) {
    const auto elsewhere = home() / "autre dossier" / "perso.quivane";
    ASSERT_EQ(run_cli({"create", elsewhere.string()}, with_master(MASTER), home()).status, 0);
    // A path after the options names the vault to use. The input holds its master password, then
    // the new entry's own password.
    const Result added =
        run_cli({"add", "--service", "Forum", elsewhere.string()}, with_master("secret\n"), home());
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(run_cli({"ls", elsewhere.string()}, with_master(), home()).out, "Forum\n");
    // The default vault is still empty, so the entry went only to the named one.
    EXPECT_EQ(cli({"ls"}).out, "") << "the window's vault is untouched";
}

TEST_F(CliVaultCommandsTest, PasswdPutsTheVaultUnderTheNewPasswordOnly) {
    add("Banque", "jean", "s3cret");
    // Three lines reach the command: the current password from cli(), then the new one twice.
    const Result changed = cli({"passwd"}, "nouveau maître\nnouveau maître\n");
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_NE(changed.out.find("Mot de passe maître modifié."), std::string::npos);
    // cli() still sends the old password, which must now be refused.
    const Result old = cli({"ls"});
    EXPECT_EQ(old.status, 1);
    EXPECT_NE(old.err.find("Mot de passe incorrect."), std::string::npos);
    EXPECT_EQ(run_cli({"ls"}, "nouveau maître\n", home()).out, "Banque\n");
}

TEST_F(CliVaultCommandsTest, PasswdRefusesAShortPasswordAndKeepsTheOldOne) {
    const Result refused = cli({"passwd"}, "court\ncourt\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("au moins huit caractères"), std::string::npos);
    // The old password still opens the vault, so the refusal came before any change.
    EXPECT_EQ(cli({"ls"}).status, 0);
}

TEST_F(CliVaultCommandsTest, CopyOpensWithTheMasterPasswordAndNeverReplacesTheVault) {
    add("Banque", "jean", "s3cret");
    // The folder "copies" does not exist yet; the command has to make it.
    const auto copy = home() / "copies" / "coffre_copie.quivane";
    const Result saved = cli({"copy", copy.string()});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(saved.out.find("Copie chiffrée du coffre enregistrée."), std::string::npos);
    // The copy is a vault in its own right, opened by its path with the same master password.
    EXPECT_EQ(run_cli({"ls", copy.string()}, with_master(), home()).out, "Banque\n");

    const std::string before = read_file(vault());
    // The destination is the open vault itself. The bytes are compared afterwards because a
    // message alone would not prove that nothing was written.
    const Result over = cli({"copy", vault().string()});
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("Impossible de sauvegarder le coffre."), std::string::npos);
    EXPECT_NE(over.err.find("Une copie ne peut pas remplacer le coffre ouvert."),
              std::string::npos);
    EXPECT_EQ(read_file(vault()), before);
}

TEST_F(CliVaultCommandsTest, PdfListsTheEntriesAndNeverOverwritesTheVault) {
    // The vault has no entries yet: the command must fail and leave no empty PDF.
    const Result empty = cli({"pdf", (home() / "vide.pdf").string()});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("Aucune fiche à imprimer."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home() / "vide.pdf"));

    add("Banque", "jean", "s3cret");
    const auto pdf = home() / "liste.pdf";
    const Result written = cli({"pdf", pdf.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    // A PDF file starts with these five characters.
    EXPECT_EQ(read_file(pdf).substr(0, 5), "%PDF-");

    const std::string before = read_file(vault());
    const Result over = cli({"pdf", vault().string()});
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("Impossible de créer le PDF."), std::string::npos);
    EXPECT_EQ(read_file(vault()), before);
}

// umask 022 for the commands that the test runs, as on most desktops.
class CliOutputFoldersTest : public CliTest {
  protected:
    // Under this mask a folder made with the usual mode would be 0755, open to others for reading.
    // Finding 0700 below therefore shows that the command sets the rights itself.
    void SetUp() override {
        CliTest::SetUp();
        previous_ = ::umask(022);
    }
    // The mask belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override { ::umask(previous_); }

  private:
    mode_t previous_ = 0;
};

TEST_F(CliOutputFoldersTest, FoldersMadeForAnOutputAreTheUsersAloneAndOnlyForAWrite) {
    add("Banque", "jean", "s3cret");
    using std::filesystem::perms;
    for (const char* command : {"pdf", "copy"}) {
        // Each command has its own top folder, so what one made cannot hide a failure of the
        // other.
        const auto top = home() / (std::string("nouveau-") + command);
        // Refused before anything is written: a wrong master password.
        const Result wrong =
            run_cli({command, (top / "a" / "fichier").string()}, "mauvais mot\n", home());
        EXPECT_EQ(wrong.status, 1) << command;
        EXPECT_FALSE(std::filesystem::exists(top)) << command;
        // Refused at the write itself: the destination names a folder.
        const Result folder = cli({command, (top / "a" / "").string()});
        EXPECT_EQ(folder.status, 1) << command;
        EXPECT_FALSE(std::filesystem::exists(top)) << command << "\n" << folder.err;

        const Result written = cli({command, (top / "a" / "fichier").string()});
        ASSERT_EQ(written.status, 0) << command << "\n" << written.err;
        // Both missing levels are checked, not just the one that holds the file.
        for (const auto& made : {top, top / "a"}) {
            EXPECT_EQ(std::filesystem::status(made).permissions(), perms::owner_all)
                << made.string();
        }
    }
    // The clear-text export makes no folder: a missing one is refused before the master
    // password is asked, whatever the input holds.
    const auto top = home() / "nouveau-export";
    // An empty input tells the order of the checks: had the password been asked first, the error
    // would be about the input. The last destination ends in a slash, so its parent is the folder
    // "a" itself.
    for (const auto& [destination, input] :
         std::vector<std::pair<std::filesystem::path, std::string>>{
             {top / "a" / "fichier.csv", ""},
             {top / "fichier.json", with_master()},
             {top / "a" / "", with_master()},
         }) {
        const Result refused = run_cli({"export", destination.string()}, input, home());
        EXPECT_EQ(refused.status, 1) << destination;
        EXPECT_EQ(refused.err,
                  "Le dossier " + destination.parent_path().string() + " n'existe pas.\n");
        EXPECT_FALSE(std::filesystem::exists(top)) << destination;
    }
}

// Overwrites the sealed payload of one row, as a damaged disk would.
void damage_entry(const std::filesystem::path& vault, const std::string& id) {
    SQLite::Database db(vault.string(), SQLite::OPEN_READWRITE);
    // The row, its number and its other columns stay, so SQLite still sees a sound file; only
    // opening the payload can fail.
    db.exec("UPDATE entries SET ciphertext = zeroblob(40) WHERE id = " + id);
}

TEST_F(CliVaultCommandsTest, CheckReportsEveryDamagedEntryAndEachBackup) {
    const std::string first = add("Alpha", "a", "pa");
    add("Beta", "b", "pb");
    const std::string third = add("Gamma", "c", "pc");
    // The password changes before the damage, because passwd itself stops at a damaged entry.
    ASSERT_EQ(cli({"passwd"}, "nouveau maître\nnouveau maître\n").status, 0);
    damage_entry(vault(), first);
    damage_entry(vault(), third);

    const Result checked = run_cli({"check"}, "nouveau maître\n", home());
    // Damaged entries alone make the status 1, even though the file's own integrity is reported as
    // correct.
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("Intégrité du fichier : correcte"), std::string::npos);
    // The damaged rows count among those read: all three, not the one that is left.
    EXPECT_NE(checked.out.find("3 lue(s), 2 endommagée(s)"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("La fiche numéro " + first + " est endommagée."), std::string::npos);
    EXPECT_NE(checked.out.find("La fiche numéro " + third + " est endommagée."), std::string::npos);
    // Two backups by the additions, one by the change: those of before the change hold the
    // old password.
    EXPECT_NE(checked.out.find("Sauvegardes : 3"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("ne s'ouvre pas avec le mot de passe maître actuel"),
              std::string::npos);
    EXPECT_NE(checked.out.find("Pour remettre en état les fiches endommagées : « quivane-cli "
                               "repair » (« --dry-run » montre d'abord ce qui serait fait)."),
              std::string::npos)
        << checked.out;

    // Unlike check, which goes on and names both, ls gives up at the first one.
    const Result listing = run_cli({"ls"}, "nouveau maître\n", home());
    EXPECT_EQ(listing.status, 1) << "the window's listing stops at the first damaged entry";
    EXPECT_NE(listing.err.find("La fiche numéro " + first + " est endommagée."), std::string::npos);
    EXPECT_NE(listing.err.find("« quivane-cli repair »"), std::string::npos) << listing.err;
}

// Every command that stops at a damaged entry points to the repair of the file that holds it.
TEST_F(CliVaultCommandsTest, CommandsStoppedByADamagedEntryPointToItsRepair) {
    add("Alpha", "a", "pa");
    const std::string damaged = add("Beta", "b", "pb");
    const auto sound = home() / "sain.quivane";
    // Copied before the damage, and "autre" after it: the two files hold the same entries under
    // the same numbers, one sound and one not.
    std::filesystem::copy_file(vault(), sound);
    damage_entry(vault(), damaged);
    const auto other = home() / "autre.quivane";
    std::filesystem::copy_file(vault(), other);
    const std::string own_repair = "« quivane-cli repair »";
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string repair;  // the command named by the hint
    } cases[] = {
        {{"ls"}, "", own_repair},
        {{"export", (home() / "e.csv").string()}, "", own_repair},
        {{"passwd"}, "nouveau maître\nnouveau maître\n", own_repair},
        {{"merge", sound.string()}, "", own_repair},
        // The damaged entry is the other file's: its repair is named, not the sound vault's.
        {{"merge", other.string(), sound.string()},
         "",
         "« quivane-cli repair " + other.string() + " »"},
    };
    // Every case is refused and must not change the vault, so the rows do not depend on their
    // order. In the last, the second path is the vault in use and the first the file to merge in.
    for (const auto& c : cases) {
        const Result result = cli(c.args, c.input);
        EXPECT_EQ(result.status, 1) << c.args.front();
        EXPECT_NE(result.err.find("La fiche numéro " + damaged + " est endommagée."),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("Pour remettre en état les fiches endommagées : " + c.repair),
                  std::string::npos)
            << c.args.front() << "\n"
            << result.err;
    }
}

// A vault file its user may not read is said so, in French alone: not SQLite's English, nor a
// word about the folder.
TEST_F(CliVaultCommandsTest, AnUnreadableVaultIsSaidSo) {
    // Only writing is left to the owner, so the file is there but cannot be read.
    ASSERT_EQ(::chmod(vault().c_str(), 0200), 0);
    Result result;
    {
        // Root reads files whatever their mode, so the command must run without that power or it
        // would simply succeed. The block keeps this to the one command, which is why the result
        // is declared outside.
        const WithoutModeOverrides lowered;
        ASSERT_TRUE(lowered.lowered());
        result = cli({"ls"});
    }
    ::chmod(vault().c_str(), 0600);
    EXPECT_EQ(result.status, 1);
    // The whole text is compared, not searched, so one additional sentence in any language fails
    // the test.
    EXPECT_EQ(result.err,
              "Impossible d'ouvrir le coffre.\nTu n'as pas le droit de lire le fichier " +
                  vault().string() + " : rends-le lisible par toi (chmod u+rw).\n");
}

TEST_F(CliVaultCommandsTest, CheckOfASoundVaultSucceedsAndSpeaksJson) {
    add("Alpha", "a", "pa");
    add("Beta", "b", "pb");
    // Listed by the times pruning goes by: the foreign file dated last, whatever its name
    // says; a folder of the same form is no backup.
    const auto backups = home() / "Sauvegardes";
    // The name claims the year 9999 while the file is dated a day back: sorted by name it would
    // come first as the newest, sorted by time it comes after the real backup.
    const auto foreign = backups / "coffre_9999-01-01_00-00-00_000000.quivane";
    write_file(foreign, "pas un coffre");
    std::filesystem::last_write_time(
        foreign, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    std::filesystem::create_directory(backups / "coffre_dossier.quivane");
    const Result checked = cli({"check", "--json"});
    // A backup that cannot be opened is reported but does not make the check of a sound vault
    // fail.
    EXPECT_EQ(checked.status, 0) << checked.err;
    const auto report = nlohmann::json::parse(checked.out);
    EXPECT_EQ(report["integrity"], "ok");
    EXPECT_EQ(report["entries"], 2);
    EXPECT_TRUE(report["damaged_ids"].empty());
    // One backup comes from adding Beta, the other is the foreign file; the folder is not counted.
    // The check is fatal because reading past the end of a constant JSON array is undefined.
    ASSERT_EQ(report["backups"].size(), 2U);
    EXPECT_TRUE(report["backups"][0]["opens_with_current_password"]);
    EXPECT_FALSE(report["backups"][1]["opens_with_current_password"]);
    EXPECT_EQ(report["backups"][1]["file"], foreign.string());
    // The foreign file is described as unreadable, which is a different case from a vault under an
    // older password.
    EXPECT_EQ(report["backups"][1]["error"], "Le coffre est illisible ou endommagé.");
}

}  // namespace
}  // namespace quivane::cli_test
