/*
 * Covers the life of entries: adding, listing, updating and deleting, and what a listing does when
 * a stored row is damaged. Ordinary cases go through the vault and are checked in its listing or
 * in the raw table. Damaged rows are written behind the vault's back through a second SQLite
 * connection, some of them sealed with the vault's real key so that only the decrypted content is
 * wrong. A damaged row must make the whole listing fail with its id rather than be skipped.
 */
#include "vault/cipher.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {

using EntriesTest = VaultTest;

TEST_F(EntriesTest, EntriesRoundTripThroughTheFile) {
    // Gathers text that is easily lost in storage: accents, quotes, a backslash, outer spaces,
    // control characters, mixed line endings and an empty field. The explicit length of 5 counts
    // "ctl" and the two control bytes.
    const Entry tricky{.service = "Éléphant \"cité\" \\ ✓",
                       .login = "  espaces  ",
                       .password = std::string("ctl\x01\x1f", 5),
                       .url = "https://exemple.fr/?q=<a>&b",
                       .expiration = "",
                       .note = "ligne 1\nligne 2\r\n\tfin",
                       .id = 999};  // ignored by add_entry
    // Declared outside the block because the first vault is destroyed at its end; the second must
    // then read the entry from the file, not from memory.
    std::int64_t id = 0;
    {
        auto vault = make_vault();
        id = vault->add_entry(tricky);
        EXPECT_NE(id, 999);
    }
    Vault vault(vault_path());
    vault.open(PASSWORD);
    const auto entries = vault.list_entries();
    ASSERT_EQ(entries.size(), 1u);
    Entry expected = tricky;
    expected.id = id;
    EXPECT_EQ(entries[0], expected);
}

TEST_F(EntriesTest, IdsIncreaseAndAreNeverReused) {
    auto vault = make_vault();
    const auto a = vault->add_entry(sample("a"));
    const auto b = vault->add_entry(sample("b"));
    EXPECT_LT(a, b);
    // Deletes the highest id, the case where a plain SQLite row id would be handed out again. With
    // ids 1 and 2, deleting 2 would otherwise give 2 to the next entry.
    vault->delete_entry(b);
    EXPECT_GT(vault->add_entry(sample("c")), b);
}

TEST_F(EntriesTest, ListingFollowsTheFoldedServiceName) {
    auto vault = make_vault();
    for (const char* name : {"ørsted", "Zèbre", "apple", "9", "10", "école", "Ecole"}) {
        vault->add_entry(sample(name));
    }
    // Digits compare as text, so "10" precedes "9". "école" and "Ecole" fold to the same key and
    // appear here in the order they were added. The letter "ø" has no decomposition into "o" and
    // an accent, so "ørsted" sorts after "Zèbre".
    EXPECT_EQ(services(vault->list_entries()),
              (std::vector<std::string>{"10", "9", "apple", "école", "Ecole", "Zèbre", "ørsted"}));
}

TEST_F(EntriesTest, UpdateReplacesTheSealKeepsCreation) {
    auto vault = make_vault();
    const auto id = vault->add_entry(sample("a"));
    std::string nonce_before;
    {
        // Backdates the row so that a renewed date shows even if the test runs within one second,
        // and keeps the nonce for comparison.
        auto before = raw();
        before.exec(
            "UPDATE entries SET created_at='2000-01-01T00:00:00', "
            "updated_at='2000-01-01T00:00:00'");
        nonce_before = before.execAndGet("SELECT hex(nonce) FROM entries").getString();
    }
    Entry same = sample("a");
    same.id = id;
    vault->update_entry(same);
    auto db = raw();
    EXPECT_EQ(db.execAndGet("SELECT created_at FROM entries").getString(), "2000-01-01T00:00:00");
    const std::string updated = db.execAndGet("SELECT updated_at FROM entries").getString();
    EXPECT_NE(updated, "2000-01-01T00:00:00");
    // A date of 10 characters, a "T" at index 10 and a time of 8 make 19, with no fraction or time
    // zone.
    EXPECT_EQ(updated.size(), 19u);
    EXPECT_EQ(updated[10], 'T');
    // The content is the same as before, yet the nonce must be new: using a GCM nonce twice under
    // one key breaks the encryption.
    EXPECT_NE(db.execAndGet("SELECT hex(nonce) FROM entries").getString(), nonce_before);

    same.password = "nouveau";
    vault->update_entry(same);
    EXPECT_EQ(vault->list_entries().at(0).password, "nouveau");
}

TEST_F(EntriesTest, UpdateAndDeleteOfAMissingIdFail) {
    auto vault = make_vault();
    vault->add_entry(sample("a"));
    vault->add_entry(sample("b"));
    // Joins the ciphertexts of the whole table, so a change to either row, or a lost one, alters
    // the text.
    const auto rows_now = [&] {
        return raw().execAndGet("SELECT group_concat(hex(ciphertext)) FROM entries").getString();
    };
    const std::string rows = rows_now();
    Entry ghost = sample("ghost");
    ghost.id = 77;
    // The error's text is just the missing id.
    EXPECT_EQ(error_text<EntryNotFoundError>([&] { vault->update_entry(ghost); }), "77");
    EXPECT_EQ(error_text<EntryNotFoundError>([&] { vault->delete_entry(78); }), "78");
    EXPECT_EQ(rows_now(), rows);
    // A change that did not happen leaves no backup: only the second add's is there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(vault->backup_directory()), {}), 1);
    // The abandoned changes left the vault usable.
    EXPECT_NO_THROW(vault->add_entry(sample("c")));
}

TEST_F(EntriesTest, UpdateWithoutIdFailsBeforeAnythingElse) {
    // This vault is not opened, yet the error is about the missing id, so that check comes before
    // the one for an open vault.
    Vault closed(vault_path());
    EXPECT_EQ(error_text<std::invalid_argument>([&] { closed.update_entry(sample("a")); }),
              "Une fiche sans identifiant ne peut pas être modifiée.");
}

TEST_F(EntriesTest, EveryOperationNeedsTheOpenVault) {
    Vault vault(vault_path());
    // An id is needed here, or update_entry would stop at its missing id and not reach the check
    // under test.
    Entry with_id = sample("a");
    with_id.id = 1;
    const std::function<void()> operations[] = {
        [&] { vault.list_entries(); },
        [&] { vault.add_entry(sample("a")); },
        [&] { vault.update_entry(with_id); },
        [&] { vault.delete_entry(1); },
        [&] { vault.create_backup(); },
        [&] { vault.save_copy(dir / "copie.quivane"); },
        [&] { vault.change_password("nouveau mot"); },
    };
    for (const auto& operation : operations) {
        EXPECT_EQ(error_text<std::logic_error>(operation), "Le coffre n'est pas ouvert.");
    }
}

// Each case writes a damaged row beside a good one; the listing must name the damaged id.
class DamagedEntryTest : public VaultTest,
                         public ::testing::WithParamInterface<std::pair<const char*, std::string>> {
};

TEST_P(DamagedEntryTest, ListingFailsNamingTheRow) {
    auto vault = make_vault();
    vault->add_entry(sample("good"));
    // Sealing with the vault's own key lets decryption succeed, so the failure can only come from
    // the payload.
    const Key key = VaultTestPeer::key_buffer(*vault);
    const Bytes nonce(12, 3);
    const Bytes sealed = aes_gcm_seal(key, nonce, as_bytes(GetParam().second), as_bytes(ENTRY_AAD));
    auto db = raw();
    // Row 5 is written directly, with "x" for both dates; the listing does not need them to be
    // real dates.
    SQLite::Statement insert(db, "INSERT INTO entries VALUES (5, ?, ?, 'x', 'x')");
    insert.bind(1, nonce.data(), 12);
    insert.bind(2, sealed.data(), static_cast<int>(sealed.size()));
    insert.exec();
    EXPECT_EQ(error_text<VaultCorruptedError>([&] { vault->list_entries(); }),
              "La fiche numéro 5 est endommagée.");
    // A damaged row fails the listing but does not close the vault.
    EXPECT_TRUE(vault->is_open());
}

// The parser must be strict: a service is required, unknown members are refused, values must be
// strings, and "id" is not accepted since the id comes from the row. In BadUtf8, byte C3 announces
// a continuation byte that 28 is not. Deep holds 100,000 open brackets, enough to exhaust the
// stack of a parser that recurses without a limit. The pair's first member becomes the test name,
// so it may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Payloads, DamagedEntryTest,
    ::testing::Values(std::pair{"NoService", std::string(R"({"login":"x"})")},
                      std::pair{"ExtraMember", std::string(R"({"service":"s","x":""})")},
                      std::pair{"IdMember", std::string(R"({"service":"s","id":"5"})")},
                      std::pair{"Array", std::string(R"(["s"])")},
                      std::pair{"NumberValue", std::string(R"({"service":5})")},
                      std::pair{"NotJson", std::string("not json")},
                      std::pair{"BadUtf8", std::string("{\"service\":\"\xc3\x28\"}")},
                      std::pair{"Deep", std::string(100000, '[')}),
    [](const auto& test_info) { return std::string(test_info.param.first); });

TEST_F(EntriesTest, DamagedRowShapesAreDamagedEntries) {
    // SQLite lets a column hold values of other types, so the type has to be checked as well as
    // the length: the nonce cast to text keeps its bytes and is still damaged.
    const char* damages[] = {
        "UPDATE entries SET nonce = X'00' WHERE id = 2",                     // short nonce
        "UPDATE entries SET nonce = CAST(nonce AS TEXT) WHERE id = 2",       // nonce as text
        "UPDATE entries SET ciphertext = 'abc' WHERE id = 2",                // text ciphertext
        "UPDATE entries SET ciphertext = 12 WHERE id = 2",                   // integer
        "UPDATE entries SET ciphertext = X'' WHERE id = 2",                  // empty
        "UPDATE entries SET ciphertext = X'00' || ciphertext WHERE id = 2",  // altered
    };
    for (const char* damage : damages) {
        // GoogleTest prepares the fixture once per test, so it is renewed by hand here. Each
        // damage then meets a new vault whose entries have ids 1, 2 and 3.
        TearDown();
        SetUp();
        auto vault = make_vault();
        vault->add_entry(sample("a"));
        vault->add_entry(sample("b"));
        vault->add_entry(sample("c"));
        raw().exec(damage);
        // Row 3 is damaged too, so the expected message also shows that the lower of two damaged
        // ids is the one reported.
        raw().exec("UPDATE entries SET ciphertext = X'01' WHERE id = 3");
        EXPECT_EQ(error_text<VaultCorruptedError>([&] { vault->list_entries(); }),
                  "La fiche numéro 2 est endommagée.")
            << damage;
    }
}

TEST_F(EntriesTest, MissingOptionalMembersReadAsEmpty) {
    auto vault = make_vault();
    const Key key = VaultTestPeer::key_buffer(*vault);
    const Bytes nonce(12, 4);
    const Bytes sealed = aes_gcm_seal(key, nonce, as_bytes(R"({"service":"S","password":"p"})"),
                                      as_bytes(ENTRY_AAD));
    auto db = raw();
    SQLite::Statement insert(db, "INSERT INTO entries VALUES (3, ?, ?, 'x', 'x')");
    insert.bind(1, nonce.data(), 12);
    insert.bind(2, sealed.data(), static_cast<int>(sealed.size()));
    insert.exec();
    const auto entries = vault->list_entries();
    ASSERT_EQ(entries.size(), 1u);
    // The fields not named here are empty strings, as the members missing from the payload must
    // be. The id 3 comes from the row.
    EXPECT_EQ(entries[0], (Entry{.service = "S", .password = "p", .id = 3}));
}

}  // namespace
}  // namespace quivane
