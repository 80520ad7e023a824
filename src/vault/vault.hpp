#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes.hpp"
#include "constants.hpp"
#include "entry.hpp"
#include "errors.hpp"

namespace SQLite {
class Database;
}

namespace quivane {

class GcmOpener;

// The one encrypted vault file, and the time during which it is open.
//
// Errors: WrongPasswordError and VaultCorruptedError as documented per operation;
// VaultExistsError from create; std::invalid_argument for an empty master password or an
// entry without id; std::logic_error(VAULT_NOT_OPEN) when an operation needs the open vault;
// EntryNotFoundError from update_entry and delete_entry. Other failures (file system,
// database) pass out as std::exception subclasses of their own.
class Vault {
  public:
    explicit Vault(std::filesystem::path path, int backup_limit = BACKUP_LIMIT);
    ~Vault();
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int backup_limit() const { return backup_limit_; }
    bool exists() const;
    bool is_open() const;

    static Key derive_key(std::string_view password, std::span<const unsigned char> salt);

    void create(std::string_view password);
    void open(std::string_view password);
    void close() noexcept;

    std::vector<Entry> list_entries();
    std::int64_t add_entry(const Entry& entry);
    void update_entry(const Entry& entry);
    void delete_entry(std::int64_t entry_id);

    std::optional<std::filesystem::path> create_backup();
    std::filesystem::path backup_directory() const;

    std::filesystem::path save_copy(const std::filesystem::path& destination);

    // A full check, where list_entries stops at the first damaged entry: reads every row on its
    // own and gives the ids of those that cannot be read, ascending; `progress` hears (rows
    // read, rows in all) as it goes.
    using CheckProgress = std::function<void(std::size_t, std::size_t)>;
    std::vector<std::int64_t> damaged_entry_ids(const CheckProgress& progress = {});
    // The database engine's own integrity check: empty when the file is sound.
    std::vector<std::string> integrity_problems();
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
    static Entry decrypt_entry(const StoredRow& row, GcmOpener& opener);
    void prune_backups();
    void open_connection(std::string_view password);
    void wipe_key() noexcept;

    std::filesystem::path path_;
    int backup_limit_;
    std::unique_ptr<SQLite::Database> connection_;
    // The key lives in this one buffer for the vault's lifetime so that wiping it is certain
    // and observable; has_key_ says whether it holds a key.
    Key key_{};
    bool has_key_ = false;
};

// The payload's exact byte form: compact JSON, members in record order, without the id.
std::string entry_payload(const Entry& entry);

// Parses a payload; throws std::invalid_argument (or a JSON error) when it is not one.
Entry parse_entry_payload(std::string_view payload);

}  // namespace quivane
