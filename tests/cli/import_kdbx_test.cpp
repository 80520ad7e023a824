// KeePass and KeePassXC databases imported directly: made by keepassxc-cli when it is installed
// (KDBX 3.1 and 4, AES-KDF, AES-256), and written here for the forms that it cannot make
// (Argon2d, Argon2id, ChaCha20). Wrong keys, truncated and altered files are refused whole.

#include <sodium.h>

#include <QProcess>
#include <QStandardPaths>
#include <fstream>

#include "import_fixture.hpp"
#include "kdbx_writer.hpp"

namespace quivane::cli_test {
namespace {

// A KeePassXC export: a group within the root, a protected custom field, KeePassXC's protected
// TOTP, a multi-line note, an expiry, and an entry in the recycle bin. `custom_data` adds what
// makes KeePassXC save as KDBX 4.
std::string sample_xml(bool custom_data) {
    // The RecycleBinUUID in Meta is the UUID of the group Corbeille, so its entry counts as
    // deleted and is the one ignored entry that expect_sample_imported asks for. The tags and the
    // field Agence come before Title here but after the notes in the imported note, so that order
    // is the importer's, not the file's.
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<KeePassFile><Meta><Generator>KeePassXC</Generator><RecycleBinEnabled>True</RecycleBinEnabled>
<RecycleBinUUID>q83vEjRWeJCrze8SNFZ4kA==</RecycleBinUUID></Meta>
<Root><Group><UUID>lFls0fzWS2eexZgDUz4Dfw==</UUID><Name>Racine</Name>
<Group><UUID>AAECAwQFBgcICQoLDA0ODw==</UUID><Name>Banques</Name>
<Entry><UUID>1/YtiMr3T6mYvhOZ/QdiFg==</UUID><Tags>perso</Tags>)") +
           (custom_data ? "<CustomData><Item><Key>k</Key><Value>v</Value></Item></CustomData>"
                        : "") +
           R"(<Times><ExpiryTime>2027-03-31T00:00:00Z</ExpiryTime><Expires>True</Expires></Times>
<String><Key>Agence</Key><Value>Paris 9</Value></String>
<String><Key>Title</Key><Value>Boursorama</Value></String>
<String><Key>UserName</Key><Value>jean</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">back\slash-pw"é</Value></String>
<String><Key>URL</Key><Value>https://boursorama.com</Value></String>
<String><Key>Notes</Key><Value>ligne 1
ligne 2</Value></String>
<String><Key>Code secret</Key><Value ProtectInMemory="True">4321</Value></String>
<String><Key>otp</Key><Value ProtectInMemory="True">otpauth://totp/x?secret=JBSWY3DPEHPK3PXP</Value></String>
</Entry></Group>
<Group><UUID>q83vEjRWeJCrze8SNFZ4kA==</UUID><Name>Corbeille</Name>
<Entry><UUID>2/YtiMr3T6mYvhOZ/QdiFg==</UUID><String><Key>Title</Key><Value>Supprimé</Value></String>
<String><Key>Password</Key><Value>x</Value></String></Entry>
</Group></Group></Root></KeePassFile>
)";
}

// Takes the length from text.size(), so binary text with NUL bytes, such as the time built in
// kdbx4_inner_xml, is encoded whole.
std::string base64(const std::string& text) {
    // The length macro counts the NUL that libsodium writes at the end: the 4 bytes of "4321" give
    // 8 characters and need a buffer of 9. With a buffer one byte shorter, sodium_bin2base64
    // aborts the program.
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    // Drops that NUL, which would otherwise end up inside the XML as part of the value.
    out.resize(out.size() - 1);
    return out;
}

// The inner XML of a KDBX 4 database as KeePass writes it: protected values in Base64 (the
// writer's inner stream is "none"), times in Base64 seconds since year 1.
std::string kdbx4_inner_xml() {
    std::string xml = sample_xml(false);
    // Searches for the whole element, so that a short value such as 4321 cannot match elsewhere.
    // The value must be spelled as in sample_xml: without a match, find gives npos and replace
    // throws std::out_of_range.
    const auto protect = [&](const std::string& value) {
        const std::string clear = "<Value ProtectInMemory=\"True\">" + value + "</Value>";
        xml.replace(xml.find(clear), clear.size(),
                    "<Value Protected=\"True\">" + base64(value) + "</Value>");
    };
    protect("back\\slash-pw\"é");
    protect("4321");
    protect("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV");
    // 2027-03-31T00:00:00Z: 63942048000 seconds since 0001-01-01.
    const std::string iso = "2027-03-31T00:00:00Z";
    std::string seconds;
    // Eight bytes, the lowest first: 63942048000 is 0x0EE33E3900, so the loop appends 00 39 3E E3
    // 0E 00 00 00. The value is unsigned, so the shift brings in zeros.
    for (std::uint64_t value = 63942048000ULL, i = 0; i < 8; ++i, value >>= 8) {
        seconds += static_cast<char>(value & 0xFF);
    }
    // The sample holds this date once, so replacing the first match converts the one time it has.
    xml.replace(xml.find(iso), iso.size(), base64(seconds));
    return xml;
}

// Empty when the program is not on the PATH, which DatabasesMadeByKeePassXc takes as its reason to
// skip.
std::string keepassxc_cli() {
    return QStandardPaths::findExecutable("keepassxc-cli").toStdString();
}

// Runs keepassxc-cli with `input` on its standard input; gives its exit status.
int run_keepassxc(const QStringList& args, const std::string& input) {
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    // Lets the Qt program start on a machine that has no display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(keepassxc_cli()), args);
    process.write(input.c_str());
    // Ends the child's standard input, so that a question beyond the given lines meets the end of
    // file instead of waiting for more.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    // A crashed process has no exit code to trust, so it gives -1, which the check for 0 in
    // made_by_keepassxc refuses.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The é takes two bytes in UTF-8, so unlocking with this password also needs its encoding to reach
// the key derivation unchanged.
constexpr const char* KDBX_PASSWORD = "mot de passe KeePass é";

// Adds to the import fixture the ways to make a database, to import it, and to check the two
// outcomes: the whole sample imported, or nothing at all.
class CliImportKdbxTest : public CliImportTest {
  protected:
    // A data folder as a new test has it, for the next case of a table.
    void fresh() {
        // GoogleTest runs SetUp once per test, not once per row of a table, so it is called again
        // by hand. What was under home() is gone afterwards, the database of the previous case
        // included.
        std::filesystem::remove_all(home());
        SetUp();
    }
    // A database made by keepassxc-cli from the sample, KDBX 4 when `v4`.
    std::filesystem::path made_by_keepassxc(bool v4, const std::optional<std::string>& key_file) {
        // The CustomData that sample_xml adds for v4 is what decides the format; no option of the
        // command asks for a version.
        const auto xml = sample("source.xml", sample_xml(v4));
        const auto database = home() / "base.kdbx";
        QStringList args = {"import", "-q", "-p", "-t", "100"};
        if (key_file) {
            args << "--set-key-file" << QString::fromStdString(*key_file);
        }
        args << QString::fromStdString(xml.string()) << QString::fromStdString(database.string());
        const std::string password = std::string(KDBX_PASSWORD) + "\n";
        // The password goes in twice, because the program asks for a new password and then for its
        // repetition.
        EXPECT_EQ(run_keepassxc(args, password + password), 0);
        std::filesystem::remove(xml);
        return database;
    }
    // The arguments in `more`, such as --key-file and its path, follow the database path.
    Result import_kdbx(const std::filesystem::path& database, const std::string& password,
                       const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {"import", database.string()};
        args.insert(args.end(), more.begin(), more.end());
        // The order of the two lines matters: the database's password is read first, then the
        // master password of the vault.
        return run_cli(args, password + "\n" + MASTER + "\n", home());
    }
    // The sample has one live entry, but its protected field "Code secret" becomes an entry of its
    // own, hence 2 imported; the entry in the recycle bin is the 1 ignored. The ASSERT lines leave
    // this helper only, not the test that called it.
    void expect_sample_imported(const Result& result) const {
        ASSERT_EQ(result.status, 0) << result.err << result.out;
        // The text stops before the version number, so that the same check serves KDBX 3.1 and 4.
        EXPECT_TRUE(contains(result.out, "Format : base KeePass (KDBX")) << result.out;
        EXPECT_TRUE(contains(result.out, "Importées : 2, doublons : 0, ignorées : 1."))
            << result.out;
        EXPECT_TRUE(contains(result.out, "« Code secret » : fiche « Boursorama — Code secret »"))
            << result.out;
        EXPECT_FALSE(contains(result.out, "4321"));
        const auto all = entries();
        // Stops here on a wrong count, since the lines below index both entries.
        ASSERT_EQ(all.size(), 2U);
        EXPECT_EQ(all[0]["service"], "Boursorama");
        EXPECT_EQ(all[0]["login"], "jean");
        EXPECT_EQ(all[0]["password"], "back\\slash-pw\"é");
        EXPECT_EQ(all[0]["url"], "https://boursorama.com");
        EXPECT_EQ(all[0]["expiration"], "2027-03-31");
        // The note is put together from the entry's own text, the group path, the unprotected
        // field, the TOTP address and the tags, in that order.
        EXPECT_EQ(all[0]["note"],
                  "ligne 1\nligne 2\nGroupe : Racine/Banques\nAgence : Paris 9\nTOTP : "
                  "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV\nÉtiquettes : perso");
        EXPECT_EQ(all[1]["service"], "Boursorama — Code secret");
        EXPECT_EQ(all[1]["login"], "jean");
        EXPECT_EQ(all[1]["url"], "https://boursorama.com");
        EXPECT_EQ(all[1]["password"], "4321");
        // The separate secret repeats the login and the address of its entry, but not the note.
        EXPECT_EQ(all[1]["note"], "");
    }
    // Needs a vault that was empty before the import, as it takes an empty list of entries to mean
    // that nothing was written.
    void expect_nothing_written(const Result& result, const std::string& sentence) const {
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.err, sentence)) << result.err;
        EXPECT_TRUE(entries().empty());
    }
};

// The key file's forms, all locking the same 32 bytes.
std::string raw_key() {
    // Ten digits and the letters a to v make exactly 32 bytes, the length at which a key file is
    // taken as the raw key.
    return std::string("0123456789abcdefghijklmnopqrstuv");
}

// libsodium writes two digits per byte and a NUL: 32 bytes need 65 characters, and pop_back leaves
// 64.
std::string hex_of(const std::string& bytes) {
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    out.pop_back();
    return out;
}

// Version 2.0 of the XML key file holds the key in hexadecimal, with the first 4 bytes of the
// key's SHA-256 as 8 digits in the Hash attribute. The spaces and line breaks within Data are part
// of the case: a reader has to skip them. As the key has 64 digits, hex.substr(64) is the empty
// rest, which is allowed because the position equals the size.
std::string xml_key_v2() {
    unsigned char hash[crypto_hash_sha256_BYTES];
    const std::string key = raw_key();
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    const std::string hex = hex_of(key);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeyFile>\n<Meta><Version>2.0</Version>"
           "</Meta>\n<Key><Data Hash=\"" +
           hex_of(std::string(reinterpret_cast<const char*>(hash), 4)) + "\">\n" +
           hex.substr(0, 32) + " " + hex.substr(32, 32) + "\n" + hex.substr(64) +
           "\n</Data></Key>\n</KeyFile>\n";
}

// Version 1.00 holds the key in Base64 and carries no hash to check it against.
std::string xml_key_v1() {
    return "<KeyFile><Meta><Version>1.00</Version></Meta><Key><Data>" + base64(raw_key()) +
           "</Data></Key></KeyFile>";
}

// One database to write and import; the name shows up in a failure through SCOPED_TRACE.
struct WrittenCase {
    const char* name;
    KdbxForm form;
    std::optional<std::string> key_file;  // its content, each form giving raw_key()
};

TEST_F(CliImportKdbxTest, WrittenDatabasesOfEachKdfAndCipherAndKeyFileForm) {
    using Kdf = KdbxForm::Kdf;
    using Cipher = KdbxForm::Cipher;
    // Three rows lock with the password alone and four add a key file, one for each form. The last
    // value of a form is false just for the uncompressed row.
    const WrittenCase cases[] = {
        {"argon2d-aes", {Kdf::argon2d, Cipher::aes, true}, {}},
        {"argon2id-chacha20", {Kdf::argon2id, Cipher::chacha20, true}, {}},
        {"aeskdf-chacha20-uncompressed", {Kdf::aes, Cipher::chacha20, false}, {}},
        {"argon2d-raw-key", {Kdf::argon2d, Cipher::aes, true}, raw_key()},
        {"argon2d-hex-key", {Kdf::argon2d, Cipher::chacha20, true}, hex_of(raw_key())},
        {"argon2id-xml-v2-key", {Kdf::argon2id, Cipher::aes, true}, xml_key_v2()},
        {"aeskdf-xml-v1-key", {Kdf::aes, Cipher::aes, true}, xml_key_v1()},
    };
    for (const WrittenCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The same sample comes back in each row, so without an empty vault the second import
        // would find duplicates.
        fresh();
        // The database is locked with raw_key() itself, whatever the form of the key file. The
        // import therefore succeeds only if it brings the file's content back to those 32 bytes.
        const auto database =
            sample("base.kdbx",
                   write_kdbx4(kdbx4_inner_xml(), KDBX_PASSWORD,
                               test.key_file ? std::optional(raw_key()) : std::nullopt, test.form));
        std::vector<std::string> more;
        if (test.key_file) {
            more = {"--key-file", sample("base.keyx", *test.key_file).string()};
        }
        expect_sample_imported(import_kdbx(database, KDBX_PASSWORD, more));
    }
}

TEST_F(CliImportKdbxTest, WrongPasswordOrKeyFileWritesNothing) {
    const KdbxForm form{KdbxForm::Kdf::argon2d, KdbxForm::Cipher::chacha20, true};
    const auto database =
        sample("base.kdbx", write_kdbx4(kdbx4_inner_xml(), KDBX_PASSWORD, raw_key(), form));
    const auto key = sample("base.key", raw_key());
    // Also 32 bytes long, so it is a well-formed raw key that is merely the wrong one.
    const auto other_key = sample("autre.key", std::string(32, 'k'));
    const std::size_t backups = backup_count(home());
    expect_nothing_written(import_kdbx(database, "pas le bon", {"--key-file", key.string()}),
                           "Le mot de passe ou le fichier clé ne déverrouille pas cette base "
                           "KeePass ; rien n'a été importé.");
    expect_nothing_written(import_kdbx(database, KDBX_PASSWORD, {"--key-file", other_key.string()}),
                           "ne déverrouille pas");
    // With no key file given, the sentence differs and points to --key-file, since the password
    // here is the right one.
    expect_nothing_written(import_kdbx(database, KDBX_PASSWORD),
                           "Le mot de passe ne déverrouille pas cette base KeePass (a-t-elle un "
                           "fichier clé ? --key-file)");
    // An XML key file whose hash does not match its key: altered, said so.
    std::string altered = xml_key_v2();
    // The searched text is 12 characters long, so this is the first digit of the hash; flipping
    // its lowest bit would turn a 4 into a 5. The key in Data stays correct.
    altered[altered.find("<Data Hash=\"") + 12] ^= 1;
    expect_nothing_written(
        import_kdbx(database, KDBX_PASSWORD, {"--key-file", sample("k.keyx", altered).string()}),
        "l'empreinte de la clé ne correspond pas");
    // Without its hash (a fault the fuzzer found): refused the same way, never read as empty.
    std::string unhashed = xml_key_v2();
    const auto hash = unhashed.find(" Hash=");
    // Erases from the space before Hash up to the closing bracket, which stays, leaving a
    // well-formed <Data>.
    unhashed.erase(hash, unhashed.find('>', hash) - hash);
    expect_nothing_written(
        import_kdbx(database, KDBX_PASSWORD, {"--key-file", sample("n.keyx", unhashed).string()}),
        "l'empreinte de la clé ne correspond pas");
    // Counted after the five refusals, so none of them made a backup either.
    EXPECT_EQ(backup_count(home()), backups);
}

TEST_F(CliImportKdbxTest, TruncatedOrAlteredDatabaseIsRefusedWhole) {
    const KdbxForm form{KdbxForm::Kdf::argon2d, KdbxForm::Cipher::aes, true};
    const std::string whole = write_kdbx4(kdbx4_inner_xml(), KDBX_PASSWORD, {}, form);
    struct Cut {
        const char* name;
        std::string bytes;
    };
    std::string flipped_payload = whole;
    // The last 36 bytes are the empty final block, so this byte lies before it, among the
    // encrypted data.
    flipped_payload[whole.size() - 100] ^= 0x20;
    std::string flipped_header = whole;
    // KDBX 4 stores a plain SHA-256 of the header beside its HMAC, so a changed header can be told
    // from a wrong password.
    flipped_header[40] ^= 0x01;
    // The first 12 bytes are the two signatures and the version. The final block is 36 bytes, an
    // HMAC of 32 and a size of 4: without it the content is complete, but its end is not proved,
    // so the file is refused too.
    const Cut cuts[] = {
        {"signature only", whole.substr(0, 12)},
        {"inside the header", whole.substr(0, 100)},
        {"inside a block", whole.substr(0, whole.size() / 2)},
        {"without the final block", whole.substr(0, whole.size() - 36)},
        {"last byte missing", whole.substr(0, whole.size() - 1)},
        {"a payload byte changed", flipped_payload},
        {"a header byte changed", flipped_header},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const Result result = import_kdbx(sample("base.kdbx", cut.bytes), KDBX_PASSWORD);
        // The password is right in each case, so the sentence must speak of damage and not of the
        // password.
        expect_nothing_written(result, "La base KeePass est endommagée ou tronquée");
    }
}

// v4 chooses both the sample's CustomData and the version number expected in the file.
struct MadeCase {
    const char* name;
    bool v4;
    bool key_file;
};

TEST_F(CliImportKdbxTest, DatabasesMadeByKeePassXc) {
    if (keepassxc_cli().empty()) {
        GTEST_SKIP() << "keepassxc-cli is not installed (Debian package keepassxc): databases "
                        "made by KeePassXC itself are not tried";
    }
    const MadeCase cases[] = {
        {"KDBX 3.1", false, false},
        {"KDBX 4", true, false},
        {"KDBX 3.1 with a key file", false, true},
        {"KDBX 4 with a key file", true, true},
    };
    for (const MadeCase& test : cases) {
        SCOPED_TRACE(test.name);
        fresh();
        // Holds the path of the key file, unlike WrittenCase::key_file, which holds its content.
        std::optional<std::string> key;
        std::vector<std::string> more;
        if (test.key_file) {
            // Neither XML, 32 bytes nor 64 hexadecimal digits: its SHA-256 is the key.
            key = sample("base.key", "une clé de 45 octets, ni XML ni hexadécimale\n").string();
            more = {"--key-file", *key};
        }
        const auto database = made_by_keepassxc(test.v4, key);
        // The major version is a little-endian number at bytes 10 and 11. Checking it proves that
        // the program saved in the format the case is named after.
        EXPECT_EQ(static_cast<unsigned char>(read_file(database)[10]), test.v4 ? 4 : 3);
        expect_sample_imported(import_kdbx(database, KDBX_PASSWORD, more));

        // The import above filled the vault, and expect_nothing_written needs an empty one.
        fresh();
        const auto again = made_by_keepassxc(test.v4, key);
        // No key file is passed, even where the database has one; the expected words are common to
        // the sentences with and without a key file.
        expect_nothing_written(import_kdbx(again, "faux"),
                               "ne déverrouille pas cette base KeePass");
        const std::string bytes = read_file(again);
        // Password and key file are right here, so the 7 missing bytes alone cause the refusal.
        expect_nothing_written(import_kdbx(sample("coupée.kdbx", bytes.substr(0, bytes.size() - 7)),
                                           KDBX_PASSWORD, more),
                               "La base KeePass est endommagée ou tronquée");
    }
}

}  // namespace
}  // namespace quivane::cli_test
