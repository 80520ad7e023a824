// The exports of other password managers, from sample files written here after each format's
// published description: accents, quotes, commas and line breaks inside fields, an empty field
// and a row that is not a login.

#include "import_fixture.hpp"

namespace quivane::cli_test {
namespace {

using CliImportFormatsTest = CliImportTest;

TEST_F(CliImportFormatsTest, OnePasswordCsv) {
    const auto file =
        sample("1PasswordExport.csv",
               "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n"
               "\"Crédit, Agricole\",https://www.credit-agricole.fr,\"jean \"\"le\"\" dupont\","
               "\"p,\"\"w\",otpauth://totp/CA?secret=JBSW,true,false,\"banque,perso\","
               "\"Agence : Lyon\nConseiller : Éric\"\n"
               "Forum,https://forum.fr,,motdepasse,,false,true,,\n"
               "Code du portail,,,,,false,false,,\"1234, puis #\"\n");
    const Result result = import({file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Format : CSV de 1Password")) << result.out;
    EXPECT_TRUE(contains(result.out, "Importées : 3, doublons : 0, ignorées : 0."));
    const auto all = entries();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0]["service"], "Code du portail");
    EXPECT_EQ(all[0]["password"], "");
    EXPECT_EQ(all[0]["note"], "1234, puis #");
    EXPECT_EQ(all[1]["service"], "Crédit, Agricole");
    EXPECT_EQ(all[1]["login"], "jean \"le\" dupont");
    EXPECT_EQ(all[1]["password"], "p,\"w");
    EXPECT_EQ(all[1]["url"], "https://www.credit-agricole.fr");
    EXPECT_EQ(all[1]["note"],
              "Agence : Lyon\nConseiller : Éric\nTOTP : otpauth://totp/CA?secret=JBSW\n"
              "Favori : true\nÉtiquettes : banque,perso");
    EXPECT_EQ(all[2]["service"], "Forum");
    EXPECT_EQ(all[2]["login"], "");
    EXPECT_EQ(all[2]["password"], "motdepasse");
    EXPECT_EQ(all[2]["note"], "Archivée : true");
}

TEST_F(CliImportFormatsTest, LastPassCsv) {
    const auto file = sample("lastpass_export.csv",
                             "url,username,password,totp,extra,name,grouping,fav\r\n"
                             "https://www.impots.gouv.fr,\"Hélène, D.\",\"a\"\"b,c\",JBSWY3DP,"
                             "\"numéro fiscal\r\nà garder\",Impôts,Administration\\Finances,1\r\n"
                             "http://sn,,,,\"NoteType:Wi-Fi\r\nSSID:Maison\",Wi-Fi,(none),0\r\n"
                             "https://forum.fr,moi,,,,,(none),0\r\n");
    const Result result = import({file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Format : CSV de LastPass")) << result.out;
    EXPECT_TRUE(contains(result.out, "Importées : 3, doublons : 0, ignorées : 0."));
    const auto all = entries();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0]["service"], "forum.fr");
    EXPECT_EQ(all[0]["login"], "moi");
    EXPECT_EQ(all[0]["note"], "");
    EXPECT_EQ(all[1]["service"], "Impôts");
    EXPECT_EQ(all[1]["login"], "Hélène, D.");
    EXPECT_EQ(all[1]["password"], "a\"b,c");
    EXPECT_EQ(all[1]["url"], "https://www.impots.gouv.fr");
    EXPECT_EQ(all[1]["note"],
              "numéro fiscal\r\nà garder\nTOTP : JBSWY3DP\nGroupe : Administration\\Finances\n"
              "Favori : 1");
    EXPECT_EQ(all[2]["service"], "Wi-Fi");
    EXPECT_EQ(all[2]["url"], "") << "a secure note has no web address";
    EXPECT_EQ(all[2]["note"], "NoteType:Wi-Fi\r\nSSID:Maison");
}

TEST_F(CliImportFormatsTest, ProtonPassCsv) {
    const auto file = sample(
        "Proton Pass_export.csv",
        "type,name,url,email,username,password,note,totp,createTime,modifyTime,vault\n"
        "login,Société Générale,https://particuliers.sg.fr,anne@exemple.fr,anne.d,"
        "\"x,\"\"y\"\"\",\"ligne 1\nligne 2\",otpauth://totp/SG?secret=AB,1700000000,"
        "1700000001,Personnel\n"
        "login,Messagerie,https://mail.fr,paul@exemple.fr,,pw,,,1700000000,1700000000,Travail\n"
        "note,Code de l'alarme,,,,,\"4321, puis OK\",,1700000000,1700000000,Personnel\n"
        "login,,,,,,,,1700000000,1700000000,Personnel\n");
    const Result result = import({file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Format : CSV de Proton Pass")) << result.out;
    EXPECT_TRUE(contains(result.out, "Importées : 3, doublons : 0, ignorées : 1."));
    const auto all = entries();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0]["service"], "Code de l'alarme");
    EXPECT_EQ(all[0]["note"], "4321, puis OK\nCoffre : Personnel");
    EXPECT_EQ(all[1]["service"], "Messagerie");
    EXPECT_EQ(all[1]["login"], "paul@exemple.fr") << "the e-mail when there is no username";
    EXPECT_EQ(all[1]["note"], "Coffre : Travail");
    EXPECT_EQ(all[2]["service"], "Société Générale");
    EXPECT_EQ(all[2]["login"], "anne.d");
    EXPECT_EQ(all[2]["password"], "x,\"y\"");
    EXPECT_EQ(all[2]["url"], "https://particuliers.sg.fr");
    EXPECT_EQ(all[2]["note"],
              "ligne 1\nligne 2\nTOTP : otpauth://totp/SG?secret=AB\nCoffre : Personnel\n"
              "E-mail : anne@exemple.fr");
}

TEST_F(CliImportFormatsTest, DashlaneCsv) {
    const auto file =
        sample("credentials.csv",
               "username,username2,username3,title,password,note,url,category,otpSecret\n"
               ",jérôme@exemple.fr,jerome,\"La Poste, colis\",\"p\"\"w,1\","
               "\"suivi\ncolis\",https://www.laposte.fr,Achats,JBSWY3DP\n"
               "marc,,,Forum,pw,,https://forum.fr,,\n"
               ",,,Boîte aux lettres,,\"code 12, porte B\",,Maison,\n");
    const Result result = import({file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Format : CSV de Dashlane")) << result.out;
    EXPECT_TRUE(contains(result.out, "Importées : 3, doublons : 0, ignorées : 0."));
    const auto all = entries();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0]["service"], "Boîte aux lettres");
    EXPECT_EQ(all[0]["login"], "");
    EXPECT_EQ(all[0]["note"], "code 12, porte B\nCatégorie : Maison");
    EXPECT_EQ(all[1]["service"], "Forum");
    EXPECT_EQ(all[1]["login"], "marc");
    EXPECT_EQ(all[1]["note"], "");
    EXPECT_EQ(all[2]["service"], "La Poste, colis");
    EXPECT_EQ(all[2]["login"], "jérôme@exemple.fr") << "the first username that is not empty";
    EXPECT_EQ(all[2]["password"], "p\"w,1");
    EXPECT_EQ(all[2]["url"], "https://www.laposte.fr");
    EXPECT_EQ(all[2]["note"],
              "suivi\ncolis\nCatégorie : Achats\nTOTP : JBSWY3DP\nIdentifiant 3 : jerome");
}

TEST_F(CliImportFormatsTest, ApplePasswordsCsv) {
    const auto file = sample("Mots de passe.csv",
                             "Title,URL,Username,Password,Notes,OTPAuth\n"
                             "\"amazon.fr (zoé)\",https://www.amazon.fr/,zoé@exemple.fr,"
                             "\"a,\"\"b\"\"\",\"commandes\nretours\",otpauth://totp/A?secret=X\n"
                             ",https://banque.fr/,,s3cret,,\n"
                             "Note Wi-Fi,,,,\"code, box\",\n");
    const Result result = import({file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Format : CSV de Mots de passe d'Apple")) << result.out;
    EXPECT_TRUE(contains(result.out, "Importées : 3, doublons : 0, ignorées : 0."));
    const auto all = entries();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0]["service"], "amazon.fr (zoé)");
    EXPECT_EQ(all[0]["login"], "zoé@exemple.fr");
    EXPECT_EQ(all[0]["password"], "a,\"b\"");
    EXPECT_EQ(all[0]["url"], "https://www.amazon.fr/");
    EXPECT_EQ(all[0]["note"], "commandes\nretours\nTOTP : otpauth://totp/A?secret=X");
    EXPECT_EQ(all[1]["service"], "banque.fr") << "the host names a login without a title";
    EXPECT_EQ(all[1]["password"], "s3cret");
    EXPECT_EQ(all[2]["service"], "Note Wi-Fi");
    EXPECT_EQ(all[2]["note"], "code, box");
}

TEST_F(CliImportFormatsTest, KeePass2Csv) {
    const auto file = sample("keepass2.csv",
                             "\"Account\",\"Login Name\",\"Password\",\"Web Site\",\"Comments\"\r\n"
                             "\"Caisse d'Épargne\",\"léa\",\"\"\"q\"\",w\",\"https://ce.fr\","
                             "\"agence ; Nantes\r\nconseiller\"\r\n"
                             "\"Mémo\",\"\",\"\",\"\",\"rien à signaler\"\r\n");
    const Result result = import({file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Format : CSV de KeePass 2")) << result.out;
    EXPECT_TRUE(contains(result.out, "Importées : 2, doublons : 0, ignorées : 0."));
    const auto all = entries();
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0]["service"], "Caisse d'Épargne");
    EXPECT_EQ(all[0]["login"], "léa");
    EXPECT_EQ(all[0]["password"], "\"q\",w");
    EXPECT_EQ(all[0]["url"], "https://ce.fr");
    EXPECT_EQ(all[0]["note"], "agence ; Nantes\r\nconseiller");
    EXPECT_EQ(all[1]["service"], "Mémo");
    EXPECT_EQ(all[1]["note"], "rien à signaler");
}

TEST_F(CliImportFormatsTest, BitwardenJson) {
    const auto file = sample("bitwarden_export.json", R"({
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
})");
    const Result result = import({file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Format : JSON de Bitwarden")) << result.out;
    EXPECT_TRUE(contains(result.out, "élément 6  sans nom de service ni adresse Web"))
        << result.out;
    // The hidden field and the card's code are kept as entries of their own; only the old
    // passwords are left out.
    EXPECT_TRUE(contains(result.out,
                         "Secrets mis en fiches à part (2) :\n"
                         "  élément 1  « Réponse secrète » : fiche « Crédit \"Mutuel\" — Réponse "
                         "secrète »\n"
                         "  élément 3  « Code de sécurité » : fiche « Carte Visa — Code de "
                         "sécurité »\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out,
                         "Laissés de côté (1) :\n"
                         "  élément 1  historique de 1 ancien(s) mot(s) de passe : un mot de "
                         "passe ne va jamais dans la note\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "Importées : 7, doublons : 0, ignorées : 1."));
    EXPECT_FALSE(contains(result.out + result.err, "Zq7"));
    const auto all = entries();
    ASSERT_EQ(all.size(), 7U);
    for (const auto& entry : all) {
        EXPECT_FALSE(contains(entry["note"].get<std::string>(), "Zq7")) << entry.dump();
    }
    EXPECT_EQ(all[0]["service"], "Carte Visa");
    EXPECT_EQ(all[0]["login"], "Anne Dupont");
    EXPECT_EQ(all[0]["password"], "4242424242424242") << "the card's number is its secret";
    EXPECT_EQ(all[0]["expiration"], "04/2029");
    EXPECT_EQ(all[0]["note"], "Marque : Visa");
    EXPECT_EQ(all[1]["service"], "Carte Visa — Code de sécurité");
    EXPECT_EQ(all[1]["login"], "Anne Dupont");
    EXPECT_EQ(all[1]["password"], "Zq7");
    EXPECT_EQ(all[2]["service"], "Code de l'alarme");
    EXPECT_EQ(all[2]["password"], "");
    EXPECT_EQ(all[2]["note"], "4321, puis « OK »");
    EXPECT_EQ(all[3]["service"], "Crédit \"Mutuel\"");
    EXPECT_EQ(all[3]["login"], "anne, d.");
    EXPECT_EQ(all[3]["password"], "p,\"w\"\nx");
    EXPECT_EQ(all[3]["url"], "https://www.creditmutuel.fr");
    EXPECT_EQ(all[3]["note"],
              "Agence : Brest\nConseiller : Loïc\nTOTP : otpauth://totp/CM?secret=JBSW\n"
              "Autres adresses : https://m.creditmutuel.fr\nNuméro client : 12, rue \"B\"\n"
              "Dossier : Finances, perso\nFavori : oui");
    EXPECT_EQ(all[4]["service"], "Crédit \"Mutuel\" — Réponse secrète");
    EXPECT_EQ(all[4]["login"], "anne, d.");
    EXPECT_EQ(all[4]["url"], "https://www.creditmutuel.fr");
    EXPECT_EQ(all[4]["password"], "Zq7-caché");
    EXPECT_EQ(all[5]["service"], "forum.exemple.org");
    EXPECT_EQ(all[5]["note"], "");
    EXPECT_EQ(all[6]["service"], "Identité");
    EXPECT_EQ(all[6]["login"], "");
    EXPECT_EQ(all[6]["note"],
              "Civilité : Mme\nPrénom : Anne\nNom : Dupont\nE-mail : anne@exemple.fr\n"
              "Adresse : 3, place de l'Église\nCode postal : 29200\nVille : Brest\nPays : FR");
}

}  // namespace
}  // namespace quivane::cli_test

namespace quivane::cli_test {
namespace {

struct Expected {
    std::string service;
    std::string login;
    std::string password;
    std::string note;
    std::string expiration = "";
};

struct DocumentedSample {
    const char* name;
    const char* file;
    std::string content;
    std::vector<Expected> entries;  // in the listing's order
    const char* report = "";        // a line the report must show
};

// One sample of each format's documented corner, field by field: every secret kept as a
// password of its own entry, none in a note.
TEST_F(CliImportFormatsTest, DocumentedSamplesKeepEverySecretAsAPassword) {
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
            EXPECT_EQ(all[i]["note"], expected.note);
            EXPECT_EQ(all[i]["expiration"], expected.expiration);
        }
    }
}

}  // namespace
}  // namespace quivane::cli_test
