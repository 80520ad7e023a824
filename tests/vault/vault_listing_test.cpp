#include <functional>

#include "vault/normalize.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {

class ListingTest : public VaultTest {
  protected:
    // Rows written straight into the table, numbered from `first`: thousands of entries
    // without a backup per entry.
    void insert_rows(Vault& vault, int first, int count) {
        auto db = raw();
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db,
                                 "INSERT INTO entries (nonce, ciphertext, created_at, updated_at)"
                                 " VALUES (?, ?, 'x', 'x')");
        static const char* const names[] = {"Banque", "école", "Ecole", "Zèbre", "ørsted", "9"};
        for (int i = first; i < first + count; ++i) {
            const auto [nonce, sealed] = vault.encrypt_entry(
                sample(std::string(names[i % 6]) + " " + std::to_string(i % 97)));
            insert.reset();
            insert.bind(1, nonce.data(), static_cast<int>(nonce.size()));
            insert.bind(2, sealed.data(), static_cast<int>(sealed.size()));
            insert.exec();
        }
        transaction.commit();
    }

    // The listing must be what a fresh listing gives, with its folded names and its index by
    // id in step.
    static void expect_current(Vault& vault, const EntryListing& listing, const std::string& when) {
        const std::vector<Entry> fresh = vault.list_entries();
        ASSERT_EQ(listing.entries, fresh) << when;
        ASSERT_EQ(listing.folded_services.size(), fresh.size()) << when;
        ASSERT_EQ(listing.nonces.size(), fresh.size()) << when;
        ASSERT_EQ(listing.by_id.size(), fresh.size()) << when;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            ASSERT_EQ(listing.folded_services[i], normalize_text(fresh[i].service)) << when;
        }
        for (std::size_t k = 1; k < listing.by_id.size(); ++k) {
            ASSERT_LT(listing.entries[listing.by_id[k - 1]].id,
                      listing.entries[listing.by_id[k]].id)
                << when;
        }
    }
};

TEST_F(ListingTest, RefreshEqualsAFreshListingAfterEveryKindOfChange) {
    auto vault = make_vault();
    insert_rows(*vault, 0, 40);
    Vault other(vault_path());
    other.open(PASSWORD);
    EntryListing listing;
    vault->refresh_listing(listing);
    expect_current(*vault, listing, "first listing");

    const auto renamed = [](std::int64_t id, std::string service) {
        Entry entry{.service = std::move(service), .login = "l", .id = id};
        return entry;
    };
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"add in the middle", [&] { vault->add_entry(sample("Musique")); }},
        {"add with a fold already listed", [&] { vault->add_entry(sample("ECOLE 3")); }},
        {"add first", [&] { vault->add_entry(sample("0 premier")); }},
        {"add last", [&] { vault->add_entry(sample("ﬀ zzz")); }},
        {"rename to the front", [&] { vault->update_entry(renamed(7, "000")); }},
        {"rename to the back", [&] { vault->update_entry(renamed(8, "ｚｚｚ")); }},
        {"save unchanged", [&] { vault->update_entry(renamed(9, "Zèbre 9")); }},
        {"delete", [&] { vault->delete_entry(10); }},
        {"other connection adds", [&] { other.add_entry(sample("Autre")); }},
        {"other connection edits", [&] { other.update_entry(renamed(11, "Édité ailleurs")); }},
        {"other connection deletes", [&] { other.delete_entry(12); }},
        {"several at once",
         [&] {
             other.delete_entry(13);
             other.update_entry(renamed(14, "école"));
             other.add_entry(sample("école"));
         }},
        {"a row's seal copied over another",
         [&] {
             raw().exec(
                 "UPDATE entries SET nonce = (SELECT nonce FROM entries WHERE id = 15),"
                 " ciphertext = (SELECT ciphertext FROM entries WHERE id = 15) WHERE id = 16");
         }},
        {"every row rewritten", [&] { raw().exec("DELETE FROM entries"); }},
        {"add to the emptied vault", [&] { vault->add_entry(sample("seul")); }},
        {"many rows at once", [&] { insert_rows(*vault, 100, 700); }},
    };
    for (const auto& [when, change] : changes) {
        change();
        vault->refresh_listing(listing);
        expect_current(*vault, listing, when);
    }
}

// Thousands of rows are read in chunks on two threads; the error must still be the one of
// the lowest damaged id, wherever the damaged rows fall.
TEST_F(ListingTest, LowestDamagedIdWinsAcrossChunksAndThreads) {
    auto vault = make_vault();
    insert_rows(*vault, 0, 9000);
    EntryListing listing;
    vault->refresh_listing(listing);
    const std::vector<Entry> before = listing.entries;

    const std::pair<std::vector<int>, std::string> cases[] = {
        {{8990}, "La fiche numéro 8990 est endommagée."},
        {{8990, 5000}, "La fiche numéro 5000 est endommagée."},
        {{8990, 5000, 3500}, "La fiche numéro 3500 est endommagée."},
        {{8990, 5000, 3500, 1000}, "La fiche numéro 1000 est endommagée."},
        {{8990, 5000, 3500, 1000, 1}, "La fiche numéro 1 est endommagée."},
    };
    auto db = raw();
    for (const auto& [damaged, message] : cases) {
        for (int id : damaged) {
            // A new nonce, as any writer would leave, over a ciphertext that fails.
            db.exec(
                "UPDATE entries SET nonce = randomblob(12), ciphertext = X'00'"
                " WHERE id = " +
                std::to_string(id));
        }
        EXPECT_EQ(error_text<VaultCorruptedError>([&] { vault->list_entries(); }), message);
        EXPECT_EQ(error_text<VaultCorruptedError>([&] { vault->refresh_listing(listing); }),
                  message);
        // A failed refresh leaves the listing as it was.
        EXPECT_EQ(listing.entries, before);
    }
}

}  // namespace
}  // namespace quivane
