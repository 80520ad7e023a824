// export and health, through the tool.

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "cli_runner.hpp"

namespace quivane::cli_test {
namespace {

using CliExportHealthTest = CliTest;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Returns only the nine permission bits; the mask drops the file type. The struct starts zeroed,
// so a missing file gives 0 and a comparison with 0600 fails.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777U;
}

TEST_F(CliExportHealthTest, CsvExportQuotesAsRfc4180AndIsPrivate) {
    // The values carry what needs care in CSV: quotes, a comma, a line break. Banque is added
    // second but comes first in the file, so rows follow the service name and not the order of
    // adding.
    add("Café \"Chez Léon\"", "léon,le patron", "p\"w", {"--note", "ligne 1\nligne 2"});
    add("Banque", "jean", "");
    const auto file = home() / "export.csv";
    const Result result = cli({"export", file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "2 fiche(s) exportée(s)"));
    // Each field stands in quotes, empty ones too, and a quote inside is doubled: p"w becomes
    // "p""w". Records end in CR LF, while the line break inside the note stays the single LF it
    // was entered with.
    EXPECT_EQ(read_file(file),
              "\"service\",\"login\",\"password\",\"url\",\"expiration\",\"note\"\r\n"
              "\"Banque\",\"jean\",\"\",\"\",\"\",\"\"\r\n"
              "\"Café \"\"Chez Léon\"\"\",\"léon,le patron\",\"p\"\"w\",\"\",\"\","
              "\"ligne 1\nligne 2\"\r\n");
    // The file holds passwords in clear text, so nobody but its owner may read or write it.
    EXPECT_EQ(mode_of(file), 0600U);
}

TEST_F(CliExportHealthTest, JsonExportByOptionOrExtension) {
    add("Forum", "moi", "pw", {"--expiration", "12/2030"});
    const auto by_name = home() / "fiches.json";
    ASSERT_EQ(cli({"export", by_name.string()}).status, 0);
    const auto by_option = home() / "fiches.txt";
    // The option decides here against the .txt name; in the call above the .json extension alone
    // is enough.
    ASSERT_EQ(cli({"export", "--format", "json", by_option.string()}).status, 0);
    EXPECT_EQ(read_file(by_name), read_file(by_option));
    // ordered_json keeps the keys in the file's order, so the comparison below fixes that order
    // too; plain json would sort them by name. dump() without an indent drops the layout, which is
    // therefore not tested.
    const auto list = nlohmann::ordered_json::parse(read_file(by_name));
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].dump(),
              "{\"service\":\"Forum\",\"login\":\"moi\",\"password\":\"pw\","
              "\"url\":\"\",\"expiration\":\"12/2030\",\"note\":\"\"}");
    // An unknown format is a usage error, status 2, even with a name in .json; a refused
    // destination gives status 1 in the next test.
    EXPECT_EQ(cli({"export", "--format", "xml", by_name.string()}).status, 2);
}

TEST_F(CliExportHealthTest, ExportReplacesAFileWholeButNeverTheVault) {
    add("Forum", "moi", "pw");
    const auto file = home() / "ancien.csv";
    // An older file with looser rights is already there, so 0600 afterwards shows that the export
    // sets its own mode and does not inherit 0644.
    write_file(file, "ancien contenu");
    ::chmod(file.c_str(), 0644);
    ASSERT_EQ(cli({"export", file.string()}).status, 0);
    EXPECT_TRUE(contains(read_file(file), "\"Forum\""));
    EXPECT_EQ(mode_of(file), 0600U);

    const std::string before = read_file(vault());
    const Result over = cli({"export", vault().string()});
    EXPECT_EQ(over.status, 1);
    EXPECT_TRUE(contains(over.err, "Une copie ne peut pas remplacer le coffre ouvert."));
    EXPECT_EQ(read_file(vault()), before);
    // A destination the system refuses reads as the system's refusal, in French.
    write_file(home() / "fichier", "un fichier, pas un dossier");
    std::filesystem::create_directory(home() / "dossier.csv");
    // The first destination uses a regular file as a folder, the second is itself a folder; each
    // must bring its own sentence.
    const struct {
        std::filesystem::path destination;
        const char* sentence;
    } refused[] = {
        {home() / "fichier" / "x.csv",
         "Une partie du chemin n'est pas un dossier : vérifie l'emplacement."},
        {home() / "dossier.csv", "Un dossier porte ce nom : choisis un autre nom de fichier."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.destination.string());
        const Result blocked = cli({"export", c.destination.string()});
        EXPECT_EQ(blocked.status, 1);
        EXPECT_TRUE(contains(blocked.err, "Impossible d'exporter les fiches.")) << blocked.err;
        EXPECT_TRUE(contains(blocked.err, c.sentence)) << blocked.err;
        EXPECT_FALSE(contains(blocked.err, "Impossible d'écrire le fichier")) << blocked.err;
    }
    // A partial file named after its destination, such as dossier.csv.tmp, would match through the
    // second dot; ancien.csv and dossier.csv do not.
    for (const auto& item : std::filesystem::directory_iterator(home())) {
        EXPECT_FALSE(contains(item.path().filename().string(), ".csv.")) << "partial file left";
    }
}

TEST_F(CliExportHealthTest, HealthFindsReusedWeakEmptyAndExpired) {
    const std::string strong = "Vq8#mZ2!rT6@wL9$kP4";
    // Banque and Forum share one strong password, so they count as reused and not as weak. The
    // dates take several forms: a full day, a month, an ISO date inside other text. Only the two
    // in 2001 are past.
    const std::string bank = add("Banque", "jean", strong, {"--expiration", "31/12/2001"});
    const std::string forum = add("Forum", "moi", strong, {"--expiration", "fin 2999-01-01"});
    const std::string mail = add("Courriel", "moi", "motdepasse", {"--expiration", "06/2001"});
    const std::string empty = add("Vide", "moi", "", {"--expiration", "12/2999"});
    // Strong alone, weak to whoever knows the entry's own login or service.
    const std::string own_login = add("Qpzrvkwx", "zmxkqvbrtwpl", "zmxkqvbrtwpl");
    const std::string own_service = add("Pqmvzkrwxtlb", "moi", "Pqmvzkrwxtlb42");
    const Result text = cli({"health"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_FALSE(contains(text.out, strong));
    EXPECT_FALSE(contains(text.out, "motdepasse"));

    const auto report = nlohmann::json::parse(cli({"health", "--json"}).out);
    ASSERT_EQ(report["reused"].size(), 1U);
    EXPECT_EQ(report["reused"][0][0]["service"], "Banque");
    EXPECT_EQ(report["reused"][0][1]["service"], "Forum");
    // Sorted by service: Pqmvzkrwxtlb comes before Qpzrvkwx although it was added after it. The
    // entry without a password is not counted here but under empty.
    ASSERT_EQ(report["weak"].size(), 3U);
    EXPECT_EQ(report["weak"][0]["service"], "Courriel");
    EXPECT_EQ(report["weak"][1]["id"], std::stoi(own_service));
    EXPECT_EQ(report["weak"][2]["id"], std::stoi(own_login));
    ASSERT_EQ(report["empty"].size(), 1U);
    EXPECT_EQ(report["empty"][0]["id"], std::stoi(empty));
    ASSERT_EQ(report["expired"].size(), 2U);
    EXPECT_EQ(report["expired"][0]["id"], std::stoi(bank));
    EXPECT_EQ(report["expired"][1]["id"], std::stoi(mail));
    (void)forum;
}

// A small list in the downloaded form: sorted by hash, CR LF line ends.
TEST_F(CliExportHealthTest, HibpListReportsBreachedPasswordsWithTheirCount) {
    const std::string bank = add("Banque", "jean", "motdepasse");
    add("Forum", "moi", "Vq8#mZ2!rT6@wL9$kP4");
    const std::string mail = add("Courriel", "moi", "s3cret");
    add("Vide", "moi", "");
    const auto list = home() / "pwned-passwords-sha1-ordered-by-hash.txt";
    write_file(list,
               "000000005AD76BD555C1D6D771DE417A4B87E4B4:10\r\n"
               "940C0F26FD5A30775BB1CBD1F6840398D39BB813:5236\r\n"
               "9CF95DACD226DCF43DA376CDB6CBBA7035218921:1000000\r\n"
               "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709:1\r\n"
               "FEF341F85D87439E7D91A2D465B9871EF66B5E98:7\r\n");
    const Result text = cli({"health", "--hibp", list.string()});
    ASSERT_EQ(text.status, 0) << text.err;
    // Names are padded to the longest, so Banque gets four spaces and Courriel two before the
    // count. Forum's password is not in the list and Forum is not reported.
    EXPECT_TRUE(contains(text.out, "Mots de passe divulgués (Have I Been Pwned) : 2\n  " + bank +
                                       "  Banque    vu 5236 fois\n  " + mail +
                                       "  Courriel  vu 7 fois\n"))
        << text.out;
    const auto report =
        nlohmann::json::parse(cli({"health", "--json", "--hibp", list.string()}).out);
    ASSERT_EQ(report["breached"].size(), 2U);
    EXPECT_EQ(report["breached"][1]["count"], 7);

    // These hashes have 32 hex digits where SHA-1 has 40, so the file must be refused with status
    // 1 instead of passing as a list without matches.
    write_file(list, "0123456789ABCDEF0123456789ABCDEF:3\n");  // the NTLM list
    const Result ntlm = cli({"health", "--hibp", list.string()});
    EXPECT_EQ(ntlm.status, 1);
    EXPECT_TRUE(contains(ntlm.err, "n'est pas une liste SHA-1 de Have I Been Pwned")) << ntlm.err;
}

TEST_F(CliExportHealthTest, InfoDescribesTheVaultWithoutOpeningAnEntry) {
    add("Banque", "jean", "pw");
    add("Forum", "moi", "pw");
    const Result info = cli({"info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "Fichier                " + vault().string() + "\n"))
        << info.out;
    EXPECT_TRUE(contains(info.out, "Fiches                 2\n"));
    // scrypt needs 128 * N * r bytes: 128 * 32768 * 8 = 33554432, the 32 Mio shown.
    EXPECT_TRUE(contains(info.out, "scrypt, N = 32768, r = 8, p = 1 (32 Mio)"));
    EXPECT_TRUE(contains(info.out, "Sauvegardes            1 dans ")) << info.out;
}

}  // namespace
}  // namespace quivane::cli_test
