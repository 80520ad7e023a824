#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vault/entry.hpp"
#include "vault/listing.hpp"

namespace quivane {
class Vault;
}

namespace quivane::cli {

// The entries of the open vault in listing order, by service name: their other fields are read
// on use (Vault::listed_entry).
Listing read_listing(Vault& vault);

// The entry that `designation` names: its id in decimal, else its service name (folded, as the
// window compares names), else the one service whose name contains it as the window's search
// finds it. CommandFailure when no entry or several entries match; the latter lists the
// candidates with their ids.
Entry find_one_entry(Vault& vault, const std::string& designation);

// The entry with this id, the only one read; CommandFailure when there is none, and the damaged
// entry's VaultCorruptedError when it cannot be read.
Entry find_entry_by_id(Vault& vault, const std::string& id_text);

}  // namespace quivane::cli
