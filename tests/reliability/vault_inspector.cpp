/*
 * Judges a vault file straight from its SQLite rows and gives back either its decrypted entries or
 * the first problem met. The inspection goes from the outside in: database integrity, the meta
 * rows, the check record that singles out one candidate password, then the entry rows opened with
 * that password's key. Each stage relies on the one before, so the first failure ends the
 * inspection. Derived keys and known salt owners stay in the inspector between calls, which makes
 * repeated inspections of copies sharing a salt cheap. The comparison at the end then sets the
 * entries read against those a caller expects.
 */
#include "vault_inspector.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <set>

#include "vault/base64.hpp"
#include "vault/cipher.hpp"

namespace quivane::crash {
namespace {

// Copies the blob out, because SQLite's pointer holds only until the statement steps again. An
// empty blob gives a null pointer and a size of 0, hence an empty range.
Bytes column_bytes(const SQLite::Column& column) {
    const auto* data = static_cast<const unsigned char*>(column.getBlob());
    return Bytes(data, data + column.getBytes());
}

std::string read_meta(SQLite::Database& db, std::map<std::string, Bytes>& meta) {
    SQLite::Statement query(db, "SELECT key, value, typeof(value) FROM meta");
    while (query.executeStep()) {
        const std::string key = query.getColumn(0).getString();
        // The type is asked of SQLite itself, since reading a text value as a blob would succeed
        // and hide the wrong storage.
        if (query.getColumn(2).getString() != "blob") {
            return "meta value " + key + " is not a BLOB";
        }
        meta[key] = column_bytes(query.getColumn(1));
    }
    const std::set<std::string> expected = {"format_version", "salt", "check_nonce",
                                            "check_ciphertext"};
    // The format's four, and the merge state's own keys (docs/sync-state.md), which a reader of
    // the format ignores.
    std::set<std::string> keys;
    for (const auto& [key, value] : meta) {
        if (!key.starts_with("sync_")) {
            keys.insert(key);
        }
    }
    if (keys != expected) {
        return "meta holds " + std::to_string(keys.size()) + " rows of the format, not its four";
    }
    // The version is the single byte of the character '1', not a number. The key check above has
    // already shown that the row exists.
    if (meta["format_version"] != Bytes{'1'}) {
        return "format_version is not 1";
    }
    return "";
}

}  // namespace

// The reference stays good while later keys are added, as a std::map never moves its elements;
// inspect() keeps a pointer to one through its row loop.
const Key& VaultInspector::key(const std::string& password, const Bytes& salt) {
    const auto id = std::make_pair(password, salt);
    auto it = keys_.find(id);
    if (it == keys_.end()) {
        ++derivations_;
        it = keys_.emplace(id, Vault::derive_key(password, salt)).first;
    }
    return it->second;
}

// A standard exception from any stage becomes the problem text instead of leaving the method.
// Entries read before a failing row stay in the result, so ok() has to be asked before they are
// used.
Inspection VaultInspector::inspect(const std::filesystem::path& file,
                                   const std::vector<std::string>& candidates, bool writable) {
    Inspection result;
    try {
        if (!std::filesystem::is_regular_file(file)) {
            result.problem = "no file";
            return result;
        }
        SQLite::Database db(file, writable ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY);
        const std::string integrity = db.execAndGet("PRAGMA integrity_check").getString();
        if (integrity != "ok") {
            result.problem = "integrity_check: " + integrity;
            return result;
        }
        std::map<std::string, Bytes> meta;
        result.problem = read_meta(db, meta);
        if (!result.ok()) {
            return result;
        }
        result.salt = b64decode(std::span<const unsigned char>(meta["salt"]));
        const Bytes nonce = b64decode(std::span<const unsigned char>(meta["check_nonce"]));
        const Bytes check = b64decode(std::span<const unsigned char>(meta["check_ciphertext"]));
        const auto owner = owners_.find(result.salt);
        const Key* found = nullptr;
        for (const std::string& candidate : candidates) {
            // With a learned salt only its owner is tried. If that owner is not among the
            // candidates, nothing is derived and the file is reported as opened by none.
            if (owner != owners_.end() && owner->second != candidate) {
                continue;
            }
            const Key& k = key(candidate, result.salt);
            try {
                // A wrong key shows up as an authentication error, which only moves on to the next
                // candidate; any other error goes to the outer handler and ends the inspection.
                if (aes_gcm_open(k, nonce, check, as_bytes(CHECK_AAD)) ==
                    Bytes(CHECK_VALUE.begin(), CHECK_VALUE.end())) {
                    result.password = candidate;
                    found = &k;
                    break;
                }
            } catch (const AuthenticationError&) {
            }
        }
        if (found == nullptr) {
            result.problem = "no candidate password opens the check record";
            return result;
        }
        SQLite::Statement rows(
            db, "SELECT id, nonce, ciphertext, typeof(nonce), typeof(ciphertext) FROM entries");
        while (rows.executeStep()) {
            const std::int64_t id = rows.getColumn(0).getInt64();
            if (rows.getColumn(3).getString() != "blob" ||
                rows.getColumn(4).getString() != "blob") {
                result.problem = "entry " + std::to_string(id) + " is not stored as BLOBs";
                return result;
            }
            // Here an authentication error is not skipped: the key has already opened the check
            // record, so a row it cannot open makes the whole vault a failure.
            const Bytes plain = aes_gcm_open(*found, column_bytes(rows.getColumn(1)),
                                             column_bytes(rows.getColumn(2)), as_bytes(ENTRY_AAD));
            Entry entry = parse_entry_payload(to_string(plain));
            entry.id = id;
            result.entries.emplace(id, std::move(entry));
        }
    } catch (const std::exception& error) {
        result.problem = error.what();
    }
    return result;
}

// Missing or differing entries are reported before surplus ones: with ids 1 and 2 expected and 1
// and 3 found, the answer is that 2 is missing, and 3 goes unmentioned.
std::string compare_entries(const Entries& expected, const Entries& actual) {
    for (const auto& [id, entry] : expected) {
        const auto it = actual.find(id);
        if (it == actual.end()) {
            return "entry " + std::to_string(id) + " (" + entry.service + ") is missing";
        }
        if (it->second != entry) {
            return "entry " + std::to_string(id) + " holds " + it->second.service + ", not " +
                   entry.service;
        }
    }
    for (const auto& [id, entry] : actual) {
        if (!expected.contains(id)) {
            return "entry " + std::to_string(id) + " (" + entry.service + ") should not be there";
        }
    }
    return "";
}

}  // namespace quivane::crash
