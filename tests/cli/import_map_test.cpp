// Columns that hold passwords never reach a note: a --map must name them, and a known format's
// unexpected password column is refused, whatever --dry-run or a real import is asked.

#include "import_fixture.hpp"

namespace quivane::cli_test {
namespace {

// The value of every password-like column in the samples: it must appear in no note and in no
// output.
constexpr const char* SECRET = "Zq7-sécret,\"x\"";

// A CSV of `header` with one row: the password-like columns hold SECRET, the others a text
// made from their name.
std::string csv_with(const std::vector<std::string>& header,
                     const std::vector<bool>& password_columns) {
    // Header names are joined without quotes, so they must hold no comma, quote or line break. For
    // Title and Password the row is "v Title","Zq7-sécret,""x""". The two vectors must be equally
    // long, as password_columns is read at each index of the header.
    std::string text;
    std::string row;
    for (std::size_t i = 0; i < header.size(); ++i) {
        text += (i == 0 ? "" : ",") + header[i];
        // The quotes are doubled as CSV asks, so the field reads back as SECRET, whose comma and
        // quotes would show a parsing fault.
        row += (i == 0 ? "\"" : ",\"") +
               (password_columns[i] ? std::string("Zq7-sécret,\"\"x\"\"") : "v " + header[i]) +
               "\"";
    }
    return text + "\n" + row + "\n";
}

// Adds a check on the notes to the import fixture, for tests that plant a recognizable secret in
// password columns.
class CliImportMapTest : public CliImportTest {
  protected:
    void expect_no_secret_in_notes() {
        for (const auto& entry : entries()) {
            // Looks for the first characters and not for the whole SECRET, so that a copy cut
            // short or still in CSV quoting is found as well.
            EXPECT_FALSE(contains(entry["note"].get<std::string>(), "Zq7")) << entry.dump();
        }
    }
};

// A password column must be given to password or to ignore. One that the map leaves out, or sends
// to the note, makes the command fail.
TEST_F(CliImportMapTest, AMapMustPlaceEveryPasswordColumnOutsideTheNote) {
    // The refused rows cover a column left out, one mapped to note, capitals, an accent, and a
    // second password column beside a mapped one. The accepted rows show that names match whatever
    // their case ("mot de passe"), that ignore= settles an old password, and that Passport and
    // Compass are not taken for password columns.
    const struct {
        std::vector<std::string> header;
        // Tells csv_with where to put SECRET; it is the truth about the file, not what the import
        // is expected to guess.
        std::vector<bool> passwords;
        const char* map;
        // 2 when the map is refused, 0 when it is accepted.
        int status;
        const char* named;  // the column named in the refusal
    } cases[] = {
        {{"Title", "Username", "Password", "URL"},
         {false, false, true, false},
         "service=Title,login=Username",
         2,
         "Password"},
        {{"Nom", "Identifiant", "Mot de passe", "Site"},
         {false, false, true, false},
         "service=Nom,login=Identifiant,note=Mot de passe",
         2,
         "Mot de passe"},
        {{"Service", "Login", "PASSWD", "Notes"},
         {false, false, true, false},
         "service=Service,note=Notes",
         2,
         "PASSWD"},
        {{"Servicio", "Usuario", "Contraseña"},
         {false, false, true},
         "service=Servicio,login=Usuario",
         2,
         "Contraseña"},
        {{"Service", "login_password", "pwd"},
         {false, true, true},
         "service=Service,password=login_password",
         2,
         "pwd"},
        {{"Nom", "Identifiant", "Mot de passe", "Site"},
         {false, false, true, false},
         "service=Nom,login=Identifiant,password=mot de passe,url=Site",
         0,
         ""},
        {{"Dienst", "Benutzer", "Kennwort", "Altes Passwort"},
         {false, false, true, true},
         "service=Dienst,password=Kennwort,ignore=Altes Passwort",
         0,
         ""},
        {{"Service", "Passport", "Compass", "Senha"},
         {false, false, false, true},
         "service=Service,password=Senha",
         0,
         ""},
    };
    int file_number = 0;
    for (const auto& c : cases) {
        const auto file = sample("carte" + std::to_string(++file_number) + ".csv",
                                 csv_with(c.header, c.passwords));
        const std::string before = read_file(vault());
        // The dry run goes first on purpose: if it wrote the entry, the real import would find a
        // duplicate and not report 1 imported.
        const Result dry = import({file.string(), "--map", c.map, "--dry-run"});
        const Result real = import({file.string(), "--map", c.map});
        EXPECT_EQ(dry.status, c.status) << c.map << "\n" << dry.err;
        EXPECT_EQ(real.status, c.status) << c.map << "\n" << real.err;
        // Both outputs are searched in refused and accepted cases alike, as an error message could
        // quote a row.
        for (const Result* result : {&dry, &real}) {
            EXPECT_FALSE(contains(result->out + result->err, "Zq7")) << c.map;
        }
        if (c.status != 0) {
            EXPECT_TRUE(contains(real.err, std::string("La colonne « ") + c.named + " »"))
                << real.err;
            // The message also offers the way out, with the column's name spelled as in the
            // header.
            EXPECT_TRUE(contains(real.err, "password=" + std::string(c.named)));
            // Reads three names, so a header in this table needs at least three columns.
            EXPECT_TRUE(contains(real.err, "Colonnes trouvées : " + c.header[0] + ", " +
                                               c.header[1] + ", " + c.header[2]))
                << real.err;
            // Compares the file byte for byte after both runs, so even a rewrite with the same
            // entries would be seen.
            EXPECT_EQ(read_file(vault()), before) << c.map;
        } else {
            EXPECT_TRUE(contains(real.out, "Importées : 1,")) << real.out;
        }
    }
    expect_no_secret_in_notes();
    const auto all = entries();
    // One entry for each of the three accepted rows; the refused ones added none.
    ASSERT_EQ(all.size(), 3U);
    for (const auto& entry : all) {
        // Equality with SECRET also shows that the quoting was undone, and that the value went
        // whole to the password.
        EXPECT_EQ(entry["password"], SECRET) << entry.dump();
    }
}

TEST_F(CliImportMapTest, DryRunShowsWhereEachColumnGoes) {
    // Site and Groupe are named nowhere in the map below, which sends them to the note.
    const auto file = sample("tableur.csv",
                             "Nom,Identifiant,Mot de passe,Site,Commentaire,Groupe\n"
                             "Forum,moi,\"Zq7\",https://forum.fr,\"à revoir\",Perso\n");
    const Result result = import({file.string(), "--dry-run", "--map",
                                  "service=Nom,login=Identifiant,password=Mot de passe,"
                                  "note=Commentaire"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The url line shows a dash although the file has a column Site: with a map, its column is not
    // guessed. Columns bound for the note are listed in the order of the file.
    EXPECT_TRUE(contains(result.out,
                         "Colonnes :\n"
                         "  service     Nom\n"
                         "  login       Identifiant\n"
                         "  password    Mot de passe\n"
                         "  url         —\n"
                         "  expiration  —\n"
                         "  note        Site, Commentaire, Groupe\n"))
        << result.out;
    EXPECT_FALSE(contains(result.out, "Zq7"));
    // A header without rows is enough here, since the table of columns depends on the header
    // alone.
    const Result known = import({sample("bw.csv",
                                        "folder,favorite,type,name,notes,fields,reprompt,"
                                        "login_uri,login_username,login_password,login_totp\n")
                                     .string(),
                                 "--dry-run"});
    // A known format has a fixed place for its columns, including some that are ignored, which a
    // map has to state with ignore=.
    EXPECT_TRUE(contains(known.out,
                         "  password    login_password\n  url         login_uri\n"
                         "  expiration  —\n  note        folder, notes, fields, login_totp\n"
                         "  ignore      favorite, type, reprompt\n"))
        << known.out;

    ASSERT_EQ(import({file.string(), "--map",
                      "service=Nom,login=Identifiant,password=Mot de passe,note=Commentaire"})
                  .status,
              0);
    const auto all = entries();
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0]["password"], "Zq7");
    // The column mapped to note comes first and without a label; the unmapped ones follow, each
    // behind its header name.
    EXPECT_EQ(all[0]["note"], "à revoir\nSite : https://forum.fr\nGroupe : Perso");
}

// The usual password column holds "pw" and the extra one "Zq7", so a leak can be traced to the
// extra column. JSON has no columns, hence the different wording for its field.
TEST_F(CliImportMapTest, AKnownFormatWithAnExtraPasswordColumnIsRefused) {
    const struct {
        const char* name;
        std::string content;
        const char* message;
    } cases[] = {
        {"bitwarden.csv",
         "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
         "login_password,login_totp,old_password\n"
         ",,login,Banque,,,0,https://banque.fr,moi,pw,,\"Zq7\"\n",
         "la colonne « old_password » contient des mots de passe"},
        {"keepassxc.csv",
         "Group,Title,Username,Password,URL,Notes,Mot de passe Wi-Fi\n"
         "Root,Box,admin,pw,,,\"Zq7\"\n",
         "la colonne « Mot de passe Wi-Fi » contient des mots de passe"},
        {"fiches.json", "[{\"service\": \"Banque\", \"Mot de passe\": \"Zq7\"}]",
         "« Mot de passe » contient un mot de passe"},
    };
    for (const auto& c : cases) {
        const Result result = import({sample(c.name, c.content).string()});
        // Status 1, because the file is at fault; a map that forgets a password column gives 2, as
        // a wrong command line does.
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        EXPECT_TRUE(contains(result.err, "Rien n'a été importé.")) << result.err;
        EXPECT_FALSE(contains(result.out + result.err, "Zq7"));
    }
    // Asked once after the loop: an entry imported by one of the cases would still be listed.
    EXPECT_EQ(cli({"ls"}).out, "");
}

TEST_F(CliImportMapTest, ASpreadsheetWithSemicolonsImportsWithTheSuggestedMap) {
    // The first row has semicolons inside quotes, a comma and doubled quotes; the second has a
    // service and nothing else.
    const auto file = sample("tableur.csv",
                             "Service;Identifiant;Mot de passe;Site\r\n"
                             "\"Crédit; Mutuel\";anne;\"a;b,\"\"c\"\"\";https://cm.fr\r\n"
                             "Forum;;;\r\n");
    // The semicolon is found without --separator, since the message below lists four separate
    // columns.
    const Result unknown = import({file.string()});
    EXPECT_EQ(unknown.status, 1);
    // Used twice: it must appear in the error, and then work as it stands when passed to --map.
    const std::string suggested =
        "service=Service,login=Identifiant,password=Mot de passe,url=Site";
    EXPECT_TRUE(contains(unknown.err, "--map '" + suggested + "'")) << unknown.err;
    EXPECT_TRUE(
        contains(unknown.err, "Colonnes trouvées : Service, Identifiant, Mot de passe, Site"))
        << unknown.err;

    // Forced to commas, the header is one column.
    const Result forced = import(
        {sample("court.csv", "Service;Mot de passe\nForum;pw\n").string(), "--separator", ","});
    EXPECT_TRUE(contains(forced.err, "Colonnes trouvées : Service;Mot de passe")) << forced.err;
    // The pipe is not among the accepted separators, so this is an error of the command line and
    // the file does not matter.
    EXPECT_EQ(import({file.string(), "--separator", "|"}).status, 2);
    // Forced to semicolons, a comma-separated header is one column with commas, which no --map
    // can name: the separator is what to change.
    const Result commas = import(
        {sample("virgules.csv", "Service,Mot de passe\nForum,pw\n").string(), "--separator", ";"});
    EXPECT_EQ(commas.status, 1);
    EXPECT_TRUE(contains(commas.err,
                         "le séparateur choisi n'est sans doute pas celui du fichier ; "
                         "essaie sans --separator."))
        << commas.err;
    // Offering a map would mislead, as the comma inside that single name also separates the parts
    // of a map.
    EXPECT_FALSE(contains(commas.err, "--map")) << commas.err;

    const Result mapped = import({file.string(), "--map", suggested});
    ASSERT_EQ(mapped.status, 0) << mapped.err;
    const auto all = entries();
    // The row with a service alone is kept as an entry, not skipped as empty.
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0]["service"], "Crédit; Mutuel");
    // The field "a;b,""c""" keeps its semicolon and comma, and its doubled quotes become single
    // ones.
    EXPECT_EQ(all[0]["password"], "a;b,\"c\"");
    EXPECT_EQ(all[0]["url"], "https://cm.fr");
    EXPECT_EQ(all[1]["service"], "Forum");

    // The password contains the two other separators, so counting characters over the whole file
    // could mistake the format.
    const auto tabs = sample("onglets.tsv",
                             "name\turl\tusername\tpassword\n"
                             "Banque\thttps://b.fr\tjean\t\"p,w;\"\n");
    // Once with the tab found by itself and once with it forced by name; both must recognize the
    // header as Chromium's, although it has no note column.
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, std::vector<std::string>{"--separator", "tab"}}) {
        // As dry runs, the two passes leave the vault alone and do not meet each other's entries
        // as duplicates.
        std::vector<std::string> args = {tabs.string(), "--dry-run"};
        args.insert(args.end(), more.begin(), more.end());
        const Result result = import(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(contains(result.out, "Format : CSV de Chromium")) << result.out;
    }
}

}  // namespace
}  // namespace quivane::cli_test
