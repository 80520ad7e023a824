// The exports of other password managers, from sample files written here after each format's
// published description: accents, quotes, commas and line breaks inside fields, an empty field
// and a row that is not a login.

#include "import_fixture.hpp"

namespace quivane::cli_test {
namespace {

using CliImportFormatsTest = CliImportTest;

// Bitwarden's JSON export: every item type, custom fields of each kind, an old password.
const char* const BITWARDEN_JSON = R"({
  "encrypted": false,
  "folders": [
    {"id": "f1a2", "name": "Finances, perso"}
  ],
  "items": [
    {
      "id": "a1", "organizationId": null, "folderId": "f1a2", "type": 1, "reprompt": 0,
      "name": "Crédit \"Mutuel\"", "notes": "Agence : Brest\nConseiller : Loïc",
      "favorite": true,
      "fields": [
        {"name": "Numéro client", "value": "12, rue \"B\"", "type": 0},
        {"name": "Réponse secrète", "value": "Zq7-caché", "type": 1},
        {"name": "Vide", "value": null, "type": 0},
        {"name": null, "value": null, "type": 3, "linkedId": 100}
      ],
      "login": {
        "uris": [{"match": null, "uri": "https://www.creditmutuel.fr"},
                 {"match": 0, "uri": "https://m.creditmutuel.fr"}],
        "username": "anne, d.", "password": "p,\"w\"\nx", "totp": "otpauth://totp/CM?secret=JBSW"
      },
      "passwordHistory": [{"lastUsedDate": "2024-01-01T00:00:00Z", "password": "Zq7-ancien"}],
      "collectionIds": null
    },
    {
      "id": "a2", "folderId": null, "type": 2, "name": "Code de l'alarme",
      "notes": "4321, puis « OK »", "favorite": false, "secureNote": {"type": 0}
    },
    {
      "id": "a3", "folderId": null, "type": 3, "name": "Carte Visa", "notes": null,
      "favorite": false,
      "card": {"cardholderName": "Anne Dupont", "brand": "Visa", "number": "4242424242424242",
               "expMonth": "4", "expYear": "2029", "code": "Zq7"}
    },
    {
      "id": "a4", "folderId": null, "type": 4, "name": "Identité", "notes": "",
      "favorite": false,
      "identity": {"title": "Mme", "firstName": "Anne", "middleName": null, "lastName": "Dupont",
                   "address1": "3, place de l'Église", "address2": null, "address3": null,
                   "city": "Brest", "state": null, "postalCode": "29200", "country": "FR",
                   "company": null, "email": "anne@exemple.fr", "phone": null, "ssn": null,
                   "username": null, "passportNumber": null, "licenseNumber": null}
    },
    {
      "id": "a5", "folderId": null, "type": 1, "name": "", "notes": null, "favorite": false,
      "login": {"uris": [{"uri": "https://forum.exemple.org/login"}], "username": "",
                "password": "", "totp": null}
    },
    {
      "id": "a6", "folderId": null, "type": 1, "name": "", "notes": null, "favorite": false,
      "login": {"uris": [], "username": "seul", "password": "pw", "totp": null}
    }
  ]
})";

// An entry as the vault holds it after the import, every field.
struct Imported {
    // An export row without a name takes the host of its web address, as banque.fr in the Apple
    // sample. With neither name nor address, as in Bitwarden's sixth item, the row is ignored.
    std::string service;
    std::string login;
    // The value once the format's quoting is undone: "p,""w" in a CSV file is p,"w here, and the
    // escaped line break in Bitwarden's JSON is a real one.
    std::string password;
    std::string url;
    // The export's own note comes first, then labelled lines for extra columns that say something.
    // In the 1Password sample, Favorite true gives « Favori : true », while Forum, with Favorite
    // false and Archived true, gets only « Archivée : true ». Line breaks inside a field stay as
    // exported, CR LF in LastPass's.
    std::string note;
    // The default lets a row stop after its note. In this table only the Bitwarden card fills it:
    // expMonth 4 and expYear 2029 become 04/2029, the month on two digits.
    std::string expiration = "";
};

// One export together with what importing it must give. The test takes its expectations from here,
// so a further format needs a row in the table and no new code.
struct FormatSample {
    const char* file;
    std::string content;
    const char* format;                 // as the report names it
    // Importées counts the entries made, not the rows read. Bitwarden's six items give 7: the
    // first and third split off a secret and make two each, the second, fourth and fifth make one
    // each, and the sixth is ignored.
    const char* counts;                 // the report's last line
    // Compared by index, so the order matters. The listing goes by service without regard to case:
    // forum.exemple.org comes between Crédit and Identité, where byte order would put it after
    // both.
    std::vector<Imported> entries;      // in the listing's order
    // Left empty, it adds no check. The Bitwarden row uses it for the ignored item, the secrets
    // split off and the old password left behind.
    std::vector<std::string> report{};  // parts the report shows besides
};

// Zq7 marks the secrets in Bitwarden's sample that the import must not print: the hidden field,
// the card's code and the old password. The hidden field shows how a secret is split off: «
// Réponse secrète » becomes the entry « Crédit "Mutuel" — Réponse secrète », with the login and
// address of its item, the secret as password and nothing in the note. Fields without a value,
// such as « Vide », leave no line in the expected note.
const FormatSample FORMAT_SAMPLES[] = {
    {"1PasswordExport.csv",
     "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n"
     "\"Crédit, Agricole\",https://www.credit-agricole.fr,\"jean \"\"le\"\" dupont\","
     "\"p,\"\"w\",otpauth://totp/CA?secret=JBSW,true,false,\"banque,perso\","
     "\"Agence : Lyon\nConseiller : Éric\"\n"
     "Forum,https://forum.fr,,motdepasse,,false,true,,\n"
     "Code du portail,,,,,false,false,,\"1234, puis #\"\n",
     "CSV de 1Password",
     "Importées : 3, doublons : 0, ignorées : 0.",
     {{"Code du portail", "", "", "", "1234, puis #"},
      {"Crédit, Agricole", "jean \"le\" dupont", "p,\"w", "https://www.credit-agricole.fr",
       "Agence : Lyon\nConseiller : Éric\nTOTP : otpauth://totp/CA?secret=JBSW\n"
       "Favori : true\nÉtiquettes : banque,perso"},
      {"Forum", "", "motdepasse", "https://forum.fr", "Archivée : true"}}},
    {"lastpass_export.csv",
     "url,username,password,totp,extra,name,grouping,fav\r\n"
     "https://www.impots.gouv.fr,\"Hélène, D.\",\"a\"\"b,c\",JBSWY3DP,"
     "\"numéro fiscal\r\nà garder\",Impôts,Administration\\Finances,1\r\n"
     "http://sn,,,,\"NoteType:Wi-Fi\r\nSSID:Maison\",Wi-Fi,(none),0\r\n"
     "https://forum.fr,moi,,,,,(none),0\r\n",
     "CSV de LastPass",
     "Importées : 3, doublons : 0, ignorées : 0.",
     // The host names a login without a name; a secure note has no web address.
     {{"forum.fr", "moi", "", "https://forum.fr", ""},
      {"Impôts", "Hélène, D.", "a\"b,c", "https://www.impots.gouv.fr",
       "numéro fiscal\r\nà garder\nTOTP : JBSWY3DP\nGroupe : Administration\\Finances\n"
       "Favori : 1"},
      {"Wi-Fi", "", "", "", "NoteType:Wi-Fi\r\nSSID:Maison"}}},
    {"Proton Pass_export.csv",
     "type,name,url,email,username,password,note,totp,createTime,modifyTime,vault\n"
     "login,Société Générale,https://particuliers.sg.fr,anne@exemple.fr,anne.d,"
     "\"x,\"\"y\"\"\",\"ligne 1\nligne 2\",otpauth://totp/SG?secret=AB,1700000000,"
     "1700000001,Personnel\n"
     "login,Messagerie,https://mail.fr,paul@exemple.fr,,pw,,,1700000000,1700000000,Travail\n"
     "note,Code de l'alarme,,,,,\"4321, puis OK\",,1700000000,1700000000,Personnel\n"
     "login,,,,,,,,1700000000,1700000000,Personnel\n",
     "CSV de Proton Pass",
     "Importées : 3, doublons : 0, ignorées : 1.",
     // The e-mail is the login when there is no username.
     {{"Code de l'alarme", "", "", "", "4321, puis OK\nCoffre : Personnel"},
      {"Messagerie", "paul@exemple.fr", "pw", "https://mail.fr", "Coffre : Travail"},
      {"Société Générale", "anne.d", "x,\"y\"", "https://particuliers.sg.fr",
       "ligne 1\nligne 2\nTOTP : otpauth://totp/SG?secret=AB\nCoffre : Personnel\n"
       "E-mail : anne@exemple.fr"}}},
    {"credentials.csv",
     "username,username2,username3,title,password,note,url,category,otpSecret\n"
     ",jérôme@exemple.fr,jerome,\"La Poste, colis\",\"p\"\"w,1\","
     "\"suivi\ncolis\",https://www.laposte.fr,Achats,JBSWY3DP\n"
     "marc,,,Forum,pw,,https://forum.fr,,\n"
     ",,,Boîte aux lettres,,\"code 12, porte B\",,Maison,\n",
     "CSV de Dashlane",
     "Importées : 3, doublons : 0, ignorées : 0.",
     // The first username that is not empty is the login.
     {{"Boîte aux lettres", "", "", "", "code 12, porte B\nCatégorie : Maison"},
      {"Forum", "marc", "pw", "https://forum.fr", ""},
      {"La Poste, colis", "jérôme@exemple.fr", "p\"w,1", "https://www.laposte.fr",
       "suivi\ncolis\nCatégorie : Achats\nTOTP : JBSWY3DP\nIdentifiant 3 : jerome"}}},
    {"securenotes.csv",
     "title,note\n"
     "Code de l'alarme,\"4321, puis « OK »\nporte B\"\n"
     "\"Wi-Fi, maison\",\n",
     "CSV des notes sécurisées de Dashlane",
     "Importées : 2, doublons : 0, ignorées : 0.",
     {{"Code de l'alarme", "", "", "", "4321, puis « OK »\nporte B"},
      {"Wi-Fi, maison", "", "", "", ""}}},
    {"Mots de passe.csv",
     "Title,URL,Username,Password,Notes,OTPAuth\n"
     "\"amazon.fr (zoé)\",https://www.amazon.fr/,zoé@exemple.fr,"
     "\"a,\"\"b\"\"\",\"commandes\nretours\",otpauth://totp/A?secret=X\n"
     ",https://banque.fr/,,s3cret,,\n"
     "Note Wi-Fi,,,,\"code, box\",\n",
     "CSV de Mots de passe d'Apple",
     "Importées : 3, doublons : 0, ignorées : 0.",
     {{"amazon.fr (zoé)", "zoé@exemple.fr", "a,\"b\"", "https://www.amazon.fr/",
       "commandes\nretours\nTOTP : otpauth://totp/A?secret=X"},
      {"banque.fr", "", "s3cret", "https://banque.fr/", ""},
      {"Note Wi-Fi", "", "", "", "code, box"}}},
    {"keepass2.csv",
     "\"Account\",\"Login Name\",\"Password\",\"Web Site\",\"Comments\"\r\n"
     "\"Caisse d'Épargne\",\"léa\",\"\"\"q\"\",w\",\"https://ce.fr\","
     "\"agence ; Nantes\r\nconseiller\"\r\n"
     "\"Mémo\",\"\",\"\",\"\",\"rien à signaler\"\r\n",
     "CSV de KeePass 2",
     "Importées : 2, doublons : 0, ignorées : 0.",
     {{"Caisse d'Épargne", "léa", "\"q\",w", "https://ce.fr", "agence ; Nantes\r\nconseiller"},
      {"Mémo", "", "", "", "rien à signaler"}}},
    {"bitwarden_export.json",
     BITWARDEN_JSON,
     "JSON de Bitwarden",
     "Importées : 7, doublons : 0, ignorées : 1.",
     // The card's number is its password; its code and the hidden field are entries of their
     // own; only the old passwords are left out.
     {{"Carte Visa", "Anne Dupont", "4242424242424242", "", "Marque : Visa", "04/2029"},
      {"Carte Visa — Code de sécurité", "Anne Dupont", "Zq7", "", ""},
      {"Code de l'alarme", "", "", "", "4321, puis « OK »"},
      {"Crédit \"Mutuel\"", "anne, d.", "p,\"w\"\nx", "https://www.creditmutuel.fr",
       "Agence : Brest\nConseiller : Loïc\nTOTP : otpauth://totp/CM?secret=JBSW\n"
       "Autres adresses : https://m.creditmutuel.fr\nNuméro client : 12, rue \"B\"\n"
       "Dossier : Finances, perso\nFavori : oui"},
      {"Crédit \"Mutuel\" — Réponse secrète", "anne, d.", "Zq7-caché",
       "https://www.creditmutuel.fr", ""},
      {"forum.exemple.org", "", "", "https://forum.exemple.org/login", ""},
      {"Identité", "", "", "",
       "Civilité : Mme\nPrénom : Anne\nNom : Dupont\nE-mail : anne@exemple.fr\n"
       "Adresse : 3, place de l'Église\nCode postal : 29200\nVille : Brest\nPays : FR"}},
     {"élément 6  sans nom de service ni adresse Web",
      "Secrets mis en fiches à part (2) :\n"
      "  élément 1  « Réponse secrète » : fiche « Crédit \"Mutuel\" — Réponse secrète »\n"
      "  élément 3  « Code de sécurité » : fiche « Carte Visa — Code de sécurité »\n",
      "Laissés de côté (1) :\n"
      "  élément 1  historique de 1 ancien(s) mot(s) de passe : un mot de passe ne va jamais "
      "dans la note\n"}},
};

// Each manager's export, recognised by its header alone and read field by field.
TEST_F(CliImportFormatsTest, EachManagersExportIsReadFieldByField) {
    // All samples run inside one test. A failed ASSERT ends it at once, so the rows after it are
    // not tried; a failed EXPECT is recorded and the loop goes on.
    for (const FormatSample& test : FORMAT_SAMPLES) {
        SCOPED_TRACE(test.file);
        // Each sample needs a fresh vault: entries left from the one before would break the
        // comparison by index. GoogleTest calls SetUp once before the body, so it is called again
        // by hand, after the folder is removed and before the sample is written there.
        std::filesystem::remove_all(home());
        SetUp();
        const Result result = import({sample(test.file, test.content).string()});
        ASSERT_EQ(result.status, 0) << result.err;
        // The line break makes the match exact: without it, « CSV de KeePass 2 » would also be
        // found in a longer name starting the same way.
        EXPECT_TRUE(contains(result.out, std::string("Format : ") + test.format + "\n"))
            << result.out;
        EXPECT_TRUE(result.out.ends_with(std::string(test.counts) + "\n")) << result.out;
        for (const std::string& part : test.report) {
            EXPECT_TRUE(contains(result.out, part)) << result.out;
        }
        // No secret other than a password is ever shown.
        EXPECT_FALSE(contains(result.out + result.err, "Zq7"));
        const auto all = entries();
        // An ASSERT, because the loop uses one index for both lists and would run past the end of
        // the shorter one. dump(1) prints what was really imported.
        ASSERT_EQ(all.size(), test.entries.size()) << all.dump(1);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Imported& expected = test.entries[i];
            EXPECT_EQ(all[i]["service"], expected.service) << i;
            EXPECT_EQ(all[i]["login"], expected.login) << i;
            EXPECT_EQ(all[i]["password"], expected.password) << i;
            EXPECT_EQ(all[i]["url"], expected.url) << i;
            EXPECT_EQ(all[i]["note"], expected.note) << i;
            EXPECT_EQ(all[i]["expiration"], expected.expiration) << i;
        }
    }
}

}  // namespace
}  // namespace quivane::cli_test

namespace quivane::cli_test {
namespace {

// What the second test expects of an entry. There is no address, which that test does not compare,
// so the fourth value in a row is the note here, where Imported has the url.
struct Expected {
    // A secret split off is named after its entry and its field, joined by a long dash: « Impôts —
    // Code PIN ». Two secrets in one entry give two names, as for Banque in the Bitwarden CSV
    // sample.
    std::string service;
    std::string login;
    // In LastPass's card note the Number line becomes the password and the Security Code line a
    // second entry. The escaped ampersand in the password of Site is undone, which gives Lp&2024.
    std::string password;
    // Of the three custom fields in the Bitwarden CSV sample, only Agence stays here; the secret
    // code and the card's password leave for entries of their own. The LastPass card's Start Date,
    // a lone comma, gives no line.
    std::string note;
    // Filled only by the KeePassXC sample, whose ExpiryTime comes with Expires set to True and is
    // expected as 2027-03-31. The LastPass card's « Mars,2027 » is not turned into a date: it
    // stays in the note.
    std::string expiration = "";
};

struct DocumentedSample {
    const char* name;
    const char* file;
    std::string content;
    // LastPass's file has the card first, yet Site is expected before Visa: the order is by
    // service, not by place in the file.
    std::vector<Expected> entries;  // in the listing's order
    // Only the LastPass row gives one, about the known flaw of that export; the default lets the
    // others stop after their entries.
    const char* report = "";        // a line the report must show
};

// One sample of each format's documented corner, field by field: every secret kept as a
// password of its own entry, none in a note.
TEST_F(CliImportFormatsTest, DocumentedSamplesKeepEverySecretAsAPassword) {
    // In the Bitwarden JSON sample, « Question » is hidden by its type 1, but « Mot de passe Wi-Fi
    // » has the plain type 0 and must be split off all the same, so the type alone cannot decide.
    // Agence and the type 2 value go to the note, and the linked field, without name or value,
    // gives nothing. In the KeePass sample a backslash escapes the next character:
    // back\\slash-pw\"q in the file is read as back\slash-pw"q.
    const DocumentedSample samples[] = {
        {"KeePass 2 CSV (1.x) escapes a backslash and a quote with a backslash",
         "keepass.csv",
         "\"Account\",\"Login Name\",\"Password\",\"Web Site\",\"Comments\"\r\n"
         "\"Serveur\",\"root\",\"back\\\\slash-pw\\\"q\",\"https://"
         "srv.fr\",\"C:\\\\Users\\\\jean\"\r\n",
         {{"Serveur", "root", "back\\slash-pw\"q", "C:\\Users\\jean"}}},
        {"KeePassXC 2.7 XML: Base64 times and a protected otp",
         "keepassxc.xml",
         "<KeePassFile><Meta><Generator>KeePassXC</Generator></Meta><Root><Group><Name>Racine"
         "</Name><Entry><Times><ExpiryTime>ADk+4w4AAAA=</ExpiryTime><Expires>True</Expires>"
         "</Times><String><Key>Title</Key><Value>Impôts</Value></String>"
         "<String><Key>UserName</Key><Value>jean</Value></String>"
         "<String><Key>Password</Key><Value ProtectInMemory=\"True\">pw</Value></String>"
         "<String><Key>otp</Key><Value ProtectInMemory=\"True\">otpauth://totp/i?secret=JBSW"
         "</Value></String><String><Key>Code PIN</Key><Value>1234</Value></String>"
         "</Entry></Group></Root></KeePassFile>",
         {{"Impôts", "jean", "pw", "Groupe : Racine\nTOTP : otpauth://totp/i?secret=JBSW",
           "2027-03-31"},
          {"Impôts — Code PIN", "jean", "1234", ""}}},
        {"LastPass card note and its &amp; quirk",
         "lastpass.csv",
         "url,username,password,totp,extra,name,grouping,fav\n"
         "http://sn,,,,\"NoteType:Credit Card\nLanguage:fr-FR\nName on Card:Jean D\nType:Visa\n"
         "Number:4111111111111111\nSecurity Code:123\nStart Date:,\nExpiration Date:Mars,2027\n"
         "Notes:carte &amp; co\",Visa,Banque,0\n"
         "https://site.fr,moi,Lp&amp;2024,,,Site,,0\n",
         {{"Site", "moi", "Lp&2024", ""},
          {"Visa", "Jean D", "4111111111111111",
           "carte & co\nGroupe : Banque\nType de note : Credit Card\nType : Visa\n"
           "Expiration Date : Mars,2027"},
          {"Visa — Security Code", "Jean D", "123", ""}},
         "défaut connu de l'export de LastPass"},
        {"Bitwarden CSV custom fields, one a line, a secret among them",
         "bitwarden.csv",
         "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
         "login_password,login_totp\n"
         ",,login,Banque,,\"Agence: Brest\nCode secret: 9876\nMot de passe carte: 0000\",0,"
         "https://b.fr,anne,pw,\n",
         {{"Banque", "anne", "pw", "Agence : Brest"},
          {"Banque — Code secret", "anne", "9876", ""},
          {"Banque — Mot de passe carte", "anne", "0000", ""}}},
        {"Bitwarden JSON custom fields of each type",
         "bitwarden.json",
         R"({"encrypted": false, "items": [{"type": 1, "name": "Banque", "login":
            {"username": "anne", "password": "pw", "uris": [{"uri": "https://b.fr"}]},
            "fields": [{"name": "Agence", "value": "Brest", "type": 0},
                       {"name": "Mot de passe Wi-Fi", "value": "wifi-pw", "type": 0},
                       {"name": "Question", "value": "caché", "type": 1},
                       {"name": "Client pro", "value": "true", "type": 2},
                       {"name": null, "value": null, "type": 3, "linkedId": 100}]}]})",
         {{"Banque", "anne", "pw", "Agence : Brest\nClient pro : true"},
          {"Banque — Mot de passe Wi-Fi", "anne", "wifi-pw", ""},
          {"Banque — Question", "anne", "caché", ""}}},
    };
    for (const DocumentedSample& test : samples) {
        SCOPED_TRACE(test.name);
        // The same fresh start as in the test above: two samples hold a Banque entry, and one left
        // behind would spoil the next list.
        std::filesystem::remove_all(home());
        SetUp();
        const Result result = import({sample(test.file, test.content).string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(contains(result.out, test.report)) << result.out;
        const auto all = entries();
        ASSERT_EQ(all.size(), test.entries.size()) << all.dump(1);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Expected& expected = test.entries[i];
            EXPECT_EQ(all[i]["service"], expected.service);
            EXPECT_EQ(all[i]["login"], expected.login);
            EXPECT_EQ(all[i]["password"], expected.password);
            // An exact match, so a secret that slipped into the note as an extra line fails here.
            EXPECT_EQ(all[i]["note"], expected.note);
            EXPECT_EQ(all[i]["expiration"], expected.expiration);
        }
    }
}

}  // namespace
}  // namespace quivane::cli_test
