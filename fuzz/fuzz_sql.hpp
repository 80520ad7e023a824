#pragma once

// Database helpers of the fuzz targets: typed binding of fuzzed values, and the outcome of
// opening a vault file checked against the errors the vault documents.

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "vault/vault.hpp"

namespace quivane::fuzz {

// Binds `value` as the given storage class; numbers take their bits from the bytes.
void bind_value(SQLite::Statement& statement, int index, ValueType type, const Bytes& value);

// Runs a statement whose failure is part of the input (a constraint, a malformed schema).
bool try_exec(SQLite::Database& db, const std::string& sql);
bool try_exec(SQLite::Statement& statement);

// What opening a vault file gave.
enum class OpenOutcome {
    opened,
    unreadable,
    unknown_version,
    wrong_password,
    integrity_failed,
    empty_password
};
const char* outcome_name(OpenOutcome outcome);

// Opens `vault` with `password`; anything but success or a documented error is a finding.
// On success the vault is left open.
OpenOutcome open_checked(Vault& vault, std::string_view password);

// Lists the open vault's entries; a failure other than the damaged-entry error or a database
// error passing through (the fuzzed file may lack the table) is a finding.
void list_checked(Vault& vault);

// Whether `entries` is ordered by folded service name and, with `by_id`, equal names by id. A
// damaged file may hand out rows in any order, so that second test needs a sound one.
bool is_listing_order(const std::vector<Entry>& entries, bool by_id);

}  // namespace quivane::fuzz
