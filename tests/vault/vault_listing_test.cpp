#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

#include "vault/listing_order.hpp"
#include "vault/normalize.hpp"
#include "vault_fixture.hpp"

namespace quivane {

// Where a listing's arrays lie in memory.
struct ListingTestPeer {
    static std::vector<const void*> arrays(const Listing& listing) {
        const ListingRows& rows = listing.rows_;
        return {rows.listed_ids.data(), rows.services.text().data(),
                rows.folded_services.text().data(), rows.by_id.data(), rows.ids.data()};
    }
};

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

    // Every entry of `listing`, every field read.
    static std::vector<Entry> entries_of(Vault& vault, const Listing& listing) {
        return vault.listed_entries(listing);
    }

    // The listing must be what a fresh listing gives, with its folded names and its positions
    // by id in step.
    static void expect_current(Vault& vault, const Listing& listing, const std::string& when) {
        const std::vector<Entry> fresh = vault.list_entries();
        ASSERT_EQ(listing.size(), fresh.size()) << when;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            ASSERT_EQ(listing.id(i), fresh[i].id) << when;
            ASSERT_EQ(listing.service(i), fresh[i].service) << when;
            ASSERT_EQ(listing.folded_service(i), normalize_text(fresh[i].service)) << when;
            ASSERT_EQ(listing.position_of(listing.id(i)), i) << when;
            ASSERT_TRUE(listing.version_of(listing.id(i))) << when;
        }
        ASSERT_EQ(entries_of(vault, listing), fresh) << when;
    }

    // What a listing holds of each entry: id, service and the version of its row.
    using Held = std::vector<std::tuple<std::int64_t, std::string, std::optional<std::uint64_t>>>;
    static Held held(const Listing& listing) {
        Held result;
        for (std::size_t i = 0; i < listing.size(); ++i) {
            result.emplace_back(listing.id(i), listing.service(i),
                                listing.version_of(listing.id(i)).value().stored_hash);
        }
        return result;
    }

    // After a refresh that failed, the listing must be as it was: the same names and versions,
    // every entry whose row is untouched read as `entries` (the listing's entries before), and
    // those whose row changed refused as changed since listed, never read from their new row.
    // Each of `changed` must be refused; one of `may_change` may be.
    static void expect_left_as_it_was(Vault& vault, const Listing& listing, const Held& before,
                                      const std::vector<Entry>& entries,
                                      const std::set<std::int64_t>& changed,
                                      const std::set<std::int64_t>& may_change,
                                      const std::string& when) {
        ASSERT_EQ(held(listing), before) << when;
        for (std::size_t i = 0; i < listing.size(); ++i) {
            const std::int64_t id = listing.id(i);
            try {
                ASSERT_EQ(vault.listed_entry(listing, i), entries[i]) << when;
                EXPECT_FALSE(changed.contains(id)) << when << ", " << id;
            } catch (const EntryChangedError& error) {
                EXPECT_FALSE(error.removed()) << when;
                ASSERT_TRUE(changed.contains(id) || may_change.contains(id)) << when << ", " << id;
            }
        }
    }
};

// The parameter: whether the file counts as settled at once, so that a listing is brought up to
// date with the rows of a change of ours without a reading of the others.
class ListingAcrossChangesTest : public ListingTest, public ::testing::WithParamInterface<bool> {
  protected:
    std::unique_ptr<Vault> make_following_vault() {
        auto vault = make_vault();
        if (GetParam()) {
            VaultTestPeer::set_settle_time(*vault, 0);
        }
        return vault;
    }
};

INSTANTIATE_TEST_SUITE_P(SettledOrNot, ListingAcrossChangesTest, ::testing::Bool());

TEST_P(ListingAcrossChangesTest, RefreshEqualsAFreshListingAfterEveryKindOfChange) {
    auto vault = make_following_vault();
    insert_rows(*vault, 0, 40);
    Vault other(vault_path());
    other.open(PASSWORD);
    Listing listing;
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
        {"several of ours in a row",
         [&] {
             vault->add_entries({sample("Lot b"), sample("Lot a"), sample("lot A")});
             vault->update_entry(renamed(17, "Lot"));
             vault->delete_entry(18);
         }},
        {"ours, then another connection's",
         [&] {
             vault->update_entry(renamed(19, "Nôtre"));
             other.update_entry(renamed(20, "Sienne"));
         }},
        {"another connection's, then ours",
         [&] {
             other.delete_entry(21);
             vault->delete_entry(22);
         }},
        {"nothing changed", [] {}},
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
    // A second listing, one of whose entries is read whole after each change.
    Listing by_service;
    vault->refresh_listing(by_service);
    std::size_t filled = 0;
    for (const auto& [when, change] : changes) {
        const std::uint64_t generation = listing.generation();
        change();
        vault->refresh_listing(listing);
        expect_current(*vault, listing, when);
        // Only a change of the rows moves the generation, which tells the window to say so.
        EXPECT_EQ(listing.generation() != generation, when != "nothing changed") << when;

        vault->refresh_listing(by_service);
        expect_current(*vault, by_service, when + ", by service");
        if (!by_service.empty()) {
            filled = (filled + 7) % by_service.size();
            ASSERT_EQ(vault->listed_entry(by_service, filled), vault->list_entries().at(filled))
                << when;
        }
    }
}

// The first entry whose folded name begins with a prefix, as a letter typed in the list finds
// it: accents and case folded, none when no name begins so.
TEST_F(ListingTest, FirstBeginningWithFindsTheFirstOfTheRunOfFoldedNames) {
    auto vault = make_vault();
    vault->add_entries({sample("Zèbre"), sample("école"), sample("Banque"), sample("Ecole"),
                        sample("banque 2"), sample("9")});
    Listing listing;
    vault->refresh_listing(listing);
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", "9"},           {"9", "9"},           {"b", "Banque"},     {"banque ", "banque 2"},
        {"e", "école"},      {"ec", "école"},      {"z", "Zèbre"},      {"a", std::nullopt},
        {"c", std::nullopt}, {"zz", std::nullopt}, {"0", std::nullopt},
    };
    for (const auto& [prefix, expected] : cases) {
        const std::optional<std::size_t> first = listing.first_beginning_with(prefix);
        ASSERT_EQ(first.has_value(), expected.has_value()) << prefix;
        if (first) {
            EXPECT_EQ(listing.service(*first), *expected) << prefix;
        }
    }
}

// Thousands of rows are read in chunks on two threads; the error must still be the one of
// the lowest damaged id, wherever the damaged rows fall.
TEST_F(ListingTest, LowestDamagedIdWinsAcrossChunksAndThreads) {
    auto vault = make_vault();
    insert_rows(*vault, 0, 9000);
    Listing listing;
    vault->refresh_listing(listing);
    const std::vector<Entry> before = entries_of(*vault, listing);
    const Held held_before = held(listing);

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
        expect_left_as_it_was(*vault, listing, held_before, before,
                              std::set<std::int64_t>(damaged.begin(), damaged.end()), {}, message);
    }
}

// A long listing tells how far it has read, in rows of the whole, and lists what a listing
// told nothing lists.
TEST_F(ListingTest, ListingWithProgressHearsRowsReadOutOfAllAndListsTheSame) {
    auto vault = make_vault();
    insert_rows(*vault, 0, 2500);
    std::vector<std::pair<std::size_t, std::size_t>> heard;
    const std::vector<Entry> entries = vault->list_entries(
        [&](std::size_t done, std::size_t total) { heard.emplace_back(done, total); });
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{1024, 2500}, {2048, 2500}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(entries, vault->list_entries());
}

// Entries handed one at a time come in the listing's order, whole, and a damaged row fails the
// walk before any entry is handed.
TEST_F(ListingTest, EntriesHandedOneAtATimeAreTheListingInItsOrder) {
    auto vault = make_vault();
    insert_rows(*vault, 0, 2500);
    std::vector<Entry> handed;
    std::vector<std::pair<std::size_t, std::size_t>> heard;
    vault->for_each_entry(
        [&](const Entry& entry) { handed.push_back(entry); },
        [&](std::size_t done, std::size_t total) { heard.emplace_back(done, total); });
    EXPECT_EQ(handed, vault->list_entries());
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), std::make_pair(std::size_t{5000}, std::size_t{5000}));

    raw().exec("UPDATE entries SET ciphertext = X'00' WHERE id = 2000");
    std::size_t count = 0;
    EXPECT_EQ(error_text<VaultCorruptedError>(
                  [&] { vault->for_each_entry([&](const Entry&) { ++count; }); }),
              "La fiche numéro 2000 est endommagée.");
    EXPECT_EQ(count, 0U);
}

// Damage that keeps a row's nonce (a bad sector, a bad copy) shows at the next refresh exactly
// as a fresh listing shows it; the rows put back as they were are listed again.
// The first listing sizes its arrays from the ids at both ends: ids as far apart as 64 bits
// allow, or a single one, must list as a row-by-row reading does.
TEST_F(ListingTest, IdsAtTheEndsOfTheirRangeListEveryRow) {
    auto vault = make_vault();
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::vector<std::int64_t>> cases = {
        {highest}, {lowest}, {lowest, highest}, {lowest, -1, 0, 7, highest}};
    for (const auto& ids : cases) {
        {
            auto db = raw();
            db.exec("DELETE FROM entries");
            SQLite::Statement insert(db, "INSERT INTO entries VALUES (?, ?, ?, 'x', 'x')");
            for (const std::int64_t id : ids) {
                const auto [nonce, sealed] = vault->encrypt_entry(sample("S" + std::to_string(id)));
                insert.reset();
                insert.bind(1, id);
                insert.bind(2, nonce.data(), static_cast<int>(nonce.size()));
                insert.bind(3, sealed.data(), static_cast<int>(sealed.size()));
                insert.exec();
            }
        }
        Listing listing;
        vault->refresh_listing(listing);
        std::vector<std::int64_t> listed;
        for (std::size_t i = 0; i < listing.size(); ++i) {
            listed.push_back(listing.id(i));
            EXPECT_EQ(listing.service(i), "S" + std::to_string(listing.id(i)));
            EXPECT_EQ(listing.position_of(listing.id(i)), i);
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, ids);
    }
}

TEST_F(ListingTest, DamageWithTheNonceKeptFailsTheNextRefreshAsAFreshListingDoes) {
    auto vault = make_vault();
    insert_rows(*vault, 0, 40);
    Listing listing;
    vault->refresh_listing(listing);
    const std::vector<Entry> before = entries_of(*vault, listing);
    const Held held_before = held(listing);

    using Row = std::pair<Bytes, Bytes>;  // nonce, ciphertext
    auto db = raw();
    const auto read_row = [&db](int id) {
        SQLite::Statement read(db, "SELECT nonce, ciphertext FROM entries WHERE id = ?");
        read.bind(1, id);
        EXPECT_TRUE(read.executeStep());
        const auto bytes = [&read](int column) {
            const auto* at = static_cast<const unsigned char*>(read.getColumn(column).getBlob());
            return Bytes(at, at + read.getColumn(column).getBytes());
        };
        return Row{bytes(0), bytes(1)};
    };
    const auto write_row = [&db](int id, const Row& row) {
        SQLite::Statement write(db, "UPDATE entries SET nonce = ?, ciphertext = ? WHERE id = ?");
        write.bind(1, row.first.data(), static_cast<int>(row.first.size()));
        write.bind(2, row.second.data(), static_cast<int>(row.second.size()));
        write.bind(3, id);
        ASSERT_EQ(write.exec(), 1);
    };
    const std::map<int, Row> original = {{4, read_row(4)}, {23, read_row(23)}, {30, read_row(30)}};
    // One bit of one ciphertext byte flipped, the nonce kept.
    const auto flip = [&](int id, std::size_t at) {
        Row row = original.at(id);
        row.second.at(at) ^= 0x01;
        write_row(id, row);
    };
    const std::size_t size = original.at(23).second.size();

    const std::vector<std::tuple<std::string, std::function<void()>, int>> damages = {
        {"first byte flipped", [&] { flip(23, 0); }, 23},
        {"a middle byte flipped", [&] { flip(23, size / 2); }, 23},
        {"last byte of the tag flipped", [&] { flip(23, size - 1); }, 23},
        {"last byte cut",
         [&] {
             Row row = original.at(23);
             row.second.pop_back();
             write_row(23, row);
         },
         23},
        {"the same bytes stored as text",
         [&] { db.exec("UPDATE entries SET ciphertext = CAST(ciphertext AS TEXT) WHERE id = 23"); },
         23},
        {"a higher row rewritten and damaged too",
         [&] {
             flip(23, 3);
             write_row(30, Row{Bytes(12, 7), Bytes{0}});
         },
         23},
        {"a lower row damaged too",
         [&] {
             flip(23, 3);
             flip(4, 5);
         },
         4},
    };
    for (const auto& [when, damage, damaged_id] : damages) {
        damage();
        const std::string message =
            "La fiche numéro " + std::to_string(damaged_id) + " est endommagée.";
        EXPECT_EQ(error_text<VaultCorruptedError>([&] { vault->list_entries(); }), message) << when;
        EXPECT_EQ(error_text<VaultCorruptedError>([&] { vault->refresh_listing(listing); }),
                  message)
            << when;
        expect_left_as_it_was(*vault, listing, held_before, before, {damaged_id}, {4, 23, 30},
                              when);

        for (const auto& [id, row] : original) {
            write_row(id, row);
        }
        vault->refresh_listing(listing);
        expect_current(*vault, listing, when + ", put back");
        EXPECT_EQ(entries_of(*vault, listing), before) << when;
    }
}

// Damage done to the file since the listing, by another connection or by a program that writes
// its bytes in place, is carried into the file by the next change of ours: the refresh after
// that change must fail on it as a fresh listing does, not take the change's rows alone.
TEST_P(ListingAcrossChangesTest, DamageBeforeAChangeOfOursFailsTheRefreshAfterIt) {
    auto vault = make_following_vault();
    insert_rows(*vault, 0, 30);
    Listing listing;
    vault->refresh_listing(listing);
    vault->add_entry(sample("Après la lecture"));
    vault->refresh_listing(listing);

    const auto ciphertext_of = [this](int id) {
        auto db = raw();
        SQLite::Statement read(db, "SELECT ciphertext FROM entries WHERE id = ?");
        read.bind(1, id);
        EXPECT_TRUE(read.executeStep());
        const auto* at = static_cast<const unsigned char*>(read.getColumn(0).getBlob());
        return Bytes(at, at + read.getColumn(0).getBytes());
    };
    const auto write_ciphertext = [this](int id, const Bytes& value) {
        auto db = raw();
        SQLite::Statement write(db, "UPDATE entries SET ciphertext = ? WHERE id = ?");
        write.bind(1, value.data(), static_cast<int>(value.size()));
        write.bind(2, id);
        ASSERT_EQ(write.exec(), 1);
    };
    // One byte of the row's ciphertext flipped where it lies in the file, without the database
    // engine; written again until the file's stamp shows it, as any later write's would.
    const auto flip_in_file = [this, &ciphertext_of](int id) {
        const Bytes stored = ciphertext_of(id);
        std::ifstream in(vault_path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const std::size_t at = bytes.find(std::string(stored.begin(), stored.end()));
        ASSERT_NE(at, std::string::npos);
        const auto stamp = file_stamp(vault_path());
        const char flipped = static_cast<char>(bytes[at + 5] ^ 0x01);
        const int fd = ::open(vault_path().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        do {
            ASSERT_EQ(::pwrite(fd, &flipped, 1, static_cast<off_t>(at + 5)), 1);
        } while (file_stamp(vault_path()) == stamp);
        ::close(fd);
    };
    const std::vector<std::tuple<std::string, std::function<void()>, int>> damages = {
        {"another connection flips a byte",
         [&] {
             Bytes value = ciphertext_of(12);
             value[3] ^= 0x01;
             write_ciphertext(12, value);
         },
         12},
        {"a byte flipped in the file", [&] { flip_in_file(7); }, 7},
    };
    for (const auto& [when, damage, damaged_id] : damages) {
        const std::vector<Entry> before = entries_of(*vault, listing);
        const Held held_before = held(listing);
        const Bytes kept = ciphertext_of(damaged_id);
        damage();
        vault->add_entry(sample("Après le dommage"));
        const std::string message =
            "La fiche numéro " + std::to_string(damaged_id) + " est endommagée.";
        EXPECT_EQ(error_text<VaultCorruptedError>([&] { vault->refresh_listing(listing); }),
                  message)
            << when;
        expect_left_as_it_was(*vault, listing, held_before, before, {damaged_id}, {}, when);

        write_ciphertext(damaged_id, kept);
        vault->refresh_listing(listing);
        expect_current(*vault, listing, when + ", put back");
    }
}

// A reload writes into the arrays of the listing before the last one instead of new memory, so
// that a reload of a large vault touches no page it has not touched already.
TEST_F(ListingTest, ARefreshWritesIntoTheArraysOfTheListingBeforeTheLast) {
    auto vault = make_vault();
    insert_rows(*vault, 0, 300);
    Listing listing;
    vault->refresh_listing(listing);
    std::vector<std::vector<const void*>> seen;
    for (int change = 0; change < 4; ++change) {
        // Another connection adds a row: every row is read, one of them anew.
        insert_rows(*vault, 1000 + change, 1);
        vault->refresh_listing(listing);
        expect_current(*vault, listing, "change " + std::to_string(change));
        seen.push_back(ListingTestPeer::arrays(listing));
    }
    EXPECT_EQ(seen[2], seen[0]);
    EXPECT_EQ(seen[3], seen[1]);
    EXPECT_NE(seen[1], seen[0]);
}

// An entry is read from its row in the file when it is used, and only while that row is the one
// listed: a row another program changed or removed since is refused, saying which, until a
// refresh lists it again.
TEST_F(ListingTest, AnEntryIsReadFromItsRowOnlyWhileTheRowIsTheOneListed) {
    auto vault = make_vault();
    vault->add_entries({sample("a"), sample("b"), sample("c"), sample("d")});
    Listing listing;
    vault->refresh_listing(listing);
    const std::vector<Entry> before = vault->list_entries();
    // Written in place, in the file the vault reads: row 1 takes row 4's seal, row 2 goes, row
    // 3 is written again with the same bytes.
    auto db = raw();
    db.exec(
        "UPDATE entries SET nonce = (SELECT nonce FROM entries WHERE id = 4),"
        " ciphertext = (SELECT ciphertext FROM entries WHERE id = 4) WHERE id = 1");
    db.exec("DELETE FROM entries WHERE id = 2");
    db.exec("UPDATE entries SET nonce = nonce WHERE id = 3");

    struct Case {
        std::int64_t id;
        std::optional<bool> removed;  // none: read as listed
    };
    const Case cases[] = {{1, false}, {2, true}, {3, std::nullopt}, {4, std::nullopt}};
    for (const Case& c : cases) {
        const std::size_t position = listing.position_of(c.id).value();
        if (!c.removed) {
            EXPECT_EQ(vault->listed_entry(listing, position), before.at(position)) << c.id;
            continue;
        }
        try {
            vault->listed_entry(listing, position);
            ADD_FAILURE() << c.id << " read from a row not listed";
        } catch (const EntryChangedError& error) {
            EXPECT_EQ(error.removed(), *c.removed) << c.id;
            EXPECT_EQ(std::string(error.what()),
                      *c.removed ? ENTRY_REMOVED_SINCE_LISTED : ENTRY_CHANGED_SINCE_LISTED);
        }
    }
    EXPECT_THROW(vault->listed_entries(listing), EntryChangedError);

    vault->refresh_listing(listing);
    EXPECT_EQ(entries_of(*vault, listing), vault->list_entries());
    Entry moved = *std::find_if(before.begin(), before.end(),
                                [](const Entry& entry) { return entry.id == 4; });
    moved.id = 1;
    EXPECT_EQ(vault->listed_entry(listing, listing.position_of(1).value()), moved);
}

// The sort compares 16-byte prefixes as numbers before the texts: it must give byte order,
// shorter first on a common start, equal texts in the order given, wherever names differ.
TEST(ListingOrder, IsByteOrderThenGivenOrderWhateverTheCommonStart) {
    const std::string bases[] = {"",
                                 "a",
                                 "service ",
                                 "service 1234567",
                                 "service 12345678",
                                 std::string("ab\0c", 4),
                                 "service 1234567\xff"};
    const std::string tails[] = {"", "0", "1", "10", std::string(1, '\0'), "\x80", "zz", "0"};
    std::vector<std::string> folded;
    for (const std::string& tail : tails) {
        for (const std::string& base : bases) {
            folded.push_back(base + tail);
            folded.push_back(tail + base);
        }
    }
    std::vector<std::uint32_t> expected(folded.size());
    std::iota(expected.begin(), expected.end(), 0u);
    std::stable_sort(expected.begin(), expected.end(),
                     [&folded](std::uint32_t a, std::uint32_t b) { return folded[a] < folded[b]; });
    EXPECT_EQ(listing_order(folded), expected);
}

}  // namespace
}  // namespace quivane
