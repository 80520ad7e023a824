// ls, search, show, add, edit, rm and generate, and the rules every command shares: exit
// statuses, help, and the master password never taken from the command line.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cli_runner.hpp"
#include "vault/vault.hpp"

namespace quivane::cli_test {
namespace {

using CliEntryCommandsTest = CliTest;

bool contains(const std::string& text, const std::string& part) {
    // An empty `part` is found in any text, so a check made with one proves nothing.
    return text.find(part) != std::string::npos;
}

TEST_F(CliEntryCommandsTest, ListsInTheWindowsFoldedOrder) {
    // Added out of order, so the listing has to sort them itself.
    for (const char* service : {"Zèbre", "école", "9", "10", "ørsted", "Ecole", "apple"}) {
        add(service, "", "pw");
    }
    // Names compare as text, so "10" comes before "9". "école" and "Ecole" fold to the same
    // letters and appear here in the order they were added, while ø is not folded to o and comes
    // after z.
    EXPECT_EQ(cli({"ls"}).out, "10\n9\napple\nécole\nEcole\nZèbre\nørsted\n");
}

TEST_F(CliEntryCommandsTest, LongListingAndJsonLeaveThePasswordOut) {
    const std::string id = add("Banque", "jean", "tres-secret",
                               {"--url", "https://banque.fr", "--expiration", "12/2030"});
    const Result table = cli({"ls", "--long"});
    // Columns are as wide as their longest cell plus two spaces. The id is followed by three
    // spaces because a one-digit number sits under the two letters of "ID"; a longer id would need
    // fewer.
    EXPECT_EQ(table.out, "ID  SERVICE  IDENTIFIANT  SITE WEB           EXPIRATION\n" + id +
                             "   Banque   jean         https://banque.fr  12/2030\n");
    const auto json = nlohmann::json::parse(cli({"ls", "--json"}).out);
    ASSERT_EQ(json.size(), 1U);
    EXPECT_EQ(json[0]["service"], "Banque");
    // The key itself must be absent, not merely masked.
    EXPECT_FALSE(json[0].contains("password"));
    // Looks through the raw text as well, which would catch the password under another key or in
    // another column.
    EXPECT_FALSE(contains(table.out + cli({"ls", "--json"}).out, "tres-secret"));
}

// On a terminal the widest fields give way, never the number; a pipe gets them whole (above).
TEST_F(CliEntryCommandsTest, LongListingFitsTheTerminalsWidth) {
    const std::string id = add("Société Générale", "jean.dupont@exemple.fr", "pw",
                               {"--url", "https://particuliers.societegenerale.fr/connexion"});
    // The empty EXPIRATION column still takes its 10 characters and a gap of 2. At 80 columns the
    // row is 4 for the id and its gap, 18 for the service, 24 for the login and 22 for the
    // shortened address, and with those 12 it makes exactly 80. At 50 the three fields get 10
    // each: 4 + 12 + 12 + 10 + 12 = 50. At 10 they stop at four characters, the ellipsis included,
    // and the row is wider than the terminal. Uncut it needs 107, so 200 changes nothing.
    const struct {
        unsigned short columns;
        std::string row;  // the entry's line as the terminal shows it
    } cases[] = {
        {0, id + "   Société Générale  jean.dupont@exemple.fr  "
                 "https://particuliers.societegenerale.fr/connexion"},
        {200, id + "   Société Générale  jean.dupont@exemple.fr  "
                   "https://particuliers.societegenerale.fr/connexion"},
        {80, id + "   Société Générale  jean.dupont@exemple.fr  https://particuliers.…"},
        {50, id + "   Société G…  jean.dupo…  https://p…"},
        {10, id + "   Soc…  jea…  htt…"},
    };
    for (const auto& c : cases) {
        const Result shown = run_cli_on_terminal({"ls", "--long"}, {MASTER}, home(), c.columns);
        ASSERT_EQ(shown.status, 0) << shown.out;
        // A terminal turns each "\n" into "\r\n". Having it on both sides makes the row match as a
        // whole line, so an uncut field or trailing text would fail.
        EXPECT_TRUE(contains(shown.out, "\r\n" + c.row + "\r\n")) << c.columns << "\n" << shown.out;
    }
}

TEST_F(CliEntryCommandsTest, SearchFoldsCaseAndAccentsAsTheWindowDoes) {
    add("École des Loisirs", "", "p");
    add("ECOLOGIE", "", "p");
    add("Banque", "", "p");
    EXPECT_EQ(cli({"search", "éco"}).out, "École des Loisirs\nECOLOGIE\n");
    // The text may begin anywhere in the name and may run across a space.
    EXPECT_EQ(cli({"search", "des l"}).out, "École des Loisirs\n");
    EXPECT_EQ(nlohmann::json::parse(cli({"search", "BANQ", "--json"}).out).size(), 1U);
    // Nothing found: status 1 as grep, said on the error stream; JSON stays a list.
    const Result none = cli({"search", "zzz"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "Aucun service ne contient « zzz ».\n");
    // "quebanque" holds the name "Banque" but is not held by it: the match goes one way only.
    const Result none_json = cli({"search", "--json", "quebanque"});
    EXPECT_EQ(none_json.status, 1);
    EXPECT_EQ(nlohmann::json::parse(none_json.out), nlohmann::json::array());
}

TEST_F(CliEntryCommandsTest, ShowMasksThePasswordUnlessAskedByName) {
    // A note line that reads like a field must not pass for one.
    const std::string id = add("Banque", "jean", "tres-secret",
                               {"--note", "ligne 1\n\nMot de passe  faux", "--url", "a\nb"});
    // The lower-case name finds the entry, as designations are folded too.
    const Result masked = cli({"show", "banque"});
    ASSERT_EQ(masked.status, 0) << masked.err;
    // The mask has 8 stars for a password of 11 characters, so it does not give its length away.
    EXPECT_TRUE(contains(masked.out, "Mot de passe  ********\n"));
    // A value of several lines repeats its label on each one.
    EXPECT_TRUE(contains(masked.out, "Site Web      a\nSite Web      b\n")) << masked.out;
    // The note's blank line keeps its label, without trailing spaces. Its last line, which
    // imitates a password field, stays recognisable by the "Note" in front.
    EXPECT_TRUE(
        contains(masked.out, "Note          ligne 1\nNote\nNote          Mot de passe  faux\n"))
        << masked.out;
    EXPECT_FALSE(contains(masked.out, "tres-secret"));
    EXPECT_TRUE(contains(cli({"show", id, "--password"}).out, "Mot de passe  tres-secret\n"));
    // JSON leaves the key out where the text form shows a mask; --password brings the real value
    // into both.
    EXPECT_FALSE(nlohmann::json::parse(cli({"show", id, "--json"}).out).contains("password"));
    EXPECT_EQ(nlohmann::json::parse(cli({"show", id, "--json", "--password"}).out)["password"],
              "tres-secret");
}

// Each row: what `show` is given, then the id it shows, or the ids listed when it fails
// (none listed: nothing matches).
TEST_F(CliEntryCommandsTest, ShowFindsOneEntryOrSaysWhichOnesMatch) {
    // Two services that differ only in case, and two of which one name begins with the other, give
    // the ambiguous designations used below.
    const std::string perso = add("Courriel", "perso", "p1");
    const std::string work = add("courriel", "travail", "p2");
    const std::string bank = add("Banque", "jean", "p3");
    const std::string post = add("Banque Postale", "jean", "p4");
    // `shown` and `listed` exclude each other: a row with an id expects success, and a row without
    // one expects status 1. An exact name wins over a partial one, so "banque" finds one entry
    // while "BANQ", a part of both names, lists two. "COURRIEL" equals two names once folded and
    // stays ambiguous. A number works as a designation too.
    const struct {
        std::string designation;
        std::string shown;
        std::vector<std::string> listed;
    } cases[] = {
        {"COURRIEL", "", {perso + "  Courriel (perso)", work + "  courriel (travail)"}},
        {"banque", bank, {}},  // the exact name, not the longer one that holds it
        {"postale", post, {}},
        {"BANQ", "", {bank + "  Banque (jean)", post + "  Banque Postale (jean)"}},
        {post, post, {}},
        {"Forum", "", {}},
    };
    for (const auto& c : cases) {
        const Result result = cli({"show", c.designation, "--json"});
        if (!c.shown.empty()) {
            ASSERT_EQ(result.status, 0) << c.designation << "\n" << result.err;
            // add() gives the id as text while the JSON holds a number, hence the conversion.
            EXPECT_EQ(nlohmann::json::parse(result.out)["id"], std::stoi(c.shown)) << c.designation;
            continue;
        }
        EXPECT_EQ(result.status, 1) << c.designation;
        // On failure the candidates go to the error stream, so a script expecting JSON reads
        // nothing instead of a list it cannot parse.
        EXPECT_EQ(result.out, "") << c.designation;
        for (const std::string& line : c.listed) {
            EXPECT_TRUE(contains(result.err, line)) << c.designation << "\n" << result.err;
        }
        if (c.listed.empty()) {
            EXPECT_TRUE(
                contains(result.err, "Aucune fiche ne correspond à « " + c.designation + " »."));
        }
    }
}

TEST_F(CliEntryCommandsTest, AddTrimsAsTheEntryDialogAndGenerates) {
    // The service and the address lose their outer spaces, but the login keeps them, as they may
    // be part of it. The length is attached to --generate by an equals sign.
    const std::string id =
        add("  Forum  ", " moi ", "", {"--url", " https://forum.fr ", "--generate=24"});
    const auto entry = nlohmann::json::parse(cli({"show", id, "--json", "--password"}).out);
    EXPECT_EQ(entry["service"], "Forum");
    EXPECT_EQ(entry["login"], " moi ");
    EXPECT_EQ(entry["url"], "https://forum.fr");
    EXPECT_EQ(entry["password"].get<std::string>().size(), 24U);

    // A name made only of spaces is trimmed to nothing and refused with status 1, whereas leaving
    // out --service on a pipe is a usage error with status 2.
    const Result blank = cli({"add", "--service", "   "}, "pw\n");
    EXPECT_EQ(blank.status, 1);
    EXPECT_TRUE(contains(blank.err, "Le nom du service est obligatoire."));
    const Result no_service = cli({"add", "--login", "x"}, "pw\n");
    EXPECT_EQ(no_service.status, 2) << "piped input cannot answer field prompts";
}

TEST_F(CliEntryCommandsTest, EditChangesOnlyTheGivenFields) {
    const std::string id = add("Banque", "jean", "ancien", {"--note", "garder"});
    // --password takes no value here: it asks for a new password, which comes from the line after
    // the master password.
    ASSERT_EQ(cli({"edit", id, "--login", "jeanne", "--password"}, "nouveau\n").status, 0);
    const auto entry = nlohmann::json::parse(cli({"show", id, "--json", "--password"}).out);
    EXPECT_EQ(entry["login"], "jeanne");
    EXPECT_EQ(entry["password"], "nouveau");
    // The note and the service were not named in the command, so they must come back as they were
    // added.
    EXPECT_EQ(entry["note"], "garder");
    EXPECT_EQ(entry["service"], "Banque");

    EXPECT_EQ(cli({"edit", id}).status, 2) << "nothing to change";
    // A number that no entry has is a failure, status 1; a text that is not a number is a usage
    // error, status 2.
    EXPECT_EQ(cli({"edit", "999", "--login", "x"}).status, 1);
    EXPECT_EQ(cli({"edit", "abc", "--login", "x"}).status, 2);
}

TEST_F(CliEntryCommandsTest, RmNeedsAConfirmationAndKeepsABackup) {
    const std::string id = add("Banque", "jean", "pw");
    add("Forum", "moi", "pw");
    // The input ends after the master password and is not a terminal, so nobody can answer the
    // question; the command refuses and names the option that replaces the answer.
    const Result unconfirmed = cli({"rm", id});
    EXPECT_EQ(unconfirmed.status, 1);
    EXPECT_TRUE(contains(unconfirmed.err, "--yes"));
    // The refusal must leave both entries in place.
    EXPECT_EQ(cli({"ls"}).out, "Banque\nForum\n");

    // Counted just before the removal because earlier commands may have left backups of their own;
    // only the difference of one belongs to rm.
    const std::size_t backups = backup_count(home());
    const Result removed = cli({"rm", id, "--yes"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(cli({"ls"}).out, "Forum\n");
    EXPECT_EQ(backup_count(home()), backups + 1);
    // The entry is gone, so the same number now fails, even with the confirmation given.
    EXPECT_EQ(cli({"rm", id, "--yes"}).status, 1);
}

TEST_F(CliEntryCommandsTest, GenerateUsesTheWindowsGenerator) {
    // The input is empty: generating needs no master password, so run_cli is called directly
    // instead of cli(), which would send one.
    const Result standard = run_cli({"generate"}, "", home());
    ASSERT_EQ(standard.status, 0);
    EXPECT_EQ(standard.out.size(), 19U) << "18 characters and the line break";
    EXPECT_EQ(run_cli({"generate", "40"}, "", home()).out.size(), 41U);
    // Three is just below the minimum of four, and counts as a usage error like a length that is
    // not a number.
    const Result short_one = run_cli({"generate", "3"}, "", home());
    EXPECT_EQ(short_one.status, 2);
    EXPECT_TRUE(contains(short_one.err,
                         "Un mot de passe généré doit contenir au moins quatre caractères."));
    EXPECT_EQ(run_cli({"generate", "douze"}, "", home()).status, 2);
}

// Each row: the options, then the characters that must all appear over the passwords and
// those that must never.
TEST_F(CliEntryCommandsTest, GenerateTurnsEachClassOffAndGivesSeveral) {
    const std::string lower = "abcdefghijkmnopqrstuvwxyz";
    const std::string upper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    const std::string digits = "23456789";
    const std::string specials = "!#$%&*+-=?@_";
    const struct {
        std::vector<std::string> options;
        std::string present;  // each class here shows at least once in every password
        std::string absent;
    } cases[] = {
        {{"--no-symbols"}, lower + upper + digits, specials},
        {{"--no-lower", "--no-upper"}, digits + specials, lower + upper},
        {{"--no-digits", "--no-symbols", "--no-upper"}, lower, upper + digits + specials},
        {{"--no-lower", "--no-digits", "--no-symbols"}, upper, lower + digits + specials},
    };
    for (const auto& c : cases) {
        // Thirty characters, five times over, give 150 for each row, so a class that was not
        // really turned off would hardly stay unseen.
        std::vector<std::string> args = {"generate", "--length", "30", "--count", "5"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result result = run_cli(args, "", home());
        ASSERT_EQ(result.status, 0) << c.options.front() << result.err;
        std::istringstream lines(result.out);
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            ++count;
            EXPECT_EQ(line.size(), 30U);
            EXPECT_EQ(line.find_first_of(c.absent), std::string::npos) << line;
            // Stricter than the check before it: a character in neither set, such as l or 0, fails
            // here as well.
            EXPECT_EQ(line.find_first_not_of(c.present), std::string::npos) << line;
        }
        EXPECT_EQ(count, 5) << c.options.front();
    }
    // With every class off there is nothing to draw from, which must be refused instead of giving
    // an empty password.
    const Result none = run_cli(
        {"generate", "--no-lower", "--no-upper", "--no-digits", "--no-symbols"}, "", home());
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(contains(none.err, "Choisis au moins une sorte de caractères")) << none.err;
    EXPECT_EQ(run_cli({"generate", "--count", "0"}, "", home()).status, 2);
    // The length is given twice with different values; the command refuses instead of choosing
    // one.
    EXPECT_EQ(run_cli({"generate", "12", "--length", "14"}, "", home()).status, 2);
}

TEST_F(CliEntryCommandsTest, ExitStatusesOfUsageErrors) {
    // In order: no command, an unknown command, an unknown option, a missing argument, one
    // argument too many, then two commands without what they need.
    const std::vector<std::vector<std::string>> usage_errors = {
        {},         {"inconnue"}, {"ls", "--inconnue"}, {"show"}, {"ls", "coffre", "en-trop"},
        {"export"}, {"copy"},
    };
    for (const auto& args : usage_errors) {
        // The master password is supplied although it should not matter, so a status of 2 cannot
        // come from a missing one.
        const Result result = run_cli(args, with_master(), home());
        EXPECT_EQ(result.status, 2) << (args.empty() ? "(none)" : args[0]);
        // Usage messages stay off the output stream, where a script could take them for data.
        EXPECT_EQ(result.out, "");
    }
    // Help has to work with empty input, so without a master password. pdf and clip go through a
    // child process here too, since run_cli decides by the first argument alone.
    for (const char* command :
         {"create", "ls", "search", "show", "add", "edit", "rm", "generate", "export", "pdf",
          "copy", "passwd", "check", "health", "merge", "repair", "clip", "totp", "info"}) {
        const Result help = run_cli({command, "--help"}, "", home());
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_TRUE(contains(help.out, "Utilisation : quivane-cli ")) << command;
    }
    EXPECT_EQ(run_cli({"--version"}, "", home()).out, "quivane-cli 0.1.0\n");
}

TEST_F(CliEntryCommandsTest, TheMasterPasswordIsNeverAnArgument) {
    // This folder does not exist yet, which lets the last check show that a refused command
    // created nothing.
    const auto fresh = home() / "neuf";
    // Covers a value given as the next argument and one attached by an equals sign, on create and
    // on a command that opens a vault.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"create", "--password", MASTER},
             {"create", "--password=secret123"},
             {"create", "--master-password", MASTER},
             {"ls", "--mot-de-passe=x"},
         }) {
        const Result result = run_cli(args, "", fresh);
        // Status 2 with empty input shows that the option itself is refused: a missing password
        // line would end in status 1.
        EXPECT_EQ(result.status, 2) << args[1];
        EXPECT_TRUE(contains(result.err, "jamais accepté en argument")) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

// The lines of the window's error box for the same failure: the command's sentence, what
// happened and what to do, then the library's text.
TEST_F(CliEntryCommandsTest, FailedWritesExplainTheirCauseInFrench) {
    const std::string id = add("Banque", "jean", "p");
    const std::filesystem::path backups = home() / "Sauvegardes";
    std::filesystem::remove_all(backups);
    // A plain file now stands where the backup folder belongs, so no backup can be written under
    // it and each command that changes the vault has to fail.
    write_file(backups, "pas un dossier");
    // The first command uses --generate so that it needs no second line of input; cli() sends only
    // the master password here.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"add", "--service", "Forum", "--generate"}, "La fiche n'a pas pu être enregistrée."},
        {{"edit", id, "--login", "paul"}, "La fiche n'a pas pu être enregistrée."},
        {{"rm", id, "--yes"}, "La fiche n'a pas pu être supprimée."},
    };
    for (const auto& [args, sentence] : cases) {
        const Result failed = cli(args);
        EXPECT_EQ(failed.status, 1) << args[0];
        const std::string head =
            sentence + "\nUne partie du chemin n'est pas un dossier : vérifie l'emplacement.\n";
        // ASSERT and not EXPECT: if the message were shorter than `head`, the substr that follows
        // would throw.
        ASSERT_EQ(failed.err.substr(0, head.size()), head) << failed.err;
        const std::string cause = failed.err.substr(head.size());
        EXPECT_TRUE(contains(cause, backups.string())) << cause;
        // One line break in the remainder means that the library's text is a single line and
        // nothing comes after it.
        EXPECT_EQ(std::count(cause.begin(), cause.end(), '\n'), 1) << cause;
    }
}

TEST_F(CliEntryCommandsTest, WrongOrMissingMasterPasswordFails) {
    // The vault exists and the line is valid text, so only the password itself can be at fault.
    const Result wrong = run_cli({"ls"}, "pas le bon\n", home());
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "Impossible d'ouvrir le coffre.\nMot de passe incorrect.\n");
    // No line at all is reported as an input that ended, not as a wrong password.
    const Result none = run_cli({"ls"}, "", home());
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(contains(none.err, "L'entrée standard s'est terminée"));
    // The byte EE is î in Latin-1, but in UTF-8 it announces two more bytes that the letter t
    // cannot be. The message blames the encoding, since "wrong password" would mislead someone who
    // typed it correctly.
    const Result latin1 = run_cli({"ls"}, "ma\xeetre\n", home());
    EXPECT_EQ(latin1.status, 1);
    EXPECT_EQ(latin1.err,
              "Le mot de passe maître lu n'est pas un texte UTF-8 valide : vérifie l'encodage du "
              "terminal ou du fichier d'entrée.\n");
    // The folder does not exist, so there is no vault to open and the message points to the
    // command that makes one.
    const Result no_vault = run_cli({"ls"}, with_master(), home() / "ailleurs");
    EXPECT_EQ(no_vault.status, 1);
    EXPECT_TRUE(contains(no_vault.err, "quivane-cli create"));
}

// A sync tool removes the vault, then renames its own version in: a command started in between
// opens the version that came, where it would have found no vault.
TEST_F(CliEntryCommandsTest, ACommandStartedWhileASyncToolReplacesTheVaultOpensIt) {
    add("Banque", "jean", "pw");
    const std::filesystem::path arriving = home() / ".syncthing.coffre.quivane.tmp";
    // From here until the thread's rename, no vault stands at the expected path.
    std::filesystem::rename(vault(), arriving);
    // Puts the file back after 100 ms while the command below is meant to be waiting for it. The
    // references it captures stay valid because the thread is declared after `arriving` and joins
    // when it is destroyed, before `arriving` goes.
    std::jthread sync_tool([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::filesystem::rename(arriving, vault());
    });
    // The command succeeds only if it gives a missing vault some time to appear instead of failing
    // at once.
    const Result listed = run_cli({"ls"}, with_master(), home());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "Banque\n");
}

TEST_F(CliEntryCommandsTest, OnATerminalPasswordsAreTypedWithoutEcho) {
    // The answers are typed in the order of the prompts: the master password first, then the
    // entry's.
    const Result added = run_cli_on_terminal({"add", "--service", "Banque"},
                                             {MASTER, "mot-secret-de-banque"}, home());
    EXPECT_EQ(added.status, 0) << added.out;
    EXPECT_TRUE(contains(added.out, "Mot de passe maître : "));
    EXPECT_TRUE(contains(added.out, "Mot de passe de la fiche : "));
    // The terminal's output includes whatever is echoed, so a typed password would appear in it if
    // echo were still on.
    EXPECT_FALSE(contains(added.out, MASTER));
    EXPECT_FALSE(contains(added.out, "mot-secret-de-banque"));

    // This vault starts empty, so the entry just added has number 1. Any refusal, here "non", ends
    // with status 1.
    const Result removed = run_cli_on_terminal({"rm", "1"}, {MASTER, "non"}, home());
    EXPECT_EQ(removed.status, 1);
    EXPECT_TRUE(contains(removed.out,
                         "Supprimer définitivement la fiche « Banque » (numéro 1) ? (o/N) : "));
    // Shows that the refused removal left the entry there, and that the password typed without
    // echo was stored whole.
    EXPECT_TRUE(contains(cli({"show", "1", "--password"}).out, "mot-secret-de-banque"));
    // Two entries of one service are told apart by their number and login.
    const std::string other = add("Banque", "jean", "pw");
    // An empty answer refuses as well, as the capital N in the prompt says. The question names the
    // login this time; the first entry had none to show.
    const Result other_kept = run_cli_on_terminal({"rm", other}, {MASTER, ""}, home());
    EXPECT_EQ(other_kept.status, 1);
    EXPECT_TRUE(contains(other_kept.out, "Supprimer définitivement la fiche « Banque » (numéro " +
                                             other + ", identifiant jean) ? (o/N) : "))
        << other_kept.out;
}

TEST_F(CliEntryCommandsTest, AddWithoutServiceAsksEveryFieldOnTheTerminal) {
    // After the master password come the service, login, address, expiry, note and password. The
    // empty fourth field leaves the expiry out, and the spaces around "Forum" are there to be
    // trimmed.
    const Result added = run_cli_on_terminal(
        {"add"}, {MASTER, " Forum ", "moi", "https://forum.fr", "", "à lire", "secret-du-forum"},
        home());
    ASSERT_EQ(added.status, 0) << added.out;
    for (const char* prompt : {"Service : ", "Identifiant : ", "Site Web : ", "Expiration : ",
                               "Note : ", "Mot de passe de la fiche : "}) {
        EXPECT_TRUE(contains(added.out, prompt)) << prompt;
    }
    // The visible login proves that echo is back on after the master password, and the next check
    // that it goes off again for the entry's.
    EXPECT_TRUE(contains(added.out, "moi")) << "fields other than passwords are echoed";
    EXPECT_FALSE(contains(added.out, "secret-du-forum"));
    const auto entry = nlohmann::json::parse(cli({"show", "forum", "--json", "--password"}).out);
    EXPECT_EQ(entry["service"], "Forum");
    // The accented letter has to survive being typed on the terminal, where it arrives as two
    // bytes.
    EXPECT_EQ(entry["note"], "à lire");
    EXPECT_EQ(entry["password"], "secret-du-forum");
}

TEST_F(CliEntryCommandsTest, WorksOnAVaultMadeByTheVaultLibraryAsTheWindowMakesIt) {
    const auto other = home() / "fenetre" / "coffre.quivane";
    {
        // The inner block destroys this Vault before the tool opens the same file, so the two do
        // not hold it at once.
        Vault vault(other);
        vault.create(MASTER);
        vault.add_entry(Entry{.service = "Fenêtre", .login = "moi", .password = "pw"});
    }
    // The tool is given the folder and finds coffre.quivane in it by itself.
    EXPECT_EQ(run_cli({"ls"}, with_master(), other.parent_path()).out, "Fenêtre\n");
    ASSERT_EQ(run_cli({"add", "-s", "Terminal"}, with_master("pw2\n"), other.parent_path()).status,
              0);
    // A new object reads the file again, so the second entry can only come from what the tool
    // wrote to disk.
    Vault vault(other);
    vault.open(MASTER);
    ASSERT_EQ(vault.list_entries().size(), 2U);
    EXPECT_EQ(vault.list_entries()[1].service, "Terminal");
}

}  // namespace
}  // namespace quivane::cli_test
