// The import, from sample files written here after each format's documented header: accents,
// quotes, commas and line breaks inside fields, empty fields, rows that are not logins.

#include "../same_entry_cases.hpp"
#include "import_fixture.hpp"

namespace quivane::cli_test {
namespace {

const char* KEEPASSXC_CSV =
    "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\","
    "\"Last Modified\",\"Created\"\n"
    "\"Root/Internet\",\"Banque Populaire\",\"jean.dupont\",\"p@ss,\"\"word\"\"\","
    "\"https://www.banquepopulaire.fr\",\"Code client : 1234\nAgence : Lyon\","
    "\"otpauth://totp/x?secret=ABC\",\"0\",\"2024-01-02T10:00:00Z\",\"2023-05-06T08:00:00Z\"\n"
    "\"Root\",\"\",\"marie\",\"secret\",\"https://forum.exemple.org/login\",\"\",\"\",\"0\",\"\","
    "\"\"\n"
    "\"Root/Divers\",\"Note seule\",\"\",\"\",\"\",\"Juste une note\",\"\",\"0\",\"\",\"\"\n"
    "\"Root\",\"\",\"\",\"\",\"\",\"\",\"\",\"0\",\"\",\"\"\n"
    "\"Root/Recycle Bin\",\"Supprimée\",\"x\",\"y\",\"\",\"\",\"\",\"0\",\"\",\"\"\n"
    "\"Racine/Corbeille/Vieux\",\"Supprimée aussi\",\"x\",\"y\",\"\",\"\",\"\",\"0\",\"\","
    "\"\"\n";

TEST_F(CliImportTest, KeePassXcCsvWithGroupAndTotpInTheNote) {
    const Result result = import({sample("keepassxc.csv", KEEPASSXC_CSV).string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Format : CSV de KeePassXC"));
    // This is the fourth row after the header, but lines are counted as an editor shows them,
    // including the break inside the first note.
    EXPECT_TRUE(contains(result.out, "ligne 6  sans nom de service ni adresse Web")) << result.out;
    EXPECT_TRUE(contains(result.out, "ligne 7  dans la corbeille")) << result.out;
    // The bin is known by its French name too, and by a folder in the middle of the path, not just
    // the last one.
    EXPECT_TRUE(contains(result.out, "ligne 8  dans la corbeille")) << result.out;
    EXPECT_TRUE(contains(result.out, "Importées : 3, doublons : 0, ignorées : 3."));
    const auto all = entries();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0]["service"], "Banque Populaire");
    EXPECT_EQ(all[0]["login"], "jean.dupont");
    // The comma stays and the doubled quotes become single ones.
    EXPECT_EQ(all[0]["password"], "p@ss,\"word\"");
    EXPECT_EQ(all[0]["url"], "https://www.banquepopulaire.fr");
    // The group and the TOTP follow the original note; the icon and the two dates of the file are
    // left out.
    EXPECT_EQ(all[0]["note"],
              "Code client : 1234\nAgence : Lyon\nGroupe : Root/Internet\n"
              "TOTP : otpauth://totp/x?secret=ABC");
    EXPECT_EQ(all[1]["service"], "forum.exemple.org") << "the host names a nameless login";
    EXPECT_EQ(all[2]["service"], "Note seule");
    // A row without login, password or address is still imported, because its title names it.
    EXPECT_EQ(all[2]["note"], "Juste une note\nGroupe : Root/Divers");
}

TEST_F(CliImportTest, BitwardenCsvWithSeveralAddressesAndNonLoginRows) {
    // Four rows give four entries: the first login makes two because of its PIN, the note and the
    // second login make one each, and the card is the row that is ignored.
    const auto file =
        sample("bitwarden_export.csv",
               "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
               "login_password,login_totp\n"
               "Travail,1,login,Messagerie Pro,\"Accès VPN\nvoir wiki\",PIN: 4321,0,"
               "\"https://mail.exemple.fr,https://webmail.exemple.fr\",anne@exemple.fr,Tr0ub4dor&3,"
               "JBSWY3DPEHPK3PXP\n"
               ",,note,Code Wi-Fi,Le code est sur la box,,0,,,,\n"
               ",,login,,,,0,https://www.impots.gouv.fr/,anne,motdepasse,\n"
               ",,card,,,,0,,,,\n");
    const Result result = import({file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Format : CSV de Bitwarden"));
    // The PIN among the custom fields is a secret: an entry of its own, not a line of the note.
    EXPECT_TRUE(contains(result.out, "ligne 2  « PIN » : fiche « Messagerie Pro — PIN »"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "Importées : 4, doublons : 0, ignorées : 1."));
    const auto all = entries();
    ASSERT_EQ(all.size(), 4U);
    // Entries come back sorted by service, not in the order of the file: the secure note was the
    // second row.
    EXPECT_EQ(all[0]["service"], "Code Wi-Fi");
    EXPECT_EQ(all[0]["note"], "Le code est sur la box");
    EXPECT_EQ(all[1]["service"], "Messagerie Pro");
    EXPECT_EQ(all[1]["login"], "anne@exemple.fr");
    EXPECT_EQ(all[1]["password"], "Tr0ub4dor&3");
    // The field holds two addresses joined by a comma; the first becomes the url and the other
    // goes to the note.
    EXPECT_EQ(all[1]["url"], "https://mail.exemple.fr");
    // The custom field PIN is absent here, since it became the entry checked next.
    EXPECT_EQ(all[1]["note"],
              "Accès VPN\nvoir wiki\nDossier : Travail\n"
              "Autres adresses : https://webmail.exemple.fr\nTOTP : JBSWY3DPEHPK3PXP");
    EXPECT_EQ(all[2]["service"], "Messagerie Pro — PIN");
    EXPECT_EQ(all[2]["login"], "anne@exemple.fr");
    // "PIN: 4321" is split at the colon: the name completes the service and the value becomes the
    // password, with the login and address of the first entry.
    EXPECT_EQ(all[2]["password"], "4321");
    EXPECT_EQ(all[2]["url"], "https://mail.exemple.fr");
    // The row has no name, so the host of the address serves, with its www kept.
    EXPECT_EQ(all[3]["service"], "www.impots.gouv.fr");
    EXPECT_EQ(all[3]["login"], "anne");
    EXPECT_EQ(all[3]["password"], "motdepasse");
}

TEST_F(CliImportTest, BrowserCsvKeepsSpacesAndTakesTheServiceFromTheAddress) {
    // The password has a space at both ends, which must survive. The second row has an empty date
    // and one that is not a number, to show what becomes of each.
    const auto firefox =
        sample("logins.csv",
               "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\","
               "\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"\n"
               "\"https://accounts.example.com\",\"élodie\",\" mot de passe \",,"
               "\"https://accounts.example.com/se-connecter\",\"{0c3a}\",\"1700000000000\","
               "\"1710000000000\",\"1700000000999\"\r\n"
               "\"https://intranet.exemple.fr\",\"léa\",\"pw\",\"Zone « privée », accès\",,"
               "\"{0c3b}\",\"\",\"pas une date\",\"\"\r\n");
    ASSERT_EQ(import({firefox.string()}).status, 0);
    // The password " a,b " is not quoted here, so its comma splits it and the row has six fields.
    const auto chromium = sample("Chrome Passwords.csv",
                                 "name,url,username,password,note\r\n"
                                 "Netflix,https://www.netflix.com/login,tom@example.com, a,b"
                                 " ,Famille\r\n");
    const Result chrome = import({chromium.string()});
    EXPECT_EQ(chrome.status, 1) << "six fields under a five-column header";
    EXPECT_TRUE(contains(chrome.err, "Chrome Passwords.csv, ligne 2 : 6 champs au lieu de 5"))
        << chrome.err;
    // The same file with the password quoted has five fields and is accepted.
    write_file(chromium,
               "name,url,username,password,note\r\n"
               "Netflix,https://www.netflix.com/login,tom@example.com,\" a,b \","
               "Famille\r\n");
    ASSERT_EQ(import({chromium.string()}).status, 0);
    const auto all = entries();
    // Two entries from Firefox and one from Chromium: the refused attempt left none behind.
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0]["service"], "accounts.example.com");
    EXPECT_EQ(all[0]["login"], "élodie");
    EXPECT_EQ(all[0]["password"], " mot de passe ");
    // The times are milliseconds since 1970 and lose their fraction: 1700000000999 gives the same
    // second, 22:13:20, as 1700000000000. The guid is not kept.
    EXPECT_EQ(all[0]["note"],
              "Adresse du formulaire : https://accounts.example.com/se-connecter\n"
              "Créée le : 2023-11-14 22:13:20 UTC\nDernier usage le : 2024-03-09 16:00:00 UTC\n"
              "Dernier changement du mot de passe le : 2023-11-14 22:13:20 UTC");
    EXPECT_EQ(all[1]["service"], "intranet.exemple.fr");
    // An empty time gives no line at all, while a text that cannot be read as a time is kept as it
    // was, so nothing is lost.
    EXPECT_EQ(all[1]["note"],
              "Domaine d'authentification : Zone « privée », accès\n"
              "Dernier usage le : pas une date");
    EXPECT_EQ(all[2]["service"], "Netflix");
    EXPECT_EQ(all[2]["password"], " a,b ");
    EXPECT_EQ(all[2]["note"], "Famille");
}

TEST_F(CliImportTest, KeePassXmlFlattensGroupsAndLeavesTheRecycleBin) {
    // The recycle bin is found by its UUID, which Meta repeats, and not by its name. The old title
    // under History belongs to an earlier state of the entry and must not become an entry.
    const auto file =
        sample("export.xml", R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<KeePassFile>
  <Meta><RecycleBinUUID>cmVjeWNsZQ==</RecycleBinUUID></Meta>
  <Root>
    <Group>
      <UUID>cm9vdA==</UUID>
      <Name>Racine</Name>
      <Entry>
        <String><Key>Title</Key><Value>Crédit Agricole</Value></String>
        <String><Key>UserName</Key><Value>paul</Value></String>
        <String><Key>Password</Key><Value ProtectInMemory="True">&lt;secret&amp;1&gt;</Value></String>
        <String><Key>URL</Key><Value>https://www.credit-agricole.fr</Value></String>
        <String><Key>Notes</Key><Value>Ligne 1
Ligne 2</Value></String>
        <String><Key>Code PIN</Key><Value>0000</Value></String>
        <String><Key>Réponse secrète</Key><Value ProtectInMemory="True">Zq7-caché</Value></String>
        <String><Key>Mot de passe Wi-Fi</Key><Value>Zq7-wifi</Value></String>
        <Tags>banque;perso</Tags>
        <Times><Expires>True</Expires><ExpiryTime>2027-06-30T22:00:00Z</ExpiryTime></Times>
        <History><Entry><String><Key>Title</Key><Value>Ancien titre</Value></String></Entry></History>
      </Entry>
      <Group>
        <UUID>c3Vi</UUID>
        <Name>Jeux</Name>
        <Entry>
          <String><Key>Title</Key><Value>Steam</Value></String>
          <String><Key>UserName</Key><Value>joueur</Value></String>
          <String><Key>Password</Key><Value>gg</Value></String>
          <Times><Expires>False</Expires><ExpiryTime>2020-01-01T00:00:00Z</ExpiryTime></Times>
        </Entry>
      </Group>
      <Group>
        <UUID>cmVjeWNsZQ==</UUID>
        <Name>Corbeille</Name>
        <Entry><String><Key>Title</Key><Value>Supprimée</Value></String></Entry>
        <Group><Name>Ancien dossier</Name>
          <Entry><String><Key>Title</Key><Value>Supprimée avec son dossier</Value></String></Entry>
        </Group>
      </Group>
    </Group>
  </Root>
</KeePassFile>
)");
    const Result result = import({file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // The line reported is the one where the Entry element opens.
    EXPECT_TRUE(contains(result.out, "ligne 35  dans la corbeille")) << result.out;
    // This entry's own group is not the bin and has no UUID; it counts as deleted because a group
    // above it is the bin.
    EXPECT_TRUE(contains(result.out, "ligne 37  dans la corbeille")) << result.out;
    // Every secret that is not the password becomes an entry of its own, none goes into the note.
    EXPECT_TRUE(contains(result.out,
                         "Secrets mis en fiches à part (3) :\n"
                         "  ligne 8  « Code PIN » : fiche « Crédit Agricole — Code PIN »\n"
                         "  ligne 8  « Réponse secrète » : fiche « Crédit Agricole — Réponse "
                         "secrète »\n"
                         "  ligne 8  « Mot de passe Wi-Fi » : fiche « Crédit Agricole — Mot de "
                         "passe Wi-Fi »\n"))
        << result.out;
    // The names of the separate secrets are shown, but not their values.
    EXPECT_FALSE(contains(result.out, "Zq7"));
    // Crédit Agricole with its three secrets, and Steam, make 5; the two entries under Corbeille
    // are the 2 ignored.
    EXPECT_TRUE(contains(result.out, "Importées : 5, doublons : 0, ignorées : 2."));
    const auto all = entries();
    ASSERT_EQ(all.size(), 5U);
    EXPECT_EQ(all[0]["service"], "Crédit Agricole");
    // The XML entities are decoded, so the password holds the real characters.
    EXPECT_EQ(all[0]["password"], "<secret&1>");
    // The time 22:00 UTC is already 1 July in Paris; the date kept is the UTC one, whatever the
    // machine's time zone.
    EXPECT_EQ(all[0]["expiration"], "2027-06-30");
    // None of the three secret fields appears here, nor the old title from History.
    EXPECT_EQ(all[0]["note"], "Ligne 1\nLigne 2\nGroupe : Racine\nÉtiquettes : banque;perso");
    // In the order of the vault, sorted by service, while the report above follows the file. Code
    // PIN and Mot de passe Wi-Fi are not marked as protected in the file, so their names alone
    // make them secrets.
    const std::pair<const char*, const char*> secrets[] = {
        {"Crédit Agricole — Code PIN", "0000"},
        {"Crédit Agricole — Mot de passe Wi-Fi", "Zq7-wifi"},
        {"Crédit Agricole — Réponse secrète", "Zq7-caché"},
    };
    // The entry itself is at index 0, so its secrets start at 1.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(all[i + 1]["service"], secrets[i].first);
        EXPECT_EQ(all[i + 1]["password"], secrets[i].second);
        EXPECT_EQ(all[i + 1]["login"], "paul");
        EXPECT_EQ(all[i + 1]["url"], "https://www.credit-agricole.fr");
        EXPECT_EQ(all[i + 1]["note"], "");
    }
    EXPECT_EQ(all[4]["service"], "Steam");
    // The file has an expiry date for Steam, but Expires is False, so the date does not count.
    EXPECT_EQ(all[4]["expiration"], "");
    EXPECT_EQ(all[4]["note"], "Groupe : Racine/Jeux");
}

// `depth` groups nested one per line, each named by its level, with an entry in the deepest.
std::string nested_groups(int depth) {
    std::string xml = "<KeePassFile><Root>\n";
    for (int level = 1; level <= depth; ++level) {
        xml += "<Group><Name>g" + std::to_string(level) + "</Name>\n";
    }
    xml += "<Entry><String><Key>Title</Key><Value>Au fond</Value></String></Entry>\n";
    // The closing tags need no names, as all the groups use the same element; there must be as
    // many as were opened.
    for (int level = 1; level <= depth; ++level) {
        xml += "</Group>";
    }
    return xml + "\n</Root></KeePassFile>\n";
}

TEST_F(CliImportTest, KeePassXmlNestingIsBoundedAndDeepPathsKept) {
    // Far beyond the limit, so that a reader calling itself once per level would be at risk of
    // running out of stack if it did not stop early.
    const Result deep = import({sample("profond.xml", nested_groups(10000)).string()});
    EXPECT_EQ(deep.status, 1) << deep.err;
    // KeePassFile and Root come first: the 257th level is the name of group 254, on line 255.
    EXPECT_TRUE(
        contains(deep.err, "profond.xml, ligne 255 : plus de 256 niveaux d'éléments imbriqués"))
        << deep.err;
    EXPECT_TRUE(contains(deep.err, "\nRien n'a été importé.")) << deep.err;
    // The refusal comes before anything is written, so the vault stays empty.
    EXPECT_EQ(cli({"ls"}).out, "");

    // Group 200 is at level 202 and the Key of its entry at level 205, within the 256 allowed.
    const Result accepted = import({sample("groupes.xml", nested_groups(200)).string()});
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    // Builds g1/g2/…/g200, the whole path the note must give, without shortening.
    std::string path = "g1";
    for (int level = 2; level <= 200; ++level) {
        path += "/g" + std::to_string(level);
    }
    const auto all = entries();
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0]["note"], "Groupe : " + path);
}

TEST_F(CliImportTest, GenericCsvNeedsAMapAndKeepsTheOtherColumns) {
    const auto file = sample("autre.csv",
                             "Nom,Utilisateur,Secret,Commentaire\n"
                             "Forum,moi,pw,\"à revoir\"\n");
    const Result unknown = import({file.string()});
    // Without a map, an unknown header is refused with status 1 and a message that names --map;
    // the four commands after it are wrong in themselves and give 2.
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(contains(unknown.err, "--map")) << unknown.err;
    // The map names a column that the file does not have.
    EXPECT_EQ(import({file.string(), "--map", "service=Nom,login=Absente"}).status, 2);
    // Here the column exists, but "titre" is not a field of an entry.
    EXPECT_EQ(import({file.string(), "--map", "titre=Nom"}).status, 2);
    // Asking for the generic format does not replace the map, which it still needs.
    EXPECT_EQ(import({file.string(), "--format", "generic"}).status, 2);
    EXPECT_EQ(import({file.string(), "--format", "roboform"}).status, 2);

    // "nom" in the map finds the column "Nom": case does not matter.
    const Result mapped =
        import({file.string(), "--map", "service=nom,login=Utilisateur,password=Secret"});
    ASSERT_EQ(mapped.status, 0) << mapped.err;
    const auto all = entries();
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0]["login"], "moi");
    EXPECT_EQ(all[0]["password"], "pw");
    // The column left out of the map is kept in the note, behind its name.
    EXPECT_EQ(all[0]["note"], "Commentaire : à revoir");
}

TEST_F(CliImportTest, ExportThenImportIntoAnEmptyVaultGivesTheSameEntries) {
    // The values are chosen for what a format could lose: quotes, commas, spaces at the ends of
    // the login, both kinds of line break, and a line break at the end of the note.
    add("Café \"Chez Léon\"", " léon,le patron ", "p\"w, x", {"--note", "ligne 1\r\nligne 2\n"});
    // An empty password must come back empty and must not get the entry skipped.
    add("Banque", "jean", "", {"--url", "https://banque.fr", "--expiration", "31/12/2030"});
    add("ÉCOLE", "", "tab\there");
    for (const char* format : {"csv", "json"}) {
        const auto file = home() / (std::string("fiches.") + format);
        ASSERT_EQ(cli({"export", file.string()}).status, 0);
        // Each format gets a new vault in its own folder, as entries from the first round would
        // turn the second into duplicates.
        const auto other = home() / format / "coffre.quivane";
        ASSERT_EQ(run_cli({"create", other.string()}, with_master(MASTER), home()).status, 0);
        const Result imported =
            run_cli({"import", file.string(), other.string()}, with_master(), home());
        ASSERT_EQ(imported.status, 0) << imported.err;
        EXPECT_TRUE(contains(imported.out, "Importées : 3, doublons : 0, ignorées : 0."));
        const auto again = home() / (std::string("encore.") + format);
        ASSERT_EQ(run_cli({"export", again.string(), other.string()}, with_master(), home()).status,
                  0);
        // Comparing the two exports byte for byte covers the exported fields at once, without
        // listing them.
        EXPECT_EQ(read_file(again), read_file(file)) << format;
    }
}

TEST_F(CliImportTest, OneBackupForTheWholeImportAndDuplicatesSkipped) {
    add("Existant", "moi", "pw");
    std::string csv =
        "service,login,password,url,expiration,note\n"
        "existant,moi,pw,,,\n"
        // The same login with a newer password is another entry: skipping it would lose it.
        "Existant,moi,nouveau,,,\n";
    for (int i = 0; i < 25; ++i) {
        csv += "Service " + std::to_string(i) + ",login,pw" + std::to_string(i) + ",,,\n";
    }
    csv += "Service 3,login,pw3,,,\n";
    const auto file = sample("lot.csv", csv);
    const std::size_t backups = backup_count(home());
    const Result result = import({file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Importées : 26, doublons : 2, ignorées : 0."));
    // Three spaces, because the number is padded to the width of 29.
    EXPECT_TRUE(contains(result.out, "ligne 2   existant (moi)")) << result.out;
    EXPECT_TRUE(contains(result.out, "ligne 29  Service 3 (login)")) << result.out;
    // Exactly one more, so 26 new entries do not make 26 backups.
    ASSERT_EQ(backup_count(home()), backups + 1);
    // The one backup is the vault as it was before the import.
    for (const auto& item : std::filesystem::directory_iterator(home() / "Sauvegardes")) {
        // Opens each file in the backup folder as a vault with the same master password. Listing
        // just the first entry proves that the copy was taken before the first row was added.
        EXPECT_EQ(run_cli({"ls", item.path().string()}, with_master(), home()).out, "Existant\n");
    }
    const Result again = import({file.string()});
    // On the second run the 26 rows imported before are duplicates as well, which makes 28.
    EXPECT_TRUE(contains(again.out, "Importées : 0, doublons : 28, ignorées : 0."));
    EXPECT_EQ(backup_count(home()), backups + 1) << "nothing imported, nothing backed up";
}

// The rule the merge asks too (tests/vault/same_entry_test.cpp): a row is a duplicate of an
// entry exactly when the vault takes them for the same login.
TEST_F(CliImportTest, DuplicatesAreTheSameLoginAsTheMergeTellsIt) {
    std::string csv = "service,login,password,url,expiration,note\n";
    std::vector<std::string> expected;
    std::size_t line = 1;
    for (const testing::SameEntryCase& c : testing::same_entry_cases()) {
        // The held entries all go into one vault before the single import, so a row must match no
        // entry but that of its own case, or the totals change.
        add(c.held.service, c.held.login, c.held.password,
            {"--url", c.held.url, "--note", c.held.note});
        const Entry& row = c.offered;
        // The values are written without quotes, so the cases must hold no comma, quote or line
        // break.
        csv += row.service + "," + row.login + "," + row.password + "," + row.url + ",," +
               row.note + "\n";
        ++line;
        if (c.same) {
            // The two spaces fit while the listed line numbers have the same number of digits,
            // since the report pads shorter ones.
            expected.push_back("ligne " + std::to_string(line) + "  " + row.service + " (" +
                               row.login + ")");
        }
    }
    const Result result = import({sample("memes.csv", csv).string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::size_t rows = line - 1;
    // The totals are worked out from the table, so a case added there needs no change here.
    EXPECT_TRUE(contains(result.out, "Importées : " + std::to_string(rows - expected.size()) +
                                         ", doublons : " + std::to_string(expected.size()) +
                                         ", ignorées : 0."))
        << result.out;
    for (const std::string& duplicate : expected) {
        EXPECT_TRUE(contains(result.out, duplicate)) << duplicate << "\n" << result.out;
    }
}

TEST_F(CliImportTest, AFaultyRowImportsNothingAndNamesItsLine) {
    // Gives the vault something to keep, so that the final listing shows both that nothing was
    // added and that nothing was lost.
    add("Existant", "moi", "pw");
    // The extension leads to the right reader, and the name returns in the messages. An open quote
    // is reported where it opens, not at the end of the file. A character cut by a line break
    // belongs to the line it starts on. In retour.csv the lone \r does not count as a new line.
    // 1e999 follows the JSON grammar but is too large for a double, and is refused as malformed.
    // Elements of a list are counted from 1.
    const struct {
        const char* name;
        std::string content;
        const char* message;
    } cases[] = {
        {"guillemet.csv",
         "service,login,password,url,expiration,note\nA,a,1,,,\nB,b,2,,,\n\"C,c,3,,,\n", "ligne 4"},
        {"guillemet-milieu.csv",
         "service,login,password,url,expiration,note\nA,a,1,,,\nB,b\"x,2,,,\n",
         "guillemet-milieu.csv, ligne 3 : CSV mal formé"},
        {"utf8.csv", "service,login,password,url,expiration,note\nA,a,1,,,\nB,\xE9t\xE9,2,,,\n",
         "utf8.csv, ligne 3 : texte qui n'est pas de l'UTF-8 valide ; s'il est en Latin-1 "
         "(Windows-1252), enregistre-le de nouveau en UTF-8"},
        {"proton.json",
         "{\"version\": \"1.21.2\", \"userId\": \"u\", \"encrypted\": false, "
         "\"vaults\": {\"v1\": {\"name\": \"Personnel\", \"items\": []}}}",
         "proton.json, ligne 1 : c'est un export JSON de Proton Pass, que cet outil ne lit pas ; "
         "exporte de nouveau au format CSV depuis Proton Pass"},
        {"coupe.csv", "service,login,password,url,expiration,note\nA,a,1,,,\xC3\nB,b,2,,,\n",
         "coupe.csv, ligne 2 : texte qui n'est pas de l'UTF-8 valide"},
        {"retour.csv", "service,login,password,url,expiration,note\nA,a,1,,,x\r\"B,b\n",
         "retour.csv, ligne 2 : guillemet ouvrant sans guillemet fermant"},
        {"casse.xml", "<KeePassFile>\n<Root>\n<Group><Name>x</Name>\n<Entry></Group>\n",
         "casse.xml : Le fichier XML est mal formé à la ligne 4 : une balise fermante ne "
         "correspond pas à la balise ouverte, ou manque.\nRien n'a été importé.\n"},
        {"attribut.xml", "<KeePassFile>\n<Root a=>\n",
         "attribut.xml : Le fichier XML est mal formé à la ligne 2 : un attribut est mal "
         "écrit."},
        {"casse.json", "[\n{\"service\": \"A\"},\n{\"service\": 3}\n]\n",
         "élément 2 de la liste : « service » n'est pas un texte"},
        {"chiffre.json",
         "{\"encrypted\": true, \"passwordProtected\": true, \"salt\": \"c2Fs\", "
         "\"kdfType\": 0, \"kdfIterations\": 600000, \"data\": \"2.AAAA|BBBB|CCCC\"}",
         "chiffre.json : cet export de Bitwarden est chiffré et ne peut pas être lu ; exporte de "
         "nouveau le coffre au format « .json » (non chiffré) ou « .csv »"},
        {"grand.json", "[\n{\"service\": \"A\",\n\"note\": 1e999}\n]\n",
         "grand.json, ligne 3 : JSON mal formé"},
        {"bw-casse.json", "{\"encrypted\": false,\n\"items\": [\n{\"name\": \"A\",}\n]}",
         "bw-casse.json, ligne 3 : JSON mal formé"},
        {"bw-type.json",
         "{\"items\": [{\"type\": 1, \"name\": \"A\"}, {\"type\": 1, \"login\": 3}]}",
         "élément 2 de « items » : « login » n'est pas un objet"},
    };
    const std::size_t backups = backup_count(home());
    for (const auto& c : cases) {
        const Result result = import({sample(c.name, c.content).string()});
        // The cases share one vault; a refusal must leave it unchanged for the next case to mean
        // something.
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_TRUE(contains(result.err, "Rien n'a été importé.")) << result.err;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        // The reading library's own English never follows the French.
        if (std::string_view(c.name).ends_with(".xml")) {
            EXPECT_TRUE(result.err.ends_with("Rien n'a été importé.\n")) << result.err;
        }
    }
    // Some files have good rows before the faulty one, such as A in guillemet.csv; they must not
    // be imported either.
    EXPECT_EQ(cli({"ls"}).out, "Existant\n");
    EXPECT_EQ(backup_count(home()), backups);
    // A file that does not exist gives the same status as one that cannot be read.
    EXPECT_EQ(import({(home() / "absent.csv").string()}).status, 1);
}

TEST_F(CliImportTest, DryRunShowsEverythingAndChangesNothing) {
    // The same rows as in the first test, so the counts must be those of a real import: 3 and 3.
    const auto file = sample("keepassxc.csv", KEEPASSXC_CSV);
    const std::string before = read_file(vault());
    const Result result = import({file.string(), "--dry-run"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The listing gives the service and login of a row, with its line, and not the password.
    EXPECT_TRUE(
        contains(result.out, "À importer (3) :\n  ligne 2  Banque Populaire (jean.dupont)\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out,
                         "À importer : 3, doublons : 0, ignorées : 3. Rien n'a été "
                         "modifié."));
    // Compares the bytes of the vault file, so a save without any change of content would fail
    // here too.
    EXPECT_EQ(read_file(vault()), before);
}

}  // namespace
}  // namespace quivane::cli_test
