// Rows of `entries` in an open vault: any nonce and ciphertext of any storage class, and
// valid seals of any payload bytes. Listing must give exactly the entries the rows hold, in
// folded service order, or the damaged-entry error naming the lowest damaged id.

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <SQLiteCpp/Backup.h>

#include "fuzz_sql.hpp"
#include "rows_input.hpp"
#include "vault/cipher.hpp"
#include "vault/normalize.hpp"
#include "vault_template.hpp"

using namespace quivane;
using namespace quivane::fuzz;

namespace {

// The vault lives in memory: file system calls would cost more than the listing itself.
struct Fixture {
    // Both connections open this one name, so the rows that db commits are the rows that vault
    // lists.
    std::string file = memory_database_name("rows");
    std::unique_ptr<SQLite::Database> db;  // a second connection that writes the rows
    std::unique_ptr<Vault> vault;

    // The order matters: db creates the database and fills it from the template vault, and only
    // then can the vault be opened on it with the template's password.
    Fixture() {
        db = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        SQLite::Database made(vault_template().file, SQLite::OPEN_READONLY);
        // A step of -1 copies all the pages in one call.
        SQLite::Backup(*db, made).executeStep(-1);
        vault = std::make_unique<Vault>(file);
        vault->open(PASSWORD);
    }
};

// Replaces the previous input's rows in a single transaction. A row that SQLite refuses is
// skipped, so the table may hold fewer rows than the input; expected_listing therefore reads the
// table back and not the input.
void store_rows(SQLite::Database& db, const RowsInput& input, const Key& key) {
    SQLite::Transaction transaction(db);
    db.exec("DELETE FROM entries");
    SQLite::Statement insert(db,
                             "INSERT INTO entries (id, nonce, ciphertext, created_at, updated_at)"
                             " VALUES (?, ?, ?, '2025-01-01T00:00:00', '2025-01-01T00:00:00')");
    std::int64_t id = 0;
    for (const RowInput& row : input.rows) {
        // Without an explicit id, the next one lies 1 to 4 above the last: after id 10, an id_step
        // of 6 gives 10 + 1 + 2 = 13. An explicit id also moves the point from which later rows
        // count.
        id = row.explicit_id ? row.id : id + 1 + row.id_step % 4;
        Bytes ciphertext = row.ciphertext;
        if (row.sealed) {
            ciphertext = aes_gcm_seal(key, row.nonce, row.payload, as_bytes(ENTRY_AAD));
            if (row.damage != 0) {
                // The seal carries its authentication tag, so its size is not zero even for an
                // empty payload. One flipped bit is enough to make opening fail: a damage of 50 on
                // a 40-byte seal hits byte 10.
                ciphertext[row.damage % ciphertext.size()] ^= 0x20;
            }
        }
        // After a failed insert, reset() would throw that same error again; tryReset() only
        // returns it.
        insert.tryReset();
        insert.clearBindings();
        insert.bind(1, static_cast<std::int64_t>(id));
        bind_value(insert, 2, row.nonce_type, row.nonce);
        bind_value(insert, 3, row.ciphertext_type, ciphertext);
        try_exec(insert);
    }
    transaction.commit();
}

// What the stored rows read as: every entry, or the id of the first damaged row.
struct Expected {
    // Not compared when damaged is set; it then holds just the rows before the damaged one.
    std::vector<Entry> entries;
    std::optional<std::int64_t> damaged;
};

// Opens the rows one by one in id order and stops at the first that fails, which makes the
// recorded id the lowest damaged one.
Expected expected_listing(SQLite::Database& db, const Key& key) {
    Expected expected;
    SQLite::Statement query(db, "SELECT id, nonce, ciphertext FROM entries ORDER BY id");
    while (query.executeStep()) {
        const std::int64_t id = query.getColumn(0).getInt64();
        const SQLite::Column nonce = query.getColumn(1);
        const SQLite::Column ciphertext = query.getColumn(2);
        // The types are read before getBlob(), because SQLite leaves a column's type undefined
        // once its value has been converted.
        const bool blobs = nonce.getType() == SQLITE_BLOB && ciphertext.getType() == SQLITE_BLOB;
        const auto* n = static_cast<const unsigned char*>(nonce.getBlob());
        const Bytes nonce_bytes(n, n + nonce.getBytes());
        const auto* c = static_cast<const unsigned char*>(ciphertext.getBlob());
        const Bytes sealed(c, c + ciphertext.getBytes());
        try {
            // Thrown so that a wrong type or nonce length ends in the same handler as a failed
            // seal or an unreadable payload.
            if (!blobs || nonce_bytes.size() != NONCE_BYTES) {
                throw std::invalid_argument("not a sealed row");
            }
            const Bytes plain = aes_gcm_open(key, nonce_bytes, sealed, as_bytes(ENTRY_AAD));
            Entry entry = parse_entry_payload(to_string(plain));
            entry.id = id;
            expected.entries.push_back(std::move(entry));
        } catch (const std::exception&) {
            expected.damaged = id;
            break;
        }
    }
    // The rows arrive by ascending id and the sort is stable, so entries with equal folded names
    // stay in id order.
    std::stable_sort(expected.entries.begin(), expected.entries.end(),
                     [](const Entry& a, const Entry& b) {
                         return normalize_text(a.service) < normalize_text(b.service);
                     });
    return expected;
}

}  // namespace

// Runs once before the first input, hence before the fixture opens its in-memory database.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enable_memory_databases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built at the first input and kept for the whole process, so the vault is opened with its
    // password once; between inputs only the rows change.
    static Fixture fixture;
    const Key& key = vault_template().key;
    store_rows(*fixture.db, RowsInput::read({data, size}), key);
    const Expected expected = expected_listing(*fixture.db, key);
    try {
        const std::vector<Entry> entries = fixture.vault->list_entries();
        if (expected.damaged) {
            finding("listing succeeded over damaged row " + std::to_string(*expected.damaged));
        }
        if (entries != expected.entries) {
            finding("listing differs from the rows' entries");
        }
        if (!is_listing_order(entries, true)) {
            finding("listing out of order");
        }
    } catch (const VaultCorruptedError& error) {
        if (!expected.damaged || error.what() != damaged_entry_message(*expected.damaged)) {
            finding("unexpected damaged-entry error: " + describe(error) + " (expected " +
                    (expected.damaged ? std::to_string(*expected.damaged) : "none") + ")");
        }
        try {
            // With a nested cause this throws into the handler below; without one it returns, and
            // the next line reports it.
            std::rethrow_if_nested(error);
            finding("damaged-entry error without its cause");
        } catch (const std::exception&) {
        }
    } catch (const std::exception& error) {
        finding("listing failed outside the documented errors: " + describe(error));
    }
    // Checked after a damaged row as well as after a success, since the next input lists through
    // the same open vault.
    if (!fixture.vault->is_open()) {
        finding("listing closed the vault");
    }
    return 0;
}
