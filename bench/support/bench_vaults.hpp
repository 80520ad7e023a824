#pragma once

// Vaults for the benchmarks, made without the cost of the program's changes: the rows are
// written straight into the table.

#include <filesystem>
#include <string>

#include "vault/entry.hpp"

namespace quivane::bench {

// The i-th entry of the vaults that the vault and command-line benchmarks read.
Entry typical_entry(int i);
// The i-th entry of the vaults that the window benchmarks show: services of a dozen words,
// accents and folds among them, and a note on every tenth.
Entry window_entry(int i);

// Creates a vault at `path` holding `count` entries made by `make`, written as rows in one
// transaction: adding them one at a time would back the vault up before every insert.
void write_vault(const std::filesystem::path& path, const std::string& password, int count,
                 Entry (*make)(int));

// A vault of `count` typical entries under `password`, made once per size and process in the
// scratch folder.
const std::filesystem::path& vault_with(int count, const std::string& password);

// The bare opening of the vault at `path` and its listing, as the references of the programs'
// goals measure them; gives the number of entries listed.
std::size_t open_and_list(const std::filesystem::path& path, const std::string& password);

// One key derivation with the vault's parameters straight through libsodium, without the
// vault's code around it; nonzero when libsodium refuses.
int bare_derivation(const std::string& password);

}  // namespace quivane::bench
