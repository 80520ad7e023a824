#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include "entry.hpp"

namespace quivane {

// When two entries are one login, where nothing else tells (an import row beside the vault's
// entries, an entry the other copy added in a merge without a common ancestor): the same service
// as the list and the search fold it ("Gmail" and "gmail"), the same login and the same
// password, both exactly. The service is a name the user types, in any case; a login or a
// password may be told apart by case where they are used, and a row wrongly taken for a double
// loses an account, where a double wrongly kept costs one deletion. The web address, the
// expiration and the note are not compared: a row that repeats the login with another note is
// the same login noted twice.
//
// Held as a digest, so that a large import need not keep every password it has seen.
using SameEntryKey = std::array<unsigned char, 16>;
SameEntryKey same_entry_key(const Entry& entry);

inline bool same_entry(const Entry& a, const Entry& b) {
    return same_entry_key(a) == same_entry_key(b);
}

// Two rows that one identity names in both copies of a merge (an id and creation time, or an
// identity derived for rows of older programs), which may yet be two entries added apart in
// the same second: one entry when they name the same service and login, whatever else either
// copy changed since; two otherwise. Compared exactly: a service renamed in another case by one
// copy leaves two entries rather than merge two logins into one.
inline bool one_entry_under_one_identity(const Entry& a, const Entry& b) {
    return a.service == b.service && a.login == b.login;
}

struct SameEntryKeyHash {
    std::size_t operator()(const SameEntryKey& key) const {
        std::size_t value = 0;
        std::memcpy(&value, key.data(), sizeof value);
        return value;
    }
};

}  // namespace quivane
