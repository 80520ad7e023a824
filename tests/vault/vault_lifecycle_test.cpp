/*
 * These tests pin how a vault file is created, opened, refused and closed. Each works in the
 * fixture's own temporary folder: a vault is made through the class, its file is read or altered
 * through a second SQLite connection, and then opening or using the vault must give an exact
 * result or error text. Cases that damage the file first close the vault, change its tables with
 * plain SQL, and open it again with a new Vault object, so nothing held in memory can hide the
 * change. The damage cases are a table of SQL statements and expected messages run through one
 * shared test body.
 */
#include <fstream>

#include "vault/base64.hpp"
#include "vault/cipher.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {

using LifecycleTest = VaultTest;

// SQLite keeps the text of each CREATE statement in sqlite_master, so the result shows spacing as
// well as structure. The filter on tables leaves out the automatic index behind the TEXT primary
// key, whose sql is NULL. Ordering by rowid makes the joined text stable enough to compare whole.
std::string schema_of(SQLite::Database& db) {
    std::string out;
    SQLite::Statement query(db, "SELECT sql FROM sqlite_master WHERE type='table' ORDER BY rowid");
    while (query.executeStep()) {
        out += query.getColumn(0).getString() + ";";
    }
    return out;
}

// Pins the format on disk byte for byte, since a change in spelling, value type or length would
// alter what existing files look like to the program.
TEST_F(LifecycleTest, CreateWritesTheFileFormat) {
    auto vault = make_vault();
    auto db = raw();
    // The sqlite_sequence table is not created by a statement of the vault: SQLite adds it for the
    // AUTOINCREMENT column of entries.
    EXPECT_EQ(schema_of(db),
              "CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);"
              "CREATE TABLE entries ( id INTEGER PRIMARY KEY AUTOINCREMENT, nonce BLOB NOT NULL,"
              " ciphertext BLOB NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
              "CREATE TABLE sqlite_sequence(name,seq);");
    // WAL mode is recorded in the file itself, so a fresh connection would report "wal" here if
    // the creation had switched to it.
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "delete");

    // typeof gives the storage class of the value itself, not of the column: a BLOB column
    // converts nothing, so a text value would stay text and show up here.
    SQLite::Statement meta(db, "SELECT key, typeof(value), length(value), value FROM meta");
    // Apart from the version, the lengths are those of base64 text. A 16-byte salt takes 24
    // characters and a 12-byte nonce takes 16. The check record is a 27-byte text plus a 16-byte
    // GCM tag: 43 bytes, rounded up to 15 groups of 3, each giving 4 characters, so 60.
    const std::tuple<std::string, std::string, int> expected[] = {
        {"format_version", "blob", 1},
        {"salt", "blob", 24},
        {"check_nonce", "blob", 16},
        {"check_ciphertext", "blob", 60},
    };
    for (const auto& [key, type, length] : expected) {
        ASSERT_TRUE(meta.executeStep());
        EXPECT_EQ(meta.getColumn(0).getString(), key);
        EXPECT_EQ(meta.getColumn(1).getString(), type);
        EXPECT_EQ(meta.getColumn(2).getInt(), length);
    }
    // The rows are used up, so no further key was written beside the four expected.
    EXPECT_FALSE(meta.executeStep());
    EXPECT_EQ(db.execAndGet("SELECT value FROM meta WHERE key='format_version'").getString(), "1");
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM entries").getInt(), 0);
    // The temporary file must be gone once creation has succeeded.
    EXPECT_FALSE(std::filesystem::exists(dir / "coffre.quivane.creation.tmp"));
}

// Both vaults have the same password, so any difference must come from values drawn at creation. A
// repeated salt would give both files the same key.
TEST_F(LifecycleTest, TwoCreationsDrawDifferentSecrets) {
    auto first = make_vault();
    // The folder "b" does not exist yet, so this creation also depends on create making the parent
    // folder.
    Vault second(dir / "b" / "coffre.quivane");
    second.create(PASSWORD);
    auto a = raw();
    auto b = raw(second.path());
    for (const char* key : {"salt", "check_nonce", "check_ciphertext"}) {
        const std::string sql = std::string("SELECT value FROM meta WHERE key='") + key + "'";
        EXPECT_NE(a.execAndGet(sql).getString(), b.execAndGet(sql).getString()) << key;
    }
}

TEST_F(LifecycleTest, CreatedVaultHoldsTheKeyOfItsPasswordAndSalt) {
    auto vault = make_vault();
    auto db = raw();
    // The salt is stored as base64 text, and the derivation takes the decoded bytes. Deriving from
    // the text itself would give another key.
    const Bytes salt =
        b64decode(db.execAndGet("SELECT value FROM meta WHERE key='salt'").getString());
    EXPECT_EQ(VaultTestPeer::key_buffer(*vault), Vault::derive_key(PASSWORD, salt));
    EXPECT_TRUE(vault->is_open());
}

// An existing file is refused whatever it holds: this one is not even a database. The error's text
// is the bare path, and the file must keep its content.
TEST_F(LifecycleTest, CreateRefusesAnExistingFileAndLeavesIt) {
    { std::ofstream(vault_path()) << "keep me"; }
    Vault vault(vault_path());
    EXPECT_EQ(error_text<VaultExistsError>([&] { vault.create(PASSWORD); }), vault_path().string());
    std::ifstream in(vault_path());
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep me");
    EXPECT_FALSE(vault.is_open());
}

// The refusal must leave neither a vault nor a temporary, and that includes the stale temporary
// planted here beforehand.
TEST_F(LifecycleTest, CreateWithEmptyPasswordLeavesNoFile) {
    { std::ofstream(dir / "coffre.quivane.creation.tmp") << "stale"; }
    Vault vault(vault_path());
    EXPECT_EQ(error_text<std::invalid_argument>([&] { vault.create(""); }),
              "Le mot de passe maître ne peut pas être vide.");
    EXPECT_FALSE(std::filesystem::exists(vault_path()));
    EXPECT_FALSE(std::filesystem::exists(dir / "coffre.quivane.creation.tmp"));
    EXPECT_FALSE(vault.is_open());
}

TEST_F(LifecycleTest, CreateReplacesAStaleTemporaryAndMakesFolders) {
    const auto nested = dir / "a" / "b" / "coffre.quivane";
    // An output stream creates no folders, so they must exist before the stale temporary can be
    // planted in them.
    std::filesystem::create_directories(nested.parent_path());
    { std::ofstream(dir / "a" / "b" / "coffre.quivane.creation.tmp") << "stale"; }
    Vault vault(nested);
    vault.create(PASSWORD);
    EXPECT_TRUE(vault.exists());
    EXPECT_FALSE(std::filesystem::exists(dir / "a" / "b" / "coffre.quivane.creation.tmp"));
}

// One Vault object goes through two wrong passwords and an empty one before the right one, so a
// failed open must leave it closed but still usable. The empty password is an invalid argument,
// not a wrong password.
TEST_F(LifecycleTest, OpenAfterCloseAndWrongPassword) {
    make_vault()->close();
    Vault vault(vault_path());
    EXPECT_EQ(error_text<WrongPasswordError>([&] { vault.open("wrong"); }),
              "Mot de passe incorrect.");
    EXPECT_FALSE(vault.is_open());
    try {
        vault.open("wrong");
    } catch (const WrongPasswordError& error) {
        // rethrow_if_nested does nothing when the exception carries no nested one, so this passes
        // only if the error for the user still wraps the lower-level failure.
        EXPECT_THROW(std::rethrow_if_nested(error), std::exception) << "keeps its cause";
    }
    EXPECT_EQ(error_text<std::invalid_argument>([&] { vault.open(""); }),
              "Le mot de passe maître ne peut pas être vide.");
    vault.open(PASSWORD);
    EXPECT_TRUE(vault.is_open());
}

// On an open vault the password is not checked at all: even an empty one, which a closed vault
// refuses, passes without an error. The key is copied before the calls so that it can be compared
// after them.
TEST_F(LifecycleTest, OpenOnAnOpenVaultChangesNothing) {
    auto vault = make_vault();
    const Key before = VaultTestPeer::key_buffer(*vault);
    EXPECT_NO_THROW(vault->open("anything at all"));
    EXPECT_NO_THROW(vault->open(""));
    EXPECT_EQ(VaultTestPeer::key_buffer(*vault), before);
}

TEST_F(LifecycleTest, CloseWipesTheKeyBuffer) {
    auto vault = make_vault();
    // This must be a reference to the vault's own buffer: a copy would keep the old key and could
    // not show the wipe.
    const Key& buffer = VaultTestPeer::key_buffer(*vault);
    // Without this check, a buffer that was never filled would pass the comparison after close.
    ASSERT_NE(buffer, Key{});
    vault->close();
    EXPECT_EQ(buffer, Key{});
    EXPECT_EQ(error_text<std::logic_error>([&] { vault->list_entries(); }),
              "Le coffre n'est pas ouvert.");
    // Closing a vault that is already closed is allowed and does nothing visible.
    EXPECT_NO_THROW(vault->close());
}

// A directory at the vault's path does not count as a vault, though the path itself exists.
TEST_F(LifecycleTest, ExistsOnlyForARegularFile) {
    Vault vault(vault_path());
    EXPECT_FALSE(vault.exists());
    std::filesystem::create_directory(vault_path());
    EXPECT_FALSE(vault.exists());
}

// Each case damages a valid, closed vault with SQL, then opens it with the right password.
struct Damage {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    // May hold several statements separated by semicolons, which exec runs in order.
    const char* sql;
    // Compared with the whole text of the error, not a part of it.
    const char* message;
    // Chooses the expected type of error: true for WrongPasswordError, false for
    // VaultCorruptedError.
    bool wrong_password = false;
};

class OpenFailureTest : public VaultTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(OpenFailureTest, ReportsTheDocumentedError) {
    make_vault()->close();
    // The connection is a temporary that closes at the end of this statement, so the change is
    // complete and no lock is left when the vault opens the file.
    raw().exec(GetParam().sql);
    Vault vault(vault_path());
    try {
        vault.open(PASSWORD);
        FAIL() << "opened";
    } catch (const WrongPasswordError& error) {
        EXPECT_TRUE(GetParam().wrong_password);
        EXPECT_STREQ(error.what(), GetParam().message);
    } catch (const VaultCorruptedError& error) {
        EXPECT_FALSE(GetParam().wrong_password);
        EXPECT_STREQ(error.what(), GetParam().message);
    }
    // Whichever error was reported, the failed open must not leave the vault half open.
    EXPECT_FALSE(vault.is_open());
}

constexpr const char* UNREADABLE = "Le coffre est illisible ou endommagé.";
constexpr const char* VERSION = "Version de coffre inconnue.";

// A salt or check record that decodes but does not fit the password reads as a wrong password,
// because a failed check cannot tell the two apart; what cannot be decoded or has another
// structure is damage. The version must be exactly one blob byte: X'3100' is "1" followed by a
// zero byte, which a comparison stopping at the zero would accept. Cases that build m2 or e2 and
// rename it do so because ALTER TABLE cannot change constraints in place; the final table has the
// right name and only its definition differs.
INSTANTIATE_TEST_SUITE_P(
    Damages, OpenFailureTest,
    ::testing::Values(
        Damage{"VersionAsText", "UPDATE meta SET value='1' WHERE key='format_version'", VERSION},
        Damage{"VersionTwo", "UPDATE meta SET value=X'32' WHERE key='format_version'", VERSION},
        Damage{"VersionMissing", "DELETE FROM meta WHERE key='format_version'", VERSION},
        Damage{"VersionTwoBytes", "UPDATE meta SET value=X'3100' WHERE key='format_version'",
               VERSION},
        Damage{"NoMetaTable", "DROP TABLE meta", UNREADABLE},
        Damage{"NoCheckRecord", "DELETE FROM meta WHERE key='check_ciphertext'", UNREADABLE},
        Damage{"NoSalt", "DELETE FROM meta WHERE key='salt'", UNREADABLE},
        Damage{"SaltNotBase64", "UPDATE meta SET value='***' WHERE key='salt'", UNREADABLE},
        Damage{"SaltNonAscii", "UPDATE meta SET value='ééééé' WHERE key='salt'", UNREADABLE},
        Damage{"SaltAnInteger", "UPDATE meta SET value=12 WHERE key='salt'", UNREADABLE},
        Damage{"ShortCheckNonce", "UPDATE meta SET value='AAAAAAAA' WHERE key='check_nonce'",
               UNREADABLE},
        Damage{"OtherSalt", "UPDATE meta SET value='AAAAAAAAAAAAAAAAAAAAAA==' WHERE key='salt'",
               "Mot de passe incorrect.", true},
        Damage{"SaltAsText",
               "UPDATE meta SET value=CAST(value AS TEXT) WHERE key IN ('salt','check_nonce',"
               "'check_ciphertext'); UPDATE meta SET value=X'00' WHERE key='check_ciphertext'",
               UNREADABLE},
        // A second salt whose key is stored as a BLOB passes the primary key; which of the two
        // the file means cannot be told, and that is damage, not a wrong password.
        Damage{"SecondSaltUnderABlobKey",
               "INSERT INTO meta VALUES (CAST('salt' AS BLOB), 'AAAAAAAAAAAAAAAAAAAAAA==')",
               UNREADABLE},
        Damage{"ShortCheckRecord", "UPDATE meta SET value='AAAA' WHERE key='check_ciphertext'",
               "Mot de passe incorrect.", true},
        // Decodes to no bytes at all: the derivation must still run on a valid salt pointer.
        Damage{"EmptySalt", "UPDATE meta SET value=X'' WHERE key='salt'", "Mot de passe incorrect.",
               true},
        // Views that never stop giving rows: reading them would never return.
        Damage{"MetaAnEndlessView",
               "ALTER TABLE meta RENAME TO m; CREATE VIEW meta AS WITH RECURSIVE c(x) AS"
               " (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT key, value FROM c, m",
               UNREADABLE},
        Damage{"EntriesAnEndlessView",
               "ALTER TABLE entries RENAME TO e; CREATE VIEW Entries AS WITH RECURSIVE c(x) AS"
               " (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT e.* FROM c, e",
               UNREADABLE},
        // Anything beyond the two tables could run work of the file's choosing at a change.
        Damage{"TriggerOnEntries",
               "CREATE TRIGGER t AFTER UPDATE ON entries BEGIN"
               " DELETE FROM entries WHERE id <> new.id; END",
               UNREADABLE},
        Damage{"TriggerOnMeta", "CREATE TRIGGER t BEFORE INSERT ON meta BEGIN SELECT 1; END",
               UNREADABLE},
        Damage{"ExtraView", "CREATE VIEW v AS SELECT 1", UNREADABLE},
        Damage{"ExtraTable", "CREATE TABLE notes (x)", UNREADABLE},
        Damage{"ExtraIndex", "CREATE INDEX i ON entries (created_at)", UNREADABLE},
        Damage{"VirtualTable", "CREATE VIRTUAL TABLE r USING rtree(id, a, b)", UNREADABLE},
        Damage{"ExtraColumn", "ALTER TABLE entries ADD COLUMN extra TEXT", UNREADABLE},
        Damage{"GeneratedColumn",
               "ALTER TABLE meta ADD COLUMN g AS (hex(zeroblob(1000000)) || value) VIRTUAL",
               UNREADABLE},
        Damage{"StoredGeneratedColumn",
               "CREATE TABLE e2 (id INTEGER PRIMARY KEY AUTOINCREMENT, nonce BLOB NOT NULL,"
               " ciphertext BLOB NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,"
               " g BLOB AS (zeroblob(1000)) STORED);"
               " DROP TABLE entries; ALTER TABLE e2 RENAME TO entries",
               UNREADABLE},
        Damage{"CheckConstraint",
               "CREATE TABLE m2 (key TEXT PRIMARY KEY, value BLOB NOT NULL"
               " CHECK (length(hex(zeroblob(1000))) > 0));"
               " INSERT INTO m2 SELECT * FROM meta; DROP TABLE meta; ALTER TABLE m2 RENAME TO meta",
               UNREADABLE},
        Damage{"DefaultValue",
               "CREATE TABLE m2 (key TEXT PRIMARY KEY, value BLOB NOT NULL DEFAULT x'00');"
               " INSERT INTO m2 SELECT * FROM meta; DROP TABLE meta; ALTER TABLE m2 RENAME TO meta",
               UNREADABLE},
        Damage{"KeyCollation",
               "CREATE TABLE m2 (key TEXT COLLATE NOCASE PRIMARY KEY, value BLOB NOT NULL);"
               " INSERT INTO m2 SELECT * FROM meta; DROP TABLE meta; ALTER TABLE m2 RENAME TO meta",
               UNREADABLE},
        Damage{"WithoutRowid",
               "CREATE TABLE m2 (key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID;"
               " INSERT INTO m2 SELECT * FROM meta; DROP TABLE meta; ALTER TABLE m2 RENAME TO meta",
               UNREADABLE},
        Damage{"OtherColumnType",
               "CREATE TABLE e2 (id INTEGER PRIMARY KEY AUTOINCREMENT, nonce TEXT NOT NULL,"
               " ciphertext BLOB NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
               " DROP TABLE entries; ALTER TABLE e2 RENAME TO entries",
               UNREADABLE},
        Damage{"NoAutoincrement",
               "CREATE TABLE e2 (id INTEGER PRIMARY KEY, nonce BLOB NOT NULL,"
               " ciphertext BLOB NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
               " DROP TABLE entries; ALTER TABLE e2 RENAME TO entries",
               UNREADABLE},
        Damage{"NullableValue",
               "CREATE TABLE m2 (key TEXT PRIMARY KEY, value BLOB);"
               " INSERT INTO m2 SELECT * FROM meta; DROP TABLE meta; ALTER TABLE m2 RENAME TO meta",
               UNREADABLE},
        Damage{"NoEntriesTable", "DROP TABLE entries", UNREADABLE}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The three base64 values may be stored as text, and an unknown key is ignored. The version is
// left as a blob, since a text version is refused.
TEST_F(LifecycleTest, MetaValuesStoredAsTextStillOpen) {
    make_vault()->close();
    raw().exec(
        "UPDATE meta SET value=CAST(value AS TEXT) WHERE key IN ('salt','check_nonce',"
        "'check_ciphertext'); INSERT INTO meta VALUES ('future', 'ignored')");
    Vault vault(vault_path());
    EXPECT_NO_THROW(vault.open(PASSWORD));
}

// The same tables written by another tool, in another spelling: names quoted, lower-case types,
// the primary key declared apart, comments and line breaks.
TEST_F(LifecycleTest, TheSameTablesInAnotherSpellingStillOpen) {
    make_vault()->close();
    // Renaming puts the new tables under the expected names but keeps the rest of their spelling
    // in the stored SQL, so opening succeeds only if the structure is compared and not the text.
    raw().exec(
        "CREATE TABLE m2 (\"key\" text, -- the item's name\n"
        "  [value] blob not null, /* its value */ primary key (key));"
        " INSERT INTO m2 SELECT * FROM meta; DROP TABLE meta; ALTER TABLE m2 RENAME TO meta;"
        "CREATE TABLE e2 (`id` integer primary key autoincrement, nonce Blob Not Null,\n"
        "  ciphertext BLOB NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
        " DROP TABLE entries; ALTER TABLE e2 RENAME TO entries;");
    Vault vault(vault_path());
    vault.open(PASSWORD);
    // Adding and listing entries shows that the respelled tables can be written and read, not
    // merely opened.
    vault.add_entry(sample("a"));
    vault.add_entry(sample("b"));
    EXPECT_EQ(services(vault.list_entries()), (std::vector<std::string>{"a", "b"}));
}

// A trigger put in by another program while the vault is open never runs here: the edit of
// one entry leaves the others alone.
TEST_F(LifecycleTest, TriggersAddedWhileOpenNeverRun) {
    auto vault = make_vault();
    const auto id = vault->add_entry(sample("a"));
    vault->add_entry(sample("b"));
    // If it ran, the edit of entry "a" would delete every row with another id, and "b" would be
    // missing from the listing below.
    raw().exec(
        "CREATE TRIGGER t AFTER UPDATE ON entries BEGIN DELETE FROM entries WHERE id <> new.id;"
        " END");
    Entry changed = sample("a2");
    // The sample has no id; setting it makes the edit apply to the first entry.
    changed.id = id;
    vault->update_entry(changed);
    EXPECT_EQ(services(vault->list_entries()), (std::vector<std::string>{"a2", "b"}));
}

// Reaches the check that comes after decryption: the record is sealed under the right key, so it
// authenticates, and only its text is wrong. The error is therefore damage, not a wrong password.
TEST_F(LifecycleTest, CheckRecordOfAnotherValueFailsIntegrity) {
    make_vault()->close();
    {
        // Reseal a different 27-byte text under the right key.
        Vault reader(vault_path());
        reader.open(PASSWORD);
        // Copied before the close, which wipes the vault's own buffer.
        const Key key = VaultTestPeer::key_buffer(reader);
        reader.close();
        const Bytes nonce(12, 1);
        // The key and the associated data are the real ones, and the text is 27 bytes like the
        // genuine one, so neither authentication nor length can give the record away.
        const Bytes sealed =
            aes_gcm_seal(key, nonce, as_bytes("Another check value, 27 b.!"), as_bytes(CHECK_AAD));
        auto db = raw();
        SQLite::Statement update(db, "UPDATE meta SET value=? WHERE key=?");
        // Both values are encoded as the file stores them, and binding strings stores them as
        // text, which opening accepts.
        const std::string nonce_text = b64encode(nonce), sealed_text = b64encode(sealed);
        update.bind(1, nonce_text);
        update.bind(2, "check_nonce");
        update.exec();
        // SQLite refuses new bindings on a statement that has been run until it is reset.
        update.reset();
        update.bind(1, sealed_text);
        update.bind(2, "check_ciphertext");
        update.exec();
    }
    // The block above has ended, so the connection that wrote the new record is closed before this
    // vault opens the file.
    Vault vault(vault_path());
    EXPECT_EQ(error_text<VaultCorruptedError>([&] { vault.open(PASSWORD); }),
              "Le contrôle d'intégrité du coffre a échoué.");
}

TEST_F(LifecycleTest, FilesThatAreNoVault) {
    // The two files fail for different reasons: the first has no SQLite header, while SQLite takes
    // an empty file as a valid database without tables, so that one must be refused for its
    // missing tables.
    const std::pair<std::string, std::string> files[] = {
        {"garbage", std::string(4096, 'x')},
        {"empty", ""},
    };
    for (const auto& [name, content] : files) {
        const auto file = dir / name;
        { std::ofstream(file, std::ios::binary) << content; }
        Vault vault(file);
        EXPECT_EQ(error_text<VaultCorruptedError>([&] { vault.open(PASSWORD); }), UNREADABLE)
            << name;
    }
    // A path with no file gives the same error as an unreadable file, so callers that need to tell
    // them apart must ask exists first.
    Vault missing(dir / "missing.quivane");
    EXPECT_EQ(error_text<VaultCorruptedError>([&] { missing.open(PASSWORD); }), UNREADABLE);
}

}  // namespace
}  // namespace quivane
