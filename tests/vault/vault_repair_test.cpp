// The repair of damaged rows: what it writes, and what it refuses to touch.

#include <map>

#include "vault/sync_state.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {

using RepairTest = VaultTest;

std::size_t backups_of(const Vault& vault) {
    std::error_code ignored;
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& item :
         std::filesystem::directory_iterator(vault.backup_directory(), ignored)) {
        ++count;
    }
    return count;
}

TEST_F(RepairTest, ReplacesAndRemovesDamagedRowsKeepingTheirCreation) {
    auto vault = make_vault();
    vault->add_entries({sample("a"), sample("b"), sample("c")});
    raw().exec("UPDATE entries SET created_at = '2001-02-03T04:05:06' WHERE id = 1");
    raw().exec("UPDATE entries SET ciphertext = X'00' || ciphertext WHERE id IN (1, 3)");
    const auto row = vault->read_entry_row(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->created_at, "2001-02-03T04:05:06");
    EXPECT_FALSE(row->entry);
    EXPECT_EQ(vault->read_entry_row(2)->entry->service, "b");
    EXPECT_FALSE(vault->read_entry_row(9));

    Entry restored = sample("a, rétablie");
    vault->repair_entries({{1, row->created_at, restored, "2002-01-01T00:00:00"},
                           {3, vault->read_entry_row(3)->created_at, std::nullopt, ""}});
    EXPECT_EQ(services(vault->list_entries()), (std::vector<std::string>{"a, rétablie", "b"}));
    const auto repaired = vault->read_entry_row(1);
    EXPECT_EQ(repaired->created_at, "2001-02-03T04:05:06");
    EXPECT_EQ(repaired->updated_at, "2002-01-01T00:00:00");
    EXPECT_EQ(backups_of(*vault), 1u) << "the repair's: the addition found the vault empty";
}

// Repair works on rows that other copies of the vault may hold intact: a restored row stays the
// same entry for a merge, and a removed one leaves no deletion record that would remove it there.
TEST_F(RepairTest, KeepsEachEntrysSyncIdentityAndRecordsNoDeletion) {
    auto vault = make_vault();
    vault->add_entries({sample("a"), sample("b"), sample("c")});
    std::map<std::int64_t, std::string> given;
    for (const auto& [id, sync] : vault->list_synced().state.entries) {
        given.emplace(id, sync.uid);
    }
    ASSERT_EQ(given.size(), 3u);
    raw().exec("UPDATE entries SET ciphertext = X'00' || ciphertext WHERE id IN (1, 3)");
    vault->repair_entries({{1, vault->read_entry_row(1)->created_at, sample("a, rétablie"), ""},
                           {3, vault->read_entry_row(3)->created_at, std::nullopt, ""}});

    const SyncState state = vault->list_synced().state;
    std::map<std::int64_t, std::string> kept;
    for (const auto& [id, sync] : state.entries) {
        kept.emplace(id, sync.uid);
    }
    EXPECT_EQ(kept, (std::map<std::int64_t, std::string>{{1, given.at(1)}, {2, given.at(2)}}));
    EXPECT_TRUE(state.deletions.empty());
}

// A row that another program changed since it was judged damaged is left alone, and so is
// every other row of the same repair.
TEST_F(RepairTest, RowsNoLongerAsJudgedAreRefusedWithTheWholeRepair) {
    const struct {
        const char* name;
        const char* change;  // made after the judgement
    } cases[] = {
        {"sound again",
         "UPDATE entries SET ciphertext = (SELECT ciphertext FROM entries "
         "WHERE id = 1), nonce = (SELECT nonce FROM entries WHERE id = 1) "
         "WHERE id = 2"},
        {"another entry", "UPDATE entries SET created_at = 'autre' WHERE id = 2"},
        {"removed", "DELETE FROM entries WHERE id = 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto vault = make_vault();
        vault->add_entries({sample("a"), sample("b"), sample("c")});
        raw().exec("UPDATE entries SET ciphertext = X'00' || ciphertext WHERE id IN (2, 3)");
        const std::string born_2 = vault->read_entry_row(2)->created_at;
        const std::string born_3 = vault->read_entry_row(3)->created_at;
        raw().exec(c.change);
        const std::size_t backups = backups_of(*vault);
        // A repair that went through leaves no damaged row to look at below.
        ASSERT_EQ(error_text<DamagedRowChangedError>([&] {
                      vault->repair_entries(
                          {{3, born_3, std::nullopt, ""}, {2, born_2, std::nullopt, ""}});
                  }),
                  "La fiche numéro 2 a changé depuis la vérification : relance la réparation.");
        const auto damaged = vault->damaged_entry_ids();
        ASSERT_FALSE(damaged.empty());
        EXPECT_EQ(damaged.back(), 3) << "row 3 stays as it was";
        EXPECT_EQ(backups_of(*vault), backups);
    }
}

}  // namespace
}  // namespace quivane
