// One rule for "the same login": the merge without a common ancestor asks it here, the import's
// duplicates in tests/cli, from the same table.

#include <gtest/gtest.h>

#include "../same_entry_cases.hpp"
#include "vault/merge.hpp"
#include "vault/same_entry.hpp"

namespace quivane {
namespace {

StoredRows one_row(Entry entry, std::int64_t id, const std::string& created) {
    entry.id = id;
    StoredRows rows;
    rows.entries.push_back({std::move(entry), created, created});
    rows.last_id = id;
    return rows;
}

TEST(SameEntryTest, TheMergeWithoutAncestorAddsWhatIsNotTheSameLogin) {
    for (const testing::SameEntryCase& c : testing::same_entry_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_entry(c.held, c.offered), c.same);
        EXPECT_EQ(same_entry(c.offered, c.held), c.same);
        // Under other ids and times: nothing but the rule tells them one entry.
        const StoredRows vault = one_row(c.held, 3, "2026-12-01T09:00:00");
        const StoredRows other = one_row(c.offered, 9, "2026-12-02T10:00:00");
        const MergeResult result = plan_merge(nullptr, vault, other);
        EXPECT_EQ(result.plan.inserts.size(), c.same ? 0U : 1U);
        EXPECT_EQ(result.report.added.size(), c.same ? 0U : 1U);
    }
}

}  // namespace
}  // namespace quivane
