/*
 * Puts fuzzed values into SQLite databases and judges how a vault reacts to them. bind_value and
 * try_exec serve to build the contents, with a refusal by SQLite returned as false. open_checked
 * then turns the vault's exceptions into an OpenOutcome by comparing their exact messages, and
 * list_checked, which needs a vault left open, accepts an ordered listing, a damaged-entry error
 * or a database error. Other results go to finding. Results pass through return values and the
 * vault itself, with no changing state kept here.
 */
#include "fuzz_sql.hpp"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

#include "vault/normalize.hpp"

namespace quivane::fuzz {

// SQLiteCpp's bind copies text and blobs, so neither `value` nor the temporary string has to
// outlive the call.
void bind_value(SQLite::Statement& statement, int index, ValueType type, const Bytes& value) {
    static const unsigned char none = 0;
    // A null pointer would bind SQL NULL, not an empty value.
    const unsigned char* data = value.empty() ? &none : value.data();
    const int size = static_cast<int>(value.size());
    std::uint64_t bits = 0;
    // Up to eight bytes are read, the first as the most significant: 01 02 gives 258, eight bytes
    // of FF give -1 as an integer, and an empty value gives 0. Later bytes don't count for
    // numbers.
    for (std::size_t i = 0; i < value.size() && i < 8; ++i) {
        bits = (bits << 8) | value[i];
    }
    switch (type) {
        case ValueType::blob:
            statement.bind(index, data, size);
            break;
        case ValueType::text:
            statement.bind(index, std::string(value.begin(), value.end()));
            break;
        case ValueType::integer:
            statement.bind(index, static_cast<std::int64_t>(bits));
            break;
        case ValueType::real: {
            double number = 0;
            // Copies the bit pattern without converting the number, so infinities and NaN can
            // occur; SQLite stores a NaN as NULL.
            std::memcpy(&number, &bits, sizeof number);
            statement.bind(index, number);
            break;
        }
        // Binds NULL and ignores the bytes.
        default:
            statement.bind(index);
            break;
    }
}

// With several statements in `sql`, execution stops at the first failure, and what ran before it
// is not undone here.
bool try_exec(SQLite::Database& db, const std::string& sql) {
    try {
        db.exec(sql);
        return true;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

// Does not reset the statement: the caller must do so before binding again, with tryReset() if the
// run may have failed.
bool try_exec(SQLite::Statement& statement) {
    try {
        statement.exec();
        return true;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

const char* outcome_name(OpenOutcome outcome) {
    switch (outcome) {
        case OpenOutcome::opened:
            return "opened";
        case OpenOutcome::unreadable:
            return VAULT_UNREADABLE;
        case OpenOutcome::unknown_version:
            return UNKNOWN_VERSION;
        case OpenOutcome::wrong_password:
            return WRONG_PASSWORD;
        case OpenOutcome::integrity_failed:
            return INTEGRITY_FAILED;
        case OpenOutcome::empty_password:
            return EMPTY_MASTER_PASSWORD;
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

OpenOutcome open_checked(Vault& vault, std::string_view password) {
    OpenOutcome outcome = OpenOutcome::opened;
    try {
        vault.open(password);
    } catch (const WrongPasswordError& error) {
        if (std::strcmp(error.what(), WRONG_PASSWORD) != 0) {
            finding("undocumented WrongPasswordError: " + describe(error));
        }
        outcome = OpenOutcome::wrong_password;
    } catch (const VaultCorruptedError& error) {
        // One exception type covers three outcomes, so only the message tells them apart.
        const std::string text = error.what();
        if (text == VAULT_UNREADABLE) {
            outcome = OpenOutcome::unreadable;
        } else if (text == UNKNOWN_VERSION) {
            outcome = OpenOutcome::unknown_version;
        } else if (text == INTEGRITY_FAILED) {
            outcome = OpenOutcome::integrity_failed;
        } else {
            finding("undocumented VaultCorruptedError: " + describe(error));
        }
    } catch (const std::invalid_argument& error) {
        // The message alone is not enough: the same refusal for a password of one character is a
        // finding too.
        if (std::strcmp(error.what(), EMPTY_MASTER_PASSWORD) != 0 || !password.empty()) {
            finding("undocumented invalid_argument: " + describe(error));
        }
        outcome = OpenOutcome::empty_password;
    } catch (const std::exception& error) {
        finding("open failed outside the documented errors: " + describe(error));
    }
    // Holds both ways: a vault that reports success must be open, and one that refused must have
    // stayed closed.
    if ((outcome == OpenOutcome::opened) != vault.is_open()) {
        finding(std::string("open gave '") + outcome_name(outcome) + "' but is_open() is " +
                (vault.is_open() ? "true" : "false"));
    }
    return outcome;
}

void list_checked(Vault& vault) {
    try {
        const auto entries = vault.list_entries();
        if (!is_listing_order(entries, false)) {
            finding("list_entries returned entries out of order");
        }
    } catch (const VaultCorruptedError& error) {
        const std::string text = error.what();
        // Only the fixed text around the number is compared, as this helper does not know which
        // row is damaged.
        if (!text.starts_with("La fiche numéro ") || !text.ends_with(" est endommagée.")) {
            finding("undocumented VaultCorruptedError from list_entries: " + describe(error));
        }
    } catch (const SQLite::Exception&) {
        // A table of another shape than the vault's: the database's own error passes through.
    } catch (const std::exception& error) {
        finding("list_entries failed outside the documented errors: " + describe(error));
    }
}

// Comparing neighbours is enough to prove the whole order, and a list of zero or one entry passes.
// With by_id, ids must strictly rise within a name: two entries of the same service with ids 3 and
// 3 fail.
bool is_listing_order(const std::vector<Entry>& entries, bool by_id) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const std::string a = normalize_text(entries[i - 1].service);
        const std::string b = normalize_text(entries[i].service);
        if (a > b || (by_id && a == b && entries[i - 1].id >= entries[i].id)) {
            return false;
        }
    }
    return true;
}

}  // namespace quivane::fuzz
