#pragma once

// When an entry is the same login as another (vault/same_entry.hpp): one table for every path
// that asks, the import's duplicates and the merge without a common ancestor. Each row names a
// service of its own, so that all of them fit in one vault.

#include <vector>

#include "entry_maker.hpp"

namespace quivane::testing {

struct SameEntryCase {
    const char* name;
    Entry held;     // in the vault
    Entry offered;  // an import row, or an entry of the other copy
    bool same;
};

inline std::vector<SameEntryCase> same_entry_cases() {
    return {
        {"service in another case", entry("gmail", "bob", "pw123"), entry("Gmail", "bob", "pw123"),
         true},
        {"service folded whole", entry("Straße", "ann", "x1"), entry("STRASSE", "ann", "x1"), true},
        {"another address and note", entry("Forum", "eve", "f1", "forum.fr", "", "mienne"),
         entry("Forum", "eve", "f1", "www.forum.fr", "", "la sienne"), true},
        {"login in another case", entry("Banque", "jean", "s3"), entry("Banque", "Jean", "s3"),
         false},
        {"password in another case", entry("Club", "zoe", "Pw"), entry("Club", "zoe", "pw"), false},
        {"another service", entry("Ecole", "max", "k"), entry("Ecoles", "max", "k"), false},
    };
}

}  // namespace quivane::testing
