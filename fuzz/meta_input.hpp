#pragma once

// The input of the meta-table target: a table shape, a password and rows, each row naming a
// key and a value taken from the template vault (as stored, damaged, cut or extended) or
// given outright. Shared with the seed maker, which writes inputs of this form.

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "vault_template.hpp"

namespace quivane::fuzz {

enum class MetaShape : std::uint8_t {
    vault,            // the vault's own tables
    text_values,      // `value` declared TEXT
    no_constraints,   // no key, no NOT NULL: repeated keys and NULL values
    no_entries,       // an extra column in `meta`, no table `entries`
    no_meta,          // only `entries`
    view,             // `meta` is a view over another table
    numeric,          // `key` INTEGER, `value` NUMERIC
    columns_swapped,  // `value` declared before `key`
    endless_view,     // `meta` is a view that never stops giving rows
    trigger,          // the vault's tables and a trigger that rewrites `entries` on a change
    generated,        // a generated column in `meta` that costs time and memory to compute
    virtual_table,    // the vault's tables and a virtual table beside them
    extra_column,     // the vault's tables, `entries` with a column of its own
    check,            // `meta` with a CHECK constraint
    extra_index,      // the vault's tables and an index on `entries`
    respelled,        // the vault's tables as another tool may write them: quoted, lower case
    count
};

enum class MetaKey : std::uint8_t {
    format_version,
    salt,
    check_nonce,
    check_ciphertext,
    custom,
    count
};

enum class ValueSource : std::uint8_t {
    stored,       // the template's value for the key
    flipped,      // one byte of it changed
    cut,          // its first n bytes
    raw,          // the input's bytes
    other_check,  // a check record that opens to another text
    extended,     // the stored value followed by the input's bytes
    count
};

struct MetaRow {
    MetaKey key = MetaKey::custom;
    bool key_as_blob = false;
    Bytes custom_key;
    ValueSource source = ValueSource::stored;
    std::uint8_t position = 0, mask = 0;  // for flipped and cut
    Bytes raw;                            // for raw and extended
    ValueType type = ValueType::blob;
};

// Whether the shape holds exactly the vault's tables, whatever their spelling: only then may a
// vault open.
bool is_vault_schema(MetaShape shape);

struct MetaInput {
    MetaShape shape = MetaShape::vault;
    std::string password;
    std::vector<MetaRow> rows;

    static MetaInput read(std::span<const std::uint8_t> data);
    Bytes write() const;
};

// Writes a new database at `file` holding the input's tables and rows, and gives the
// connection that wrote it (an in-memory database lives as long as a connection to it). Rows
// that the shape refuses (a repeated key, a NULL value) are left out, as a real file could not
// hold them.
std::unique_ptr<SQLite::Database> build_meta_file(const std::string& file, const MetaInput& input,
                                                  const VaultTemplate& made);

}  // namespace quivane::fuzz
