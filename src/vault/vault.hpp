#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup_folder.hpp"
#include "bytes.hpp"
#include "constants.hpp"
#include "entry.hpp"
#include "errors.hpp"
#include "files/identity.hpp"
#include "listing.hpp"
#include "stored_entry.hpp"
#include "sync_state.hpp"
#include "vault_file.hpp"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace quivane {

class GcmOpener;
class RowQuery;
class SyncStore;
struct MergePlan;
struct SyncMergePlan;

// The one encrypted vault file, and the time during which it is open.
//
// Errors: WrongPasswordError and VaultCorruptedError as documented per operation;
// VaultExistsError from create; std::invalid_argument for an empty master password or an
// entry without id; std::logic_error(VAULT_NOT_OPEN) when an operation needs the open vault;
// EntryNotFoundError from update_entry and delete_entry; VaultBusyError from open when another
// program holds the file locked (and from every write that waited too long for it);
// VaultChangedError from every write and listing once another program has changed the master
// password; VaultReplacedError from a write once the file at the path is not the one opened;
// VaultPathError when something other than a regular file bears the vault's name;
// MergeOutdatedError (merge.hpp) from apply_merge when the rows changed since they were read. Other
// failures (file system, database) pass out as std::exception subclasses of their own.
//
// The file at the path is never written in place. Every change takes the database's write lock
// on it, checks that the path still names it and that its key material is the one opened, then
// makes a private copy beside it, writes the change into the copy and swaps the copy with the
// file at the path, once the path is checked to still name the original; the original becomes
// the change's backup, and a file another program renamed there meanwhile a conflict copy. A sync
// tool that replaces the file at any instant thus never meets a journal of ours, and a change is
// reported done only once it is in the file at the path (docs/sync-safe-writes.md).
class Vault {
  public:
    explicit Vault(std::filesystem::path path, int backup_limit = BACKUP_LIMIT);
    ~Vault();
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    const std::filesystem::path& path() const { return file_.path(); }
    int backup_limit() const { return file_.backup_limit(); }
    bool exists() const;
    // exists(), waiting out a sync tool's instant between its removal of the vault and its
    // rename of another version in: for a command that is about to open it.
    bool exists_after_gap() const;
    bool is_open() const;

    static Key derive_key(std::string_view password, std::span<const unsigned char> salt);

    // The sentence of VaultPathError when something other than a regular file (a folder, a
    // FIFO, a device, a dangling link) bears the vault's name; absent otherwise.
    std::optional<std::string> path_problem() const;

    void create(std::string_view password);
    void open(std::string_view password);
    void close() noexcept;

    // Hears (rows read, rows in all) as a long reading goes.
    using CheckProgress = std::function<void(std::size_t, std::size_t)>;

    std::vector<Entry> list_entries(const CheckProgress& progress = {});
    // Hands every entry to `visit` in the order list_entries gives, one at a time, within one
    // reading of the file: each is decrypted when its turn comes and let go after, so that only
    // the entries' folded services and ids are held, whatever the vault's size. Every row is
    // read and checked first: fails as list_entries does, before the first entry is handed.
    void for_each_entry(const std::function<void(const Entry&)>& visit,
                        const CheckProgress& progress = {});
    // Brings `listing` to the vault's content, exactly as list_entries would order it,
    // reading only the rows written since it was filled (an empty listing reads every row,
    // each checked whole). Fails as list_entries does, and then leaves `listing` as it was.
    void refresh_listing(Listing& listing);
    // The entry at `position` of `listing`, every field read from its row in the file. Fails
    // with EntryChangedError when the row is no longer the one listed (removed() when it is
    // gone): what is read is always the entry whose name the listing shows.
    Entry listed_entry(const Listing& listing, std::size_t position);
    // Every entry of `listing`, in its order, every field read, as listed_entry reads them.
    std::vector<Entry> listed_entries(const Listing& listing);
    std::int64_t add_entry(const Entry& entry);
    // Adds every entry in one transaction after one backup: all are stored, or none. Gives
    // their ids in the order of `entries`.
    std::vector<std::int64_t> add_entries(const std::vector<Entry>& entries);
    // As add_entries for more entries than memory should hold at once: they come batch by batch.
    class Adding;
    void update_entry(const Entry& entry);
    using RowVersion = quivane::RowVersion;
    // As update_entry, but only while the entry's row is still the one listed with `nonce`
    // (`version`, Listing::version_of): when another program changed or removed it since,
    // nothing is written and EntryChangedError is thrown, removed() telling which.
    void update_entry_read_as(const Entry& entry, const RowNonce& nonce);
    void update_entry_read_as(const Entry& entry, const RowVersion& version);
    void delete_entry(std::int64_t entry_id);
    // As delete_entry, guarded as update_entry_read_as is.
    void delete_entry_read_as(std::int64_t entry_id, const RowVersion& version);

    // Every row with its id and times, ids ascending, and the highest id the file ever gave.
    // Fails as list_entries does on a damaged entry.
    StoredRows list_stored();
    // Writes a merge in one change after one backup, as every change: removals, then updates
    // (payload and updated_at), then inserts with their own times. `planned_on` is what
    // list_stored gave when the plan was made; the rows under the write lock must still be
    // exactly that, or nothing is written (MergeOutdatedError). An empty plan writes nothing.
    void apply_merge(const MergePlan& plan, const StoredRows& planned_on);

    // Hears where a change kept another program's version of the vault: a file that the
    // program renamed over the path in the instant before the change took its place, kept
    // beside the vault as a conflict copy (conflict_copies.hpp). The change is done all the
    // same: it is at the path.
    using KeptCopyNotice = VaultFile::KeptCopyNotice;
    void on_kept_copy(KeptCopyNotice notice) { file_.on_kept_copy(std::move(notice)); }
    // A folder of this device's own, outside any synced folder and on the vault's file system,
    // where every change keeps a further name of the file it wrote. The next change finds it
    // there: when the file at the path no longer holds that state's changes (a sync tool
    // renamed another version over it, then over its own conflict copy of it), the state is
    // kept beside the vault as a conflict copy for a merge. Empty: none is kept.
    void keep_written_states_in(std::filesystem::path folder) {
        file_.keep_written_states_in(std::move(folder));
    }

    // Every row with the sync state beside it (sync_state.hpp), read in one state of the file.
    struct SyncedRows {
        StoredRows rows;
        SyncState state;
    };
    SyncedRows list_synced();
    // Writes a merge planned on both copies' sync state, as apply_merge writes one: removals,
    // updates and inserts with their state, the deletion records gained. With `key_source`
    // (the other copy, open), the vault then takes that copy's master password: its key
    // material, every row and record sealed again under its key, in the same change.
    void apply_sync_merge(const SyncMergePlan& plan, const StoredRows& planned_on,
                          const Vault* key_source = nullptr);

    // The earlier versions of entry `id`, newest first; empty when it has none. Fails with
    // EntryNotFoundError when there is no such entry.
    std::vector<EntryVersion> entry_history(std::int64_t id);
    // Makes version `index` (0 for the newest) of entry `id` its content again, as an edit
    // does; the content it replaces becomes the newest earlier version. Fails with
    // std::out_of_range when there is no such version.
    void restore_version(std::int64_t id, std::size_t index);

    std::optional<std::filesystem::path> create_backup();
    std::filesystem::path backup_directory() const;

    using Backup = BackupFolder::Backup;
    // The automatic backups, newest first (BackupFolder::list). Needs no open vault.
    std::vector<Backup> backups() const { return backup_folder().list(); }
    // The vault's backup folder, pruned to backup_limit().
    BackupFolder backup_folder() const;

    std::filesystem::path save_copy(const std::filesystem::path& destination);

    // A full check, where list_entries stops at the first damaged entry: reads every row on its
    // own and gives the ids of those that cannot be read, ascending.
    std::vector<std::int64_t> damaged_entry_ids(const CheckProgress& progress = {});
    // The database engine's own integrity check: empty when the file is sound.
    std::vector<std::string> integrity_problems();

    // Looks whether another program changed the vault since this one last read or wrote it:
    // a commit into the open file, or another file renamed over the path, which is then
    // followed when it holds the same key material. True once per such change. Throws
    // VaultChangedError when the file at the path is under another key.
    bool follow_outside_change();
    // Forgets every page of the file read so far, so that the next reading reads the file
    // itself: a write made outside the database engine (a sync tool writing the file in place)
    // may leave the file's change counter as it was, and the engine would go on trusting what
    // it read before. Needs the open vault.
    void forget_read_pages();

    // What the file holds, read without opening a single entry: the number of rows and the
    // newest modification time among them (empty without rows).
    struct Summary {
        std::size_t entries = 0;
        std::string last_change;
    };
    Summary summary();

    // One stored row with its times; `entry` is absent when the row cannot be read (damaged).
    struct EntryRow {
        std::int64_t id = 0;
        std::string created_at;
        std::string updated_at;
        std::optional<Entry> entry;
    };
    // The row with this id, or nothing when there is none.
    std::optional<EntryRow> read_entry_row(std::int64_t id);

    // What a repair does with one damaged row: puts back `restored` (an entry read from a
    // backup) with the backup's modification time, or removes the row when it is absent.
    struct RowRepair {
        std::int64_t id = 0;
        std::string created_at;  // the damaged row's own, as read_entry_row gave it
        std::optional<Entry> restored;
        std::string restored_updated_at;
    };
    // Repairs damaged rows in one write: one backup, one transaction, every row or none. Each
    // row must still bear its id and created_at and still be unreadable; otherwise nothing is
    // changed and DamagedRowChangedError tells which row.
    void repair_entries(const std::vector<RowRepair>& repairs);
    void change_password(std::string_view new_password);

    // The sealed form of an entry: (nonce, ciphertext with tag).
    using Sealed = std::pair<Bytes, Bytes>;
    static Sealed encrypt_entry_with_key(const Entry& entry, const Key& key);
    Sealed encrypt_entry(const Entry& entry);

  private:
    friend struct VaultTestPeer;

    // The connection and a copy of the key, wiped when the operation is done with it.
    struct OpenState {
        SQLite::Database& connection;
        Key key;
        ~OpenState();
    };
    OpenState require_open();
    struct StoredRow;
    // What a reading opens of each row: every field, or the service alone (the row still
    // decrypted and checked whole).
    enum class Fields { all, service };
    static Entry decrypt_entry(const StoredRow& row, GcmOpener& opener,
                               Fields fields = Fields::all);
    static StoredRows read_stored(SQLite::Database& connection, const Key& key);
    // The row `id` of `connection` with its times, opened under `key`.
    static std::optional<EntryRow> read_row(SQLite::Database& connection, const Key& key,
                                            std::int64_t id);

    // One change of the file (file_write.hpp), with the key and what the listing learns of it
    // (vault_write.hpp).
    class Write;
    // A read transaction over a listing (unless a transaction is open already), in which the
    // key material was found unchanged: rows under another key are not called damaged.
    class CheckedRead;

    class RowReader;
    void wipe_key() noexcept;
    void update_row(const Entry& entry, const RowVersion* read_as, bool keep_replaced = false);
    void delete_row(std::int64_t entry_id, const RowVersion* read_as);

    // A row that a change of ours wrote: sealed anew, or removed (no value).
    struct WrittenRow {
        std::int64_t id = 0;
        std::optional<Sealed> sealed;
    };
    // The last change of ours while nothing else has changed the file since: a listing of the
    // file as the change found it becomes current with the change's rows alone.
    struct OwnChange {
        ListedState before;
        ListedState after;
        std::vector<WrittenRow> rows;  // ids ascending
    };
    // The state of the open file now, seen through `connection`, which reads it; absent when
    // the path does not lead to that file, or it cannot be told.
    std::optional<ListedState> current_state(SQLite::Database& connection) const;
    // Brings a listing of own_change_->before to own_change_->after.
    void apply_own_change(Listing& listing, const Key& key) const;
    // Fills `listing` from every row, reading again those whose stored bytes changed. Gives the
    // sum of the rows (sync_rows.hpp).
    std::uint64_t read_listing(SQLite::Database& connection, const Key& key, Listing& listing);
    // The entry `id` of `listing` through `query` (id, nonce and ciphertext of the row whose
    // id is bound), when its row is still the one listed.
    static Entry read_listed(RowQuery& query, GcmOpener& opener, const Listing& listing,
                             std::int64_t id);
    // Marks the steps of every write, for tests that act from another process between them.
    void step(std::string_view name) const { file_.step(name); }

    // Which file the path names, the connection that reads it, and the seams of its writes.
    VaultFile file_;
    std::optional<OwnChange> own_change_;
    // The state the last change of ours left the file in, its sync state brought up to date
    // with every row: a change that copies the file still so need not walk the rows again.
    std::optional<ListedState> synced_state_;
    // A listing states the file as it read it only when the file's last write is this much
    // older than the reading, or another write within the same tick of the file system's clock
    // could leave the same stamp: two seconds cover the coarsest clocks (FAT's). Tests that
    // follow listings across changes of their own lower it.
    std::int64_t settle_ns_ = 2'000'000'000;
    // The key lives in this one buffer for the vault's lifetime so that wiping it is certain
    // and observable; has_key_ says whether it holds a key.
    Key key_{};
    bool has_key_ = false;
};

// Adds entries in one change after one backup, as add_entries does, but batch by batch: the
// caller never holds them all. The change begins (write lock, working copy) with the first entry
// added; `commit` makes it the vault. Destroyed without a commit, or left empty, nothing is
// written and no backup is made.
class Vault::Adding {
  public:
    explicit Adding(Vault& vault);
    ~Adding();
    Adding(const Adding&) = delete;
    Adding& operator=(const Adding&) = delete;

    // Seals and writes `entries` into the change, in their order.
    void add(const std::vector<Entry>& entries);
    // The number of entries added.
    std::size_t commit();

  private:
    Vault& vault_;
    std::unique_ptr<Write> write_;
    std::unique_ptr<SQLite::Statement> insert_;
    std::unique_ptr<SyncStore> sync_;
    std::string now_;
    std::string utc_;
    std::size_t added_ = 0;
};

// The payload's exact byte form: compact JSON, members in record order, without the id.
std::string entry_payload(const Entry& entry);

// Parses a payload; throws std::invalid_argument (or a JSON error) when it is not one.
Entry parse_entry_payload(std::string_view payload);
// As parse_entry_payload, and fails where it fails, but keeps only the service: the other
// fields are empty.
Entry parse_entry_service(std::string_view payload);

}  // namespace quivane
