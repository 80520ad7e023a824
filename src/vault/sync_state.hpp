#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "entry.hpp"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace quivane {

// What merging two copies of a vault needs beside the entries themselves, kept in the file
// where a reader of the entries alone never looks (docs/sync-state.md): the table
// `entry_sync`, one sealed record per entry row, and two sealed `meta` rows. Times are UTC,
// YYYY-MM-DDTHH:MM:SSZ, which orders as text; an empty time is an unknown one, older than any.

inline constexpr std::size_t HISTORY_LIMIT = 10;

// When a field got its value, and the stamp of the value this copy last shared with another
// (the one it had before the edits made here since): a field whose stamp in one copy is the
// other copy's `base` was changed in that other copy alone. A stamp is the UTC time followed
// by '#' and a random tag (stamp_of), so that two values set in one second are told apart.
struct FieldStamp {
    std::string at;
    std::string base;

    bool operator==(const FieldStamp&) const = default;
};

// An earlier version of an entry, kept when a merge replaced it or chose against it; `at` is
// when it was set aside.
struct EntryVersion {
    std::string at;
    Entry entry;  // without id

    bool operator==(const EntryVersion&) const = default;
};

struct EntrySync {
    std::string uid;  // 32 lower-case hexadecimal digits
    // The identity was derived from the row's id and created_at (a row an older program wrote):
    // two copies can hold different entries under it.
    bool derived = false;
    std::array<FieldStamp, 6> fields;   // in payload order
    std::vector<EntryVersion> history;  // newest first, at most HISTORY_LIMIT

    bool operator==(const EntrySync&) const = default;
};

struct Deletion {
    std::string uid;
    std::string at;

    bool operator==(const Deletion&) const = default;
};

// A copy's whole sync state, as a merge plans on it.
struct SyncState {
    // The file has the table: written by this program. Without it every entry has a derived
    // identity and unknown times, and the copy has no deletion records.
    bool present = false;
    std::map<std::int64_t, EntrySync> entries;  // by row id, one for every row
    std::vector<Deletion> deletions;
    // When the master password was last set, unknown when empty; and the salt it was set with,
    // as the file stores it: two copies with the same salt are under one key.
    std::string key_set_at;
    std::string key_salt;

    bool operator==(const SyncState&) const = default;
};

std::string utc_timestamp();
// A field's stamp for a value set at `now` (a UTC time).
std::string stamp_of(const std::string& now);
std::string random_uid();
std::string derived_uid(std::int64_t id, const std::string& created_at);
// A new entry's state: a new identity, every field set `now`.
EntrySync new_entry_sync(const std::string& now);
// The latest time any field of the entry was set (the time of its stamps, without tag).
std::string last_change(const EntrySync& sync);
// Puts `version` first in the history unless its fields are already there, and keeps the
// newest HISTORY_LIMIT.
void push_version(EntrySync& sync, EntryVersion version);

// The store inside one change of ours (`db` is the change's working copy, `key` the vault's).
class SyncStore {
  public:
    // With `batch`, the statement that writes records is kept from one write to the next: the
    // store must then end before the change commits, which closes `db`.
    SyncStore(SQLite::Database& db, const Key& key, bool batch = false);
    ~SyncStore();
    SyncStore(const SyncStore&) = delete;
    SyncStore& operator=(const SyncStore&) = delete;

    // Brings the state up to date with rows written by a program that keeps none: a row
    // without a record gets one (derived identity, unknown times), a record whose row was
    // sealed again elsewhere keeps its identity and history with unknown times, and a record
    // whose row is gone becomes a deletion record at `now`. Every change of ours begins with it.
    // Gives the sum of the rows found (sync_rows.hpp).
    std::uint64_t refresh(const std::string& now);

    // The state of row `id`; a derived one when it has no record that opens.
    EntrySync read(std::int64_t id, const std::string& created_at);
    // Seals `sync` for row `id` as that row is now stored (its nonce binds the record to it).
    void write(std::int64_t id, const EntrySync& sync);
    // As write, for a row just sealed with `row_nonce`.
    void write(std::int64_t id, std::span<const unsigned char> row_nonce, const EntrySync& sync);
    void remove(std::int64_t id);

    std::vector<Deletion> deletions();
    void add_deletions(const std::vector<Deletion>& added);
    void set_key_time(const std::string& at);

    // Seals every record again under `new_key`, once the entries are sealed under it; from then
    // on the store uses it.
    void reseal(const Key& new_key);

  private:
    SQLite::Database& db_;
    Key key_;
    bool batch_;
    std::unique_ptr<SQLite::Statement> insert_;
};

// The whole state of a file, read with its key (`db` in one read transaction).
SyncState read_sync_state(SQLite::Database& db, const Key& key);

}  // namespace quivane
