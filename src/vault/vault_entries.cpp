/*
 * Turns entries into sealed rows and back, and carries out the adds, updates and deletes of the
 * vault. Reading goes through decrypt_entry, which reports a damaged payload as one kind of error.
 * A change opens a Write, refreshes the sync records through it, changes the rows together with
 * their sync records, and commits last. An update or delete based on an earlier reading first
 * checks, within that same Write, that the row still holds the version read.
 */
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "cipher.hpp"
#include "file_util.hpp"
#include "listing_order.hpp"
#include "merge.hpp"
#include "normalize.hpp"
#include "row_hash.hpp"
#include "sqlite_util.hpp"
#include "stored_row.hpp"
#include "sync_state.hpp"
#include "vault.hpp"
#include "vault_lock.hpp"
#include "vault_write.hpp"

namespace quivane {

namespace {

// The payload could not be turned back into an entry; becomes the damaged-entry error.
class DamagedRow : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// SQLiteCpp copies the bytes at this call, so the buffer need not outlive it. Indexes start at 1.
void bind_blob(SQLite::Statement& statement, int index, const Bytes& bytes) {
    statement.bind(index, bytes.data(), static_cast<int>(bytes.size()));
}

// An entry's state after an edit here: each field given a new value is dated now, from the
// same base. With `keep_replaced`, the version replaced goes into the history; a damaged row
// (no version read) changes every field.
EntrySync edited_sync(EntrySync sync, const std::optional<Entry>& before, const Entry& after,
                      const std::string& now, bool keep_replaced) {
    const std::vector<EntryField> changed =
        before ? differing_fields(*before, after)
               : std::vector<EntryField>{EntryField::service,    EntryField::login,
                                         EntryField::password,   EntryField::url,
                                         EntryField::expiration, EntryField::note};
    const std::string stamp = stamp_of(now);
    // An edit that changes only the password dates that field alone, and the other five keep the
    // dates they had. The enum value is the index into sync.fields, so the two must stay in the
    // same order.
    for (const EntryField field : changed) {
        sync.fields[static_cast<std::size_t>(field)].at = stamp;
    }
    if (keep_replaced && before) {
        push_version(sync, {now, *before});
    }
    return sync;
}

}  // namespace

// Each sealing draws a fresh nonce, because AES-GCM loses its guarantees when a nonce is used
// twice under one key. ENTRY_AAD must be the same here and in decrypt_entry, or authentication
// fails on opening.
Vault::Sealed Vault::encrypt_entry_with_key(const Entry& entry, const Key& key) {
    std::string payload = entry_payload(entry);
    Bytes nonce = random_bytes(NONCE_BYTES);
    Bytes sealed = aes_gcm_seal(key, nonce, as_bytes(payload), as_bytes(ENTRY_AAD));
    // A plain fill of a string about to be destroyed could be optimized away; sodium_memzero is
    // not.
    sodium_memzero(payload.data(), payload.size());
    return {std::move(nonce), std::move(sealed)};
}

Vault::Sealed Vault::encrypt_entry(const Entry& entry) {
    const OpenState state = require_open();
    return encrypt_entry_with_key(entry, state.key);
}

// Checks the stored types, then the nonce's length, and only then decrypts and parses. Each of the
// three failures caught below becomes a VaultCorruptedError naming the row, with the cause nested
// inside, so callers catch a single type; other exceptions pass through unchanged.
Entry Vault::decrypt_entry(const StoredRow& row, GcmOpener& opener, Fields fields) {
    try {
        if (row.nonce_type != SQLITE_BLOB || row.ciphertext_type != SQLITE_BLOB) {
            throw DamagedRow("nonce ou contenu chiffré d'un type inattendu");
        }
        if (row.nonce.size() != NONCE_BYTES) {
            throw DamagedRow("nonce de longueur inattendue");
        }
        const auto plain = opener.open_kept(row.nonce, row.ciphertext, as_bytes(ENTRY_AAD));
        // Read in place: a copy of the plaintext would be one more secret to wipe.
        struct Wipe {
            GcmOpener& opener;
            ~Wipe() { opener.wipe(); }
        } wipe{opener};
        // The view is good only inside this block: the guard above wipes the opener's buffer on
        // return, and also when parsing throws.
        const std::string_view payload(reinterpret_cast<const char*>(plain.data()), plain.size());
        Entry entry =
            fields == Fields::all ? parse_entry_payload(payload) : parse_entry_service(payload);
        // The id is taken from the row, not from the payload.
        entry.id = row.id;
        return entry;
    } catch (const DamagedRow&) {
        std::throw_with_nested(VaultCorruptedError(damaged_entry_message(row.id)));
    } catch (const AuthenticationError&) {
        std::throw_with_nested(VaultCorruptedError(damaged_entry_message(row.id)));
    } catch (const std::invalid_argument&) {
        std::throw_with_nested(VaultCorruptedError(damaged_entry_message(row.id)));
    }
}

// Works in two passes. The first decrypts every row just for its service name and works out the
// order; the second reads the rows again one by one in that order and hands each over in full, so
// full entries are never all held at once. A row that fails in the first pass stops the listing
// before anything is handed out.
void Vault::for_each_entry(const std::function<void(const Entry&)>& visit,
                           const CheckProgress& progress) {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    std::size_t rows = 0;
    if (progress) {
        rows = static_cast<std::size_t>(
            state.connection.execAndGet("SELECT count(*) FROM entries").getInt64());
    }
    // Each row counts twice: once read for its place, once handed.
    const auto tell = [&](std::size_t done) {
        // With 3000 rows the total is 6000, and progress hears 1024, 2048, 3072, 4096 and 5120
        // from here, then 6000 from the last call below.
        if (progress && done % 1024 == 0) {
            progress(done, 2 * rows);
        }
    };
    GcmOpener opener(state.key);
    std::vector<std::int64_t> ids;
    std::vector<std::string> folded;
    {
        RowQuery query(state.connection, "SELECT id, nonce, ciphertext FROM entries ORDER BY id");
        while (query.step()) {
            const StoredRow row = StoredRow::at(query);
            folded.push_back(normalize_text(decrypt_entry(row, opener, Fields::service).service));
            ids.push_back(row.id);
            tell(ids.size());
        }
    }
    const std::vector<std::uint32_t> order = listing_order(folded);
    // The names served only for the ordering, so their strings go before the second pass.
    folded = {};
    RowQuery query(state.connection, "SELECT id, nonce, ciphertext FROM entries WHERE id = ?");
    for (std::size_t i = 0; i < order.size(); ++i) {
        // SQLite refuses to bind a new value to a statement that has been stepped and not reset.
        sqlite3_reset(query.get());
        // The order holds positions in ids, not row ids: with ids {4, 9} and order {1, 0}, row 9
        // is handed first.
        query.bind(1, ids[order[i]]);
        // The read transaction holds every row found above.
        if (query.step()) {
            visit(decrypt_entry(StoredRow::at(query), opener));
        }
        tell(ids.size() + i + 1);
    }
    // Tells the end whatever the number of rows, since the last count is seldom a multiple of
    // 1024. An empty vault reports 0 of 0.
    if (progress) {
        progress(2 * rows, 2 * rows);
    }
}

std::int64_t Vault::add_entry(const Entry& entry) {
    return add_entries({entry}).front();
}

// Adds all the entries in one write and returns their ids in the order given. The open check comes
// first, so a closed vault fails even for an empty list.
std::vector<std::int64_t> Vault::add_entries(const std::vector<Entry>& entries) {
    require_open();
    std::vector<std::int64_t> ids;
    if (entries.empty()) {
        return ids;
    }
    // New rows only: any version of the vault found at the path takes them.
    Write write(*this, Write::Basis::any_version);
    std::vector<Sealed> sealed;
    sealed.reserve(entries.size());
    for (const Entry& entry : entries) {
        // All entries are sealed before the first insert, under the key the write holds.
        sealed.push_back(encrypt_entry_with_key(entry, write.key()));
    }
    step("sealed");
    const std::string now = local_timestamp();
    const std::string utc = utc_timestamp();
    {
        // This scope ends the insert statement and the sync store before the change is recorded
        // and committed.
        SyncStore sync(write.db(), write.key(), true);
        write.refresh_sync(sync, utc);
        SQLite::Statement insert(write.db(),
                                 "INSERT INTO entries (nonce, ciphertext, created_at, updated_at)"
                                 " VALUES (?, ?, ?, ?)");
        ids.reserve(entries.size());
        for (const auto& [nonce, ciphertext] : sealed) {
            insert.reset();
            bind_blob(insert, 1, nonce);
            bind_blob(insert, 2, ciphertext);
            insert.bind(3, now);
            insert.bind(4, now);
            insert.exec();
            // Read before the sync record is written: a later insert on this connection, even into
            // another table, would replace the value.
            ids.push_back(write.db().getLastInsertRowid());
            sync.write(ids.back(), nonce, new_entry_sync(utc));
        }
    }
    step("written");
    std::vector<WrittenRow> rows;
    rows.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Rows were inserted in the order they were sealed, so ids[i] belongs to sealed[i].
        rows.push_back(WrittenRow{ids[i], std::move(sealed[i])});
    }
    // Only the recorded rows are sorted by id; the list returned keeps the caller's order.
    std::sort(rows.begin(), rows.end(),
              [](const WrittenRow& a, const WrittenRow& b) { return a.id < b.id; });
    write.record(std::move(rows));
    write.commit();
    step("committed");
    return ids;
}

Vault::Adding::Adding(Vault& vault) : vault_(vault) {
    vault_.require_open();
}

// The statement goes before the change it belongs to.
Vault::Adding::~Adding() {
    insert_.reset();
    sync_.reset();
}

// The first batch that is not empty opens the write; later ones reuse it, its statement and its
// two timestamps, so all batches up to commit() are one change with one date.
void Vault::Adding::add(const std::vector<Entry>& entries) {
    if (entries.empty()) {
        return;
    }
    if (!write_) {
        write_ = std::make_unique<Write>(vault_);
        insert_ = std::make_unique<SQLite::Statement>(
            write_->db(),
            "INSERT INTO entries (nonce, ciphertext, created_at, updated_at) VALUES (?, ?, ?, ?)");
        now_ = local_timestamp();
        utc_ = utc_timestamp();
        sync_ = std::make_unique<SyncStore>(write_->db(), write_->key(), true);
        write_->refresh_sync(*sync_, utc_);
    }
    for (const Entry& entry : entries) {
        const auto [nonce, ciphertext] = encrypt_entry_with_key(entry, write_->key());
        insert_->reset();
        bind_blob(*insert_, 1, nonce);
        bind_blob(*insert_, 2, ciphertext);
        insert_->bind(3, now_);
        insert_->bind(4, now_);
        insert_->exec();
        sync_->write(write_->db().getLastInsertRowid(), nonce, new_entry_sync(utc_));
        ++added_;
    }
}

// Returns 0 when no write is open, as when nothing was added or after an earlier commit. The
// statement and the sync store use the write's connection, so they go before it commits.
std::size_t Vault::Adding::commit() {
    if (!write_) {
        return 0;
    }
    insert_.reset();
    sync_.reset();
    vault_.step("written");
    write_->commit();
    vault_.step("committed");
    write_.reset();
    return added_;
}

void Vault::update_entry(const Entry& entry) {
    // No version is given, so the row is replaced whatever it holds by now.
    update_row(entry, nullptr);
}

void Vault::update_entry_read_as(const Entry& entry, const RowNonce& nonce) {
    // Without a stored hash only the nonce is compared. That is enough to notice a row sealed
    // again here, since each sealing draws a new nonce.
    const RowVersion version{nonce, std::nullopt};
    update_row(entry, &version);
}

void Vault::update_entry_read_as(const Entry& entry, const RowVersion& version) {
    update_row(entry, &version);
}

namespace {

// Throws EntryChangedError unless the row `id` still holds `version`.
void require_row_version(SQLite::Database& db, std::int64_t id, const Vault::RowVersion& version) {
    RowQuery stored(db, "SELECT id, nonce, ciphertext FROM entries WHERE id = ?");
    stored.bind(1, id);
    if (!stored.step()) {
        // The flag separates the two failures: true when the row is gone, false when it holds
        // something else.
        throw EntryChangedError(ENTRY_REMOVED_ELSEWHERE, true);
    }
    sqlite3_stmt* const row = stored.get();
    // The types are read before the values, because SQLite leaves a column's type undefined once
    // its value has been converted. The pointers below last only until the statement moves on, so
    // everything is compared before that.
    const int nonce_type = sqlite3_column_type(row, 1);
    const int ciphertext_type = sqlite3_column_type(row, 2);
    const auto* nonce = static_cast<const unsigned char*>(sqlite3_column_blob(row, 1));
    const auto nonce_size = static_cast<std::size_t>(sqlite3_column_bytes(row, 1));
    const auto* ciphertext = static_cast<const unsigned char*>(sqlite3_column_blob(row, 2));
    const auto ciphertext_size = static_cast<std::size_t>(sqlite3_column_bytes(row, 2));
    // The sizes are compared first, so memcmp never reads past the shorter nonce.
    const bool same_nonce = nonce_type == SQLITE_BLOB && nonce_size == version.nonce.size() &&
                            std::memcmp(nonce, version.nonce.data(), nonce_size) == 0;
    // The hash also covers the ciphertext and both column types, so it catches a change that left
    // the nonce alone.
    const bool same_bytes =
        !version.stored_hash || row_hash(nonce_type, {nonce, nonce_size}, ciphertext_type,
                                         {ciphertext, ciphertext_size}) == *version.stored_hash;
    if (!same_nonce || !same_bytes) {
        throw EntryChangedError(ENTRY_CHANGED_ELSEWHERE, false);
    }
}

}  // namespace

// Common path of every update. The version check runs on the write's own connection, before
// anything is changed, and a failure throws before the commit.
void Vault::update_row(const Entry& entry, const RowVersion* read_as, bool keep_replaced) {
    if (!entry.id) {
        throw std::invalid_argument(ENTRY_WITHOUT_ID);
    }
    require_open();
    Write write(*this);
    if (read_as != nullptr) {
        require_row_version(write.db(), *entry.id, *read_as);
    }
    const std::string utc = utc_timestamp();
    SyncStore sync(write.db(), write.key());
    write.refresh_sync(sync, utc);
    // A damaged row still counts as found, with no entry inside, so an update can replace it; only
    // a missing row is an error.
    const auto before = read_row(write.db(), write.key(), *entry.id);
    if (!before) {
        throw EntryNotFoundError(*entry.id);
    }
    // Read before the row is sealed again: the record is bound to the row's former nonce.
    const EntrySync was = sync.read(*entry.id, before->created_at);
    Sealed sealed_entry = encrypt_entry_with_key(entry, write.key());
    const auto& [nonce, sealed] = sealed_entry;
    step("sealed");
    {
        SQLite::Statement update(write.db(),
                                 "UPDATE entries SET nonce = ?, ciphertext = ?, updated_at = ?"
                                 " WHERE id = ?");
        bind_blob(update, 1, nonce);
        bind_blob(update, 2, sealed);
        update.bind(3, local_timestamp());
        update.bind(4, *entry.id);
        if (update.exec() != 1) {
            throw EntryNotFoundError(*entry.id);
        }
    }
    // The record is written again under the new nonce, since one bound to the former nonce would
    // no longer match the row.
    sync.write(*entry.id, nonce, edited_sync(was, before->entry, entry, utc, keep_replaced));
    step("written");
    write.record({WrittenRow{*entry.id, std::move(sealed_entry)}});
    write.commit();
    step("committed");
}

// Frees the pages SQLite cached for this connection. The vault stays open, and the next read takes
// them from the file again.
void Vault::forget_read_pages() {
    const OpenState state = require_open();
    // Outside a transaction no page is in use: all of them go.
    sqlite3_db_release_memory(state.connection.getHandle());
}

void Vault::delete_entry(std::int64_t entry_id) {
    delete_row(entry_id, nullptr);
}

void Vault::delete_entry_read_as(std::int64_t entry_id, const RowVersion& version) {
    delete_row(entry_id, &version);
}

void Vault::delete_row(std::int64_t entry_id, const RowVersion* read_as) {
    require_open();
    Write write(*this);
    if (read_as != nullptr) {
        require_row_version(write.db(), entry_id, *read_as);
    }
    const std::string utc = utc_timestamp();
    SyncStore sync(write.db(), write.key());
    write.refresh_sync(sync, utc);
    // The uid is read before the record holding it is removed, and is kept as a dated deletion. A
    // missing row skips this and fails below, where the DELETE changes no row.
    if (const auto row = read_row(write.db(), write.key(), entry_id)) {
        sync.add_deletions({{sync.read(entry_id, row->created_at).uid, utc}});
        sync.remove(entry_id);
    }
    {
        SQLite::Statement erase(write.db(), "DELETE FROM entries WHERE id = ?");
        erase.bind(1, entry_id);
        if (erase.exec() != 1) {
            throw EntryNotFoundError(entry_id);
        }
    }
    step("written");
    // No sealed content in the record marks the row as deleted.
    write.record({WrittenRow{entry_id, std::nullopt}});
    write.commit();
    step("committed");
}

}  // namespace quivane
