/*
 * Keeps a sealed record beside the entries' rows, with identity, field stamps and history, and
 * sealed deletion and key times in meta. SyncStore maintains them: refresh() brings the records in
 * line with rows changed or deleted without it, write() ties a record to its row's nonce, and
 * reseal() moves the state to a new key. read_sync_state() gathers everything without writing.
 * Where a row's record does not open, an identity derived from its id and creation time stands in.
 * No transaction is opened here, so callers whose steps must hold together need their own.
 */
#include "sync_state.hpp"

#include <sodium.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>

#include "cipher.hpp"
#include "sqlite_util.hpp"
#include "sync_rows.hpp"
#include "vault.hpp"

namespace quivane {
namespace {

using nlohmann::json;

// Each kind of sealed value has its own associated data, so a deletion list put under the key
// time's name does not open. Changing one of these texts makes the values already stored under it
// unreadable.
constexpr std::string_view ENTRY_SYNC_AAD = "quivane/sync-entry/v1";
constexpr std::string_view DELETIONS_AAD = "quivane/sync-deleted/v1";
constexpr std::string_view KEY_AAD = "quivane/sync-key/v1";
constexpr const char* DELETIONS_KEY = "sync_deleted";
constexpr const char* KEY_TIME_KEY = "sync_key";

Bytes blob_of(const SQLite::Column& column) {
    // Any other storage class gives no bytes, which the length checks of open_record() and
    // open_text() then turn into an unknown state instead of an error.
    if (column.getType() != SQLITE_BLOB) {
        return {};
    }
    const auto* data = static_cast<const unsigned char*>(column.getBlob());
    return Bytes(data, data + column.getBytes());
}

// `first` then `second`, in one buffer made to size (growing one trips a false bounds warning).
Bytes concat(std::span<const unsigned char> first, std::span<const unsigned char> second) {
    Bytes out(first.size() + second.size());
    if (!first.empty()) {
        std::memcpy(out.data(), first.data(), first.size());
    }
    if (!second.empty()) {
        std::memcpy(out.data() + first.size(), second.data(), second.size());
    }
    return out;
}

// The record's associated data names its kind and, for an entry, the row's nonce: a record
// moved to another row does not open.
Bytes entry_aad(std::span<const unsigned char> row_nonce) {
    return concat(as_bytes(ENTRY_SYNC_AAD), row_nonce);
}

// nonce || sealed text.
Bytes seal_text(const Key& key, const std::string& text, std::span<const unsigned char> aad) {
    // A fresh nonce for each sealing, as GCM must not use one twice under a key. It goes in front
    // so that open_text() can split it off again.
    const Bytes nonce = random_bytes(NONCE_BYTES);
    return concat(nonce, aes_gcm_seal(key, nonce, as_bytes(text), aad));
}

std::optional<std::string> open_text(const Key& key, const Bytes& value,
                                     std::span<const unsigned char> aad) {
    // Shorter than a nonce and a tag cannot be a sealed value, and first() and subspan() below
    // need at least the nonce's length.
    if (value.size() < NONCE_BYTES + TAG_BYTES) {
        return std::nullopt;
    }
    try {
        const std::span<const unsigned char> all(value);
        Bytes plain = aes_gcm_open(key, all.first(NONCE_BYTES), all.subspan(NONCE_BYTES), aad);
        std::string text(plain.begin(), plain.end());
        sodium_memzero(plain.data(), plain.size());
        return text;
    } catch (const std::exception&) {
        return std::nullopt;  // another key, or damage: the state is then unknown
    }
}

// Compact: the distinct stamps once, each field's two as indexes into them (a new entry's twelve
// are one stamp), the history's payloads as the format writes them.
json entry_sync_json(const EntrySync& sync) {
    // A new entry with stamp A gives stamps [A] and twelve zeros. When its second field is then
    // changed at B from base A, the stamps are [A, B] and the indexes begin 0, 0, 1, 0.
    // entry_sync_from() relies on this order of time, then base.
    std::vector<std::string> stamps;
    json fields = json::array();
    const auto index_of = [&](const std::string& stamp) {
        const auto found = std::find(stamps.begin(), stamps.end(), stamp);
        if (found != stamps.end()) {
            return static_cast<std::size_t>(found - stamps.begin());
        }
        stamps.push_back(stamp);
        return stamps.size() - 1;
    };
    for (const FieldStamp& stamp : sync.fields) {
        fields.push_back(index_of(stamp.at));
        fields.push_back(index_of(stamp.base));
    }
    json history = json::array();
    for (const EntryVersion& version : sync.history) {
        history.push_back(json::array({version.at, entry_payload(version.entry)}));
    }
    return {
        {"u", sync.uid}, {"d", sync.derived ? 1 : 0}, {"s", stamps}, {"f", fields}, {"h", history}};
}

std::optional<EntrySync> entry_sync_from(const std::string& text) {
    try {
        const json object = json::parse(text);
        EntrySync sync;
        sync.uid = object.at("u").get<std::string>();
        sync.derived = object.at("d").get<int>() != 0;
        const auto stamps = object.at("s").get<std::vector<std::string>>();
        const auto fields = object.at("f").get<std::vector<std::size_t>>();
        // Two indexes per field, and a uid of 16 bytes in hexadecimal. An index beyond the stamps
        // makes at() throw, which also ends in no record.
        if (fields.size() != 2 * sync.fields.size() || sync.uid.size() != 32) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < sync.fields.size(); ++i) {
            sync.fields[i] = {stamps.at(fields[2 * i]), stamps.at(fields[2 * i + 1])};
        }
        for (const json& version : object.at("h")) {
            sync.history.push_back({version.at(0).get<std::string>(),
                                    parse_entry_payload(version.at(1).get<std::string>())});
        }
        return sync;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

EntrySync derived_sync(std::int64_t id, const std::string& created_at) {
    EntrySync sync;
    sync.uid = derived_uid(id, created_at);
    // The stamps stay empty: nothing tells when such a row's fields were changed, and the merge
    // must not take them for known times.
    sync.derived = true;
    return sync;
}

// The state a row's record gives, when it opens: a record left by a change before the row was
// sealed again elsewhere keeps its identity and history, but its times no longer tell.
std::optional<EntrySync> open_record(const Key& key, const Bytes& row_nonce, const Bytes& nonce,
                                     const Bytes& sealed, bool current) {
    // The nonce is joined to the sealed bytes and split off again at a fixed length, so one of
    // another length would shift the split.
    if (nonce.size() != NONCE_BYTES) {
        return std::nullopt;
    }
    const Bytes value = concat(nonce, sealed);
    const auto text = open_text(key, value, entry_aad(row_nonce));
    if (!text) {
        return std::nullopt;
    }
    auto sync = entry_sync_from(*text);
    if (sync && !current) {
        // An empty stamp matches no base in merge_pair(), so a field that differs is settled there
        // as a conflict.
        sync->fields = {};
    }
    return sync;
}

std::optional<Bytes> meta_value(SQLite::Database& db, const char* name) {
    // The cast finds the key whether it was stored as text or as a blob. A value that is not a
    // blob comes back present but empty.
    SQLite::Statement query(db, "SELECT value FROM meta WHERE CAST(key AS TEXT) = ?");
    query.bind(1, name);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return blob_of(query.getColumn(0));
}

void set_meta(SQLite::Database& db, const char* name, const Bytes& value) {
    // Deleting through the cast also removes a key stored as a blob, which a plain replacement by
    // text key would leave beside the new row.
    SQLite::Statement erase(db, "DELETE FROM meta WHERE CAST(key AS TEXT) = ?");
    erase.bind(1, name);
    erase.exec();
    SQLite::Statement insert(db, "INSERT INTO meta (key, value) VALUES (?, ?)");
    insert.bind(1, name);
    insert.bind(2, value.data(), static_cast<int>(value.size()));
    insert.exec();
}

std::string salt_text(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT CAST(value AS TEXT) FROM meta WHERE CAST(key AS TEXT) = ?");
    query.bind(1, "salt");
    return query.executeStep() ? query.getColumn(0).getString() : std::string();
}

bool has_table(SQLite::Database& db) {
    SQLite::Statement query(
        db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'entry_sync'");
    return query.executeStep();
}

// A list that is missing or does not open reads as empty, so the next add_deletions() starts a new
// one under the current key.
std::vector<Deletion> read_deletions(SQLite::Database& db, const Key& key) {
    std::vector<Deletion> out;
    const auto value = meta_value(db, DELETIONS_KEY);
    if (!value) {
        return out;
    }
    const auto text = open_text(key, *value, as_bytes(DELETIONS_AAD));
    if (!text) {
        return out;
    }
    try {
        for (const json& item : json::parse(*text)) {
            out.push_back({item.at(0).get<std::string>(), item.at(1).get<std::string>()});
        }
    } catch (const std::exception&) {
        // A list broken halfway is dropped whole, not returned in part.
        out.clear();
    }
    return out;
}

void write_deletions(SQLite::Database& db, const Key& key, const std::vector<Deletion>& all) {
    json list = json::array();
    for (const Deletion& deletion : all) {
        list.push_back(json::array({deletion.uid, deletion.at}));
    }
    set_meta(db, DELETIONS_KEY, seal_text(key, list.dump(), as_bytes(DELETIONS_AAD)));
}

// When the key was set, as the record under it says, for the salt it was set with: a record
// that does not open, or names another salt, was left before an older program changed the key.
std::string read_key_time(SQLite::Database& db, const Key& key, const std::string& salt) {
    const auto value = meta_value(db, KEY_TIME_KEY);
    if (!value) {
        return {};
    }
    const auto text = open_text(key, *value, as_bytes(KEY_AAD));
    if (!text) {
        return {};
    }
    try {
        const json object = json::parse(*text);
        return object.at("salt").get<std::string>() == salt ? object.at("set_at").get<std::string>()
                                                            : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::string utc_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &now);
#else
    gmtime_r(&now, &tm);
#endif
    // The text takes 20 characters and its terminator. With fixed widths, comparing two such texts
    // compares their times.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// The random suffix keeps changes made in the same second on two copies apart, since the merge
// takes equal stamps for the same change. The time comes first, so stamps still order by it.
std::string stamp_of(const std::string& now) {
    return now + "#" + hex_text(random_bytes(4));
}

std::string random_uid() {
    return hex_text(random_bytes(16));
}

// Two copies of a file derive the same uid for a row without having exchanged anything. Any change
// to the source text or the digest's length would give existing rows new identities, and
// entry_sync_from() expects the 32 digits that 16 bytes make.
std::string derived_uid(std::int64_t id, const std::string& created_at) {
    ensure_sodium();
    const std::string source = "quivane/derived-uid/" + std::to_string(id) + "/" + created_at;
    std::array<unsigned char, 16> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(source.data()), source.size(),
                       nullptr, 0);
    return hex_text(digest);
}

EntrySync new_entry_sync(const std::string& now) {
    EntrySync sync;
    sync.uid = random_uid();
    const std::string stamp = stamp_of(now);
    // Time and base are equal: the fields have not changed since the value they started from.
    sync.fields.fill(FieldStamp{stamp, stamp});
    return sync;
}

std::string last_change(const EntrySync& sync) {
    std::string last;
    for (const FieldStamp& stamp : sync.fields) {
        // The suffix is cut so that the result compares with a deletion's plain time. Left on,
        // "T#1f" would be greater than "T", and a change in the second of the deletion would count
        // as later. A stamp without a suffix is used whole.
        last = std::max(last, stamp.at.substr(0, stamp.at.find('#')));
    }
    return last;
}

void push_version(EntrySync& sync, EntryVersion version) {
    // A version is known by its contents: with an id, the same values from the two copies would
    // look different.
    version.entry.id.reset();
    const bool known = std::any_of(sync.history.begin(), sync.history.end(),
                                   [&](const EntryVersion& v) { return v.entry == version.entry; });
    if (known) {
        return;
    }
    // Placed in front before a stable sort, a version comes ahead of older ones with the same
    // date. Newest first, the cut below then drops the oldest.
    sync.history.insert(sync.history.begin(), std::move(version));
    std::stable_sort(sync.history.begin(), sync.history.end(),
                     [](const EntryVersion& a, const EntryVersion& b) { return a.at > b.at; });
    if (sync.history.size() > HISTORY_LIMIT) {
        sync.history.resize(HISTORY_LIMIT);
    }
}

// The store holds its own copy of the key, which reseal() replaces and the destructor wipes. With
// `batch`, the prepared insert is kept from one write() to the next.
SyncStore::SyncStore(SQLite::Database& db, const Key& key, bool batch)
    : db_(db), key_(key), batch_(batch) {}

SyncStore::~SyncStore() {
    insert_.reset();
    sodium_memzero(key_.data(), key_.size());
}

namespace {

// A nonce column as the row holds it: its storage class and bytes, so that two compare as
// SQLite's IS does.
struct NonceColumn {
    int type = SQLITE_NULL;
    std::span<const unsigned char> bytes;

    static NonceColumn at(RowQuery& query, int column) {
        sqlite3_stmt* const row = query.get();
        // The type before the contents, which asking for them may convert.
        const int type = sqlite3_column_type(row, column);
        const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(row, column));
        return {type, {data, static_cast<std::size_t>(sqlite3_column_bytes(row, column))}};
    }
    bool operator==(const NonceColumn& other) const {
        // NULL and an empty blob both have no bytes; the type tells them apart.
        return type == other.type && std::ranges::equal(bytes, other.bytes);
    }
};

// The ids of the rows whose record is missing or names another sealing of the row, and of the
// records whose row is gone: both tables walked once in id order, a lookup for neither.
struct StaleRows {
    std::vector<std::int64_t> rows;
    std::vector<std::int64_t> orphans;
    std::uint64_t digest = 0;  // of every row, sync_rows.hpp
};

// Both queries must ascend by id for this walk. With rows 1, 2, 4 and records 2, 3, 4 whose nonces
// fit, row 1 is listed as stale, 2 matches, record 3 is passed on the way to row 4 and becomes an
// orphan, and 4 matches.
StaleRows find_stale(SQLite::Database& db) {
    StaleRows stale;
    RowQuery rows(db, "SELECT id, nonce FROM entries ORDER BY id");
    RowQuery records(db, "SELECT id, row_nonce FROM entry_sync ORDER BY id");
    const auto record_id = [&records] { return sqlite3_column_int64(records.get(), 0); };
    bool record = records.step();
    while (rows.step()) {
        const std::int64_t id = sqlite3_column_int64(rows.get(), 0);
        const NonceColumn nonce = NonceColumn::at(rows, 1);
        // Unsigned addition wraps on overflow and does not depend on order, so a row's term can
        // later be added or subtracted alone.
        stale.digest += row_term(id, nonce.type, nonce.bytes);
        for (; record && record_id() < id; record = records.step()) {
            stale.orphans.push_back(record_id());
        }
        const bool has_record = record && record_id() == id;
        if (!has_record || NonceColumn::at(records, 1) != nonce) {
            stale.rows.push_back(id);
        }
        // A record with a higher id stays current, as it may belong to a later row.
        if (has_record) {
            record = records.step();
        }
    }
    for (; record; record = records.step()) {
        stale.orphans.push_back(record_id());
    }
    return stale;
}

}  // namespace

// Rows are repaired first, then orphans become deletion records dated `now`. The entries table
// itself is not touched, so the sum found on the walk still holds on return. A table just created
// is empty, which makes all rows stale and gives them derived records.
std::uint64_t SyncStore::refresh(const std::string& now) {
    if (!has_table(db_)) {
        db_.exec(
            "CREATE TABLE entry_sync (id INTEGER PRIMARY KEY, row_nonce BLOB NOT NULL,"
            " nonce BLOB NOT NULL, ciphertext BLOB NOT NULL)");
    }
    const StaleRows stale = find_stale(db_);
    if (!stale.rows.empty()) {
        struct Stale {
            std::int64_t id;
            std::string created_at;
            std::optional<EntrySync> kept;
        };
        // Collected before anything is written, because write() replaces rows of the very table
        // this query reads.
        std::vector<Stale> found;
        found.reserve(stale.rows.size());
        {
            SQLite::Statement query(db_,
                                    "SELECT e.created_at, s.row_nonce, s.nonce, s.ciphertext"
                                    " FROM entries e LEFT JOIN entry_sync s ON s.id = e.id"
                                    " WHERE e.id = ?");
            for (const std::int64_t id : stale.rows) {
                query.reset();
                query.bind(1, id);
                if (!query.executeStep()) {
                    continue;
                }
                Stale row{id, query.getColumn(0).getString(), std::nullopt};
                if (!query.getColumn(1).isNull()) {
                    row.kept =
                        open_record(key_, blob_of(query.getColumn(1)), blob_of(query.getColumn(2)),
                                    blob_of(query.getColumn(3)), false);
                }
                found.push_back(std::move(row));
            }
        }
        for (Stale& row : found) {
            // write() seals against the row's present nonce, so the next refresh() finds the
            // record in order.
            write(row.id, row.kept ? *row.kept : derived_sync(row.id, row.created_at));
        }
    }
    std::vector<Deletion> gone;
    {
        SQLite::Statement query(db_,
                                "SELECT row_nonce, nonce, ciphertext FROM entry_sync WHERE id = ?");
        for (const std::int64_t id : stale.orphans) {
            query.reset();
            query.bind(1, id);
            if (!query.executeStep()) {
                continue;
            }
            // The uid is inside the sealed record, so it has to be read before remove() below. A
            // record that does not open is removed without leaving a deletion record, as its uid
            // is unknown.
            const auto sync =
                open_record(key_, blob_of(query.getColumn(0)), blob_of(query.getColumn(1)),
                            blob_of(query.getColumn(2)), true);
            if (sync) {
                gone.push_back({sync->uid, now});
            }
        }
    }
    for (const std::int64_t id : stale.orphans) {
        remove(id);
    }
    if (!gone.empty()) {
        add_deletions(gone);
    }
    return stale.digest;
}

// Writes nothing: a missing or unreadable record gives the derived state, and one left from
// another sealing of the row comes back without its times.
EntrySync SyncStore::read(std::int64_t id, const std::string& created_at) {
    if (!has_table(db_)) {
        return derived_sync(id, created_at);
    }
    SQLite::Statement query(db_,
                            "SELECT s.row_nonce, s.nonce, s.ciphertext, e.nonce IS s.row_nonce"
                            " FROM entry_sync s JOIN entries e ON e.id = s.id WHERE s.id = ?");
    query.bind(1, id);
    if (query.executeStep()) {
        auto sync = open_record(key_, blob_of(query.getColumn(0)), blob_of(query.getColumn(1)),
                                blob_of(query.getColumn(2)), query.getColumn(3).getInt() != 0);
        if (sync) {
            return *sync;
        }
    }
    return derived_sync(id, created_at);
}

// Takes the nonce the row has now, so a row being sealed again must be stored before its record.
// Without a row this throws.
void SyncStore::write(std::int64_t id, const EntrySync& sync) {
    SQLite::Statement row(db_, "SELECT nonce FROM entries WHERE id = ?");
    row.bind(1, id);
    if (!row.executeStep()) {
        throw EntryNotFoundError(id);
    }
    write(id, blob_of(row.getColumn(0)), sync);
}

// `row_nonce` must be the nonce stored in the row: with another one, refresh() would treat the
// record as stale and clear its times.
void SyncStore::write(std::int64_t id, std::span<const unsigned char> row_nonce,
                      const EntrySync& sync) {
    std::string text = entry_sync_json(sync).dump();
    const Bytes value = seal_text(key_, text, entry_aad(row_nonce));
    sodium_memzero(text.data(), text.size());
    const std::span<const unsigned char> all(value);
    if (!insert_) {
        insert_ = std::make_unique<SQLite::Statement>(
            db_,
            "INSERT OR REPLACE INTO entry_sync (id, row_nonce, nonce, ciphertext)"
            " VALUES (?, ?, ?, ?)");
    }
    SQLite::Statement& insert = *insert_;
    // In a batch the statement has already run and must be reset before new values can be bound.
    insert.reset();
    // Its destructor also runs when a bind or the insert throws, so outside a batch the statement
    // is closed on every way out.
    struct Finish {
        SyncStore& store;
        ~Finish() {
            if (!store.batch_) {
                store.insert_.reset();
            }
        }
    } finish{*this};
    insert.bind(1, id);
    insert.bind(2, row_nonce.data(), static_cast<int>(row_nonce.size()));
    // The sealed value is stored in two columns, the nonce and then the ciphertext with its tag;
    // open_record() joins them again.
    insert.bind(3, all.data(), static_cast<int>(NONCE_BYTES));
    insert.bind(4, all.data() + NONCE_BYTES, static_cast<int>(all.size() - NONCE_BYTES));
    insert.exec();
}

void SyncStore::remove(std::int64_t id) {
    SQLite::Statement erase(db_, "DELETE FROM entry_sync WHERE id = ?");
    erase.bind(1, id);
    erase.exec();
}

std::vector<Deletion> SyncStore::deletions() {
    return read_deletions(db_, key_);
}

void SyncStore::add_deletions(const std::vector<Deletion>& added) {
    std::vector<Deletion> all = read_deletions(db_, key_);
    for (const Deletion& deletion : added) {
        // One record per uid is kept, with the later time, so adding the same deletion twice
        // changes nothing.
        const auto same = std::find_if(all.begin(), all.end(),
                                       [&](const Deletion& d) { return d.uid == deletion.uid; });
        if (same == all.end()) {
            all.push_back(deletion);
        } else {
            same->at = std::max(same->at, deletion.at);
        }
    }
    write_deletions(db_, key_, all);
}

// Names the salt in meta at this moment and seals under the store's current key, so after a
// password change both must be the new ones. Otherwise read_key_time() gives no time.
void SyncStore::set_key_time(const std::string& at) {
    const json record = {{"set_at", at}, {"salt", salt_text(db_)}};
    set_meta(db_, KEY_TIME_KEY, seal_text(key_, record.dump(), as_bytes(KEY_AAD)));
}

// The rows must already be stored with their new nonces, since write() looks them up, and a record
// whose row is gone makes it throw. The key time is not carried over: it stays sealed under the
// old key until set_key_time() writes it again.
void SyncStore::reseal(const Key& new_key) {
    // Read under the old key with the rows' former nonces, which the records name.
    std::vector<std::pair<std::int64_t, EntrySync>> records;
    {
        SQLite::Statement query(db_, "SELECT id, row_nonce, nonce, ciphertext FROM entry_sync");
        while (query.executeStep()) {
            const auto sync =
                open_record(key_, blob_of(query.getColumn(1)), blob_of(query.getColumn(2)),
                            blob_of(query.getColumn(3)), true);
            // A record that does not open is not carried over; its row gets a derived one at the
            // next refresh().
            if (sync) {
                records.emplace_back(query.getColumn(0).getInt64(), *sync);
            }
        }
    }
    // Read while key_ is still the old key; after the replacement below, the list would no longer
    // open and would count as empty.
    const std::vector<Deletion> deleted = read_deletions(db_, key_);
    sodium_memzero(key_.data(), key_.size());
    key_ = new_key;
    db_.exec("DELETE FROM entry_sync");
    for (const auto& [id, sync] : records) {
        write(id, sync);
    }
    write_deletions(db_, key_, deleted);
}

// Changes nothing in the file, so stale records are not repaired here but returned without their
// times. With no entry_sync table, the deletions and the key time stay empty.
SyncState read_sync_state(SQLite::Database& db, const Key& key) {
    SyncState state;
    state.present = has_table(db);
    state.key_salt = salt_text(db);
    std::map<std::int64_t, std::string> created;
    {
        SQLite::Statement rows(db, "SELECT id, created_at FROM entries");
        while (rows.executeStep()) {
            created.emplace(rows.getColumn(0).getInt64(), rows.getColumn(1).getString());
        }
    }
    if (state.present) {
        SQLite::Statement query(db,
                                "SELECT s.id, s.row_nonce, s.nonce, s.ciphertext,"
                                " e.nonce IS s.row_nonce FROM entry_sync s"
                                " JOIN entries e ON e.id = s.id");
        while (query.executeStep()) {
            auto sync = open_record(key, blob_of(query.getColumn(1)), blob_of(query.getColumn(2)),
                                    blob_of(query.getColumn(3)), query.getColumn(4).getInt() != 0);
            if (sync) {
                state.entries.emplace(query.getColumn(0).getInt64(), std::move(*sync));
            }
        }
        state.deletions = read_deletions(db, key);
        state.key_set_at = read_key_time(db, key, state.key_salt);
    }
    // Fills the gaps, so that the state has an entry for each row read, as the merge expects: rows
    // whose record is missing or did not open get the derived one.
    for (const auto& [id, created_at] : created) {
        if (!state.entries.contains(id)) {
            state.entries.emplace(id, derived_sync(id, created_at));
        }
    }
    return state;
}

}  // namespace quivane
