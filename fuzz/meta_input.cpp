/*
 * Turns fuzzer bytes into a database whose `meta` table has a chosen shape, and such inputs back
 * into bytes. `read` takes a shape, a password and then rows; `build_meta_file` runs the shape's
 * SQL, works out each row's key and value from the vault template and inserts the rows one by one.
 * The helpers in the unnamed namespace compute text and bytes without touching the database. Since
 * bytes become enum values by remainder, the order of the enumerators is part of the input format.
 */
#include "meta_input.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <array>

#include "fuzz_sql.hpp"

namespace quivane::fuzz {
namespace {

// `read` ignores whatever follows the twelfth row; `write` has no such limit, so a thirteenth row
// would be written but not come back.
constexpr std::size_t MAX_ROWS = 12;

// Inputs store an index into this table, so its order is part of the format: with three passwords,
// a byte of 5 picks index 2, PASSWORD.
constexpr std::array<std::string_view, 3> PASSWORDS = {"", "not the password", PASSWORD};

constexpr const char* META = "CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);";
constexpr const char* ENTRIES =
    "CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT, nonce BLOB NOT NULL,"
    " ciphertext BLOB NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);";

// Gives the SQL that creates a shape's tables. The std::string wrapping is needed because two C
// strings cannot be joined with +. A real `meta` table must keep the column names `key` and
// `value`, which the insert in `build_meta_file` uses.
std::string schema(MetaShape shape) {
    switch (shape) {
        case MetaShape::text_values:
            return std::string("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);") +
                   ENTRIES;
        case MetaShape::no_constraints:
            return std::string("CREATE TABLE meta (key, value);") + ENTRIES;
        case MetaShape::no_entries:
            return "CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL, extra);";
        case MetaShape::no_meta:
            return ENTRIES;
        case MetaShape::view:
            return std::string(
                       "CREATE TABLE m (k TEXT PRIMARY KEY, v BLOB NOT NULL);"
                       "CREATE VIEW meta AS SELECT k AS key, v AS value FROM m;") +
                   ENTRIES;
        case MetaShape::endless_view:
            return std::string(
                       "CREATE TABLE m (k TEXT PRIMARY KEY, v BLOB NOT NULL);"
                       "CREATE VIEW meta AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL"
                       " SELECT x + 1 FROM c) SELECT k AS key, v AS value FROM c, m;") +
                   ENTRIES;
        case MetaShape::numeric:
            return std::string("CREATE TABLE meta (key INTEGER, value NUMERIC);") + ENTRIES;
        case MetaShape::trigger:
            return std::string(META) + ENTRIES +
                   "CREATE TRIGGER t AFTER UPDATE ON entries BEGIN"
                   " DELETE FROM entries WHERE id <> new.id; END;";
        // g is a virtual column, computed when read and not stored: hex gives two digits a byte,
        // so each row's g starts with 200,000 zeros.
        case MetaShape::generated:
            return std::string(
                       "CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL,"
                       " g AS (hex(zeroblob(100000)) || value));") +
                   ENTRIES;
        case MetaShape::virtual_table:
            return std::string(META) + ENTRIES + "CREATE VIRTUAL TABLE r USING rtree(id, a, b);";
        case MetaShape::extra_column:
            return std::string(META) + ENTRIES + "ALTER TABLE entries ADD COLUMN extra TEXT;";
        case MetaShape::check:
            return std::string(
                       "CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL"
                       " CHECK (length(value) < 1000));") +
                   ENTRIES;
        case MetaShape::extra_index:
            return std::string(META) + ENTRIES + "CREATE INDEX i ON entries (created_at);";
        // The line break after the SQL comment ends it; without it, the comment would swallow the
        // start of the statement that creates `entries`.
        case MetaShape::respelled:
            return "CREATE TABLE \"meta\" (\"key\" text, [value] blob not null,"
                   " primary key (key)); -- written elsewhere\n"
                   "CREATE TABLE `entries` (id integer primary key autoincrement,"
                   " nonce Blob not null, ciphertext blob NOT NULL,\n created_at Text not null,"
                   " updated_at text NOT NULL);";
        case MetaShape::columns_swapped:
            return std::string("CREATE TABLE meta (value BLOB NOT NULL, key TEXT PRIMARY KEY);") +
                   ENTRIES;
        default:
            return std::string(META) + ENTRIES;
    }
}

const Bytes& stored_value(MetaKey key, const VaultTemplate& made) {
    switch (key) {
        case MetaKey::format_version:
            return made.format_version;
        case MetaKey::check_nonce:
            return made.check_nonce;
        case MetaKey::check_ciphertext:
            return made.check_ciphertext;
        // A custom key lands here too: it has no template value of its own, so it starts from the
        // salt.
        default:
            return made.salt;
    }
}

std::string key_name(const MetaRow& row) {
    switch (row.key) {
        case MetaKey::format_version:
            return "format_version";
        case MetaKey::salt:
            return "salt";
        case MetaKey::check_nonce:
            return "check_nonce";
        case MetaKey::check_ciphertext:
            return "check_ciphertext";
        default:
            return to_string(row.custom_key);
    }
}

Bytes row_value(const MetaRow& row, const VaultTemplate& made) {
    Bytes value = stored_value(row.key, made);
    switch (row.source) {
        case ValueSource::flipped:
            if (!value.empty()) {
                // The remainder keeps the position inside the value: position 50 in 24 bytes
                // changes byte 2. A mask of 0 would change nothing under XOR, so 1 takes its
                // place.
                value[row.position % value.size()] ^= row.mask == 0 ? 1 : row.mask;
            }
            break;
        case ValueSource::cut:
            // The minimum keeps resize from growing the value with zero bytes: position 10 leaves
            // 10 bytes of 24, position 50 leaves all 24.
            value.resize(std::min<std::size_t>(value.size(), row.position));
            break;
        case ValueSource::raw:
            value = row.raw;
            break;
        case ValueSource::other_check:
            value = made.other_check_ciphertext;
            break;
        case ValueSource::extended:
            value.insert(value.end(), row.raw.begin(), row.raw.end());
            break;
        default:
            break;
    }
    return value;
}

}  // namespace

bool is_vault_schema(MetaShape shape) {
    return shape == MetaShape::vault || shape == MetaShape::respelled;
}

MetaInput MetaInput::read(std::span<const std::uint8_t> data) {
    Reader in(data);
    MetaInput input;
    input.shape = static_cast<MetaShape>(in.u8() % static_cast<std::uint8_t>(MetaShape::count));
    input.password = std::string(PASSWORDS[in.u8() % PASSWORDS.size()]);
    while (!in.empty() && input.rows.size() < MAX_ROWS) {
        MetaRow row;
        const std::uint8_t key = in.u8();
        row.key = static_cast<MetaKey>(key % static_cast<std::uint8_t>(MetaKey::count));
        row.key_as_blob = (key & 0x80) != 0;
        if (row.key == MetaKey::custom) {
            row.custom_key = in.sized();
        }
        row.source =
            static_cast<ValueSource>(in.u8() % static_cast<std::uint8_t>(ValueSource::count));
        row.position = in.u8();
        row.mask = in.u8();
        // This field must be read under the same condition as `write` emits it, or the bytes after
        // it would be taken for the wrong fields.
        if (row.source == ValueSource::raw || row.source == ValueSource::extended) {
            row.raw = in.sized();
        }
        row.type = value_type(in.u8());
        input.rows.push_back(std::move(row));
    }
    return input;
}

Bytes MetaInput::write() const {
    Writer out;
    out.u8(static_cast<std::uint8_t>(shape));
    std::uint8_t password_index = 0;
    for (std::size_t i = 0; i < PASSWORDS.size(); ++i) {
        if (PASSWORDS[i] == password) {
            password_index = static_cast<std::uint8_t>(i);
        }
    }
    out.u8(password_index);
    for (const MetaRow& row : rows) {
        out.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(row.key) |
                                         (row.key_as_blob ? 0x80 : 0)));
        if (row.key == MetaKey::custom) {
            out.sized(row.custom_key);
        }
        out.u8(static_cast<std::uint8_t>(row.source)).u8(row.position).u8(row.mask);
        if (row.source == ValueSource::raw || row.source == ValueSource::extended) {
            out.sized(row.raw);
        }
        out.u8(static_cast<std::uint8_t>(row.type));
    }
    return out.bytes();
}

// Expects a file without these tables: the CREATE statements have no IF NOT EXISTS, so a second
// run on the same file throws.
std::unique_ptr<SQLite::Database> build_meta_file(const std::string& file, const MetaInput& input,
                                                  const VaultTemplate& made) {
    auto holder =
        std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    SQLite::Database& db = *holder;
    db.exec(schema(input.shape));
    // There is no `meta` table to insert into, so preparing the statement below would throw.
    if (input.shape == MetaShape::no_meta) {
        return holder;
    }
    // SQLite does not insert into a plain view, so for these shapes the rows go to the table `m`
    // beneath it, under its columns k and v.
    const bool view = input.shape == MetaShape::view || input.shape == MetaShape::endless_view;
    SQLite::Statement insert(db, view ? "INSERT INTO m (k, v) VALUES (?, ?)"
                                      : "INSERT INTO meta (key, value) VALUES (?, ?)");
    for (const MetaRow& row : input.rows) {
        // After a refused row, sqlite3_reset returns that row's error again; tryReset hands it
        // back as a code where reset would throw and end the loop. Bindings survive a reset, hence
        // the separate clearing.
        insert.tryReset();
        insert.clearBindings();
        const std::string name = key_name(row);
        bind_value(insert, 1, row.key_as_blob ? ValueType::blob : ValueType::text, to_bytes(name));
        bind_value(insert, 2, row.type, row_value(row, made));
        try_exec(insert);
    }
    return holder;
}

}  // namespace quivane::fuzz
