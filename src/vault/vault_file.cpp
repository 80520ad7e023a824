#include "vault_file.hpp"

#include "constants.hpp"
#include "errors.hpp"
#include "schema.hpp"
#include "sqlite_util.hpp"

namespace quivane {

VaultFile::VaultFile(std::filesystem::path path, int backup_limit)
    : path_(std::move(path)), backup_limit_(backup_limit), busy_timeout_ms_(BUSY_TIMEOUT_MS) {}

VaultFile::~VaultFile() = default;

void VaultFile::resolve() {
    if (is_fuzzing_uri(path_)) {
        file_ = path_;
        return;
    }
    // The caller saw a file there: one gone now may be a sync tool's for an instant.
    regular_file_identity_after_gap(path_, gap_wait());
    file_ = std::filesystem::canonical(path_);
}

VaultFile::Connection VaultFile::connect() const {
    // The identity is read before the file is opened and again once it has been read: equal,
    // no rename came in between, and the connection reads the file of that identity.
    for (int attempt = 0;; ++attempt) {
        const auto before = identity_at_path();
        if (!before) {
            throw VaultReplacedError(VAULT_REPLACED);
        }
        // Used by one thread at a time: no lock per call (a listing makes a few per row).
        auto db = std::make_unique<SQLite::Database>(
            file_, SQLite::OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, busy_timeout_ms_);
        distrust_schema(*db);
        db->execAndGet("SELECT count(*) FROM sqlite_schema");
        if (regular_file_identity(file_) == before) {
            return {std::move(db), *before};
        }
        if (attempt == 3) {
            throw VaultReplacedError(VAULT_REPLACED);
        }
    }
}

void VaultFile::hold(Connection connection, KeyMaterial material) {
    key_material_ = std::move(material);
    // Only a hint for following this file later: a table that cannot be read now fails the
    // listing with its own error, not the opening.
    take(std::move(connection), Unreadable::as_holding);
}

void VaultFile::take(Connection next, Unreadable unreadable) {
    connection_ = std::move(next.db);
    ++connection_number_;
    identity_ = next.identity;
    if (unreadable == Unreadable::fails) {
        empty_when_seen_ = !holds_entries(*connection_);
    } else {
        try {
            empty_when_seen_ = !holds_entries(*connection_);
        } catch (const std::exception&) {
            empty_when_seen_ = false;
        }
    }
    data_version_ = connection_->execAndGet("PRAGMA data_version").getInt64();
}

void VaultFile::close() noexcept {
    connection_.reset();
    identity_ = {};
    followed_ = false;
    empty_when_seen_ = false;
    key_material_ = {};
}

void VaultFile::set_busy_timeout(int milliseconds) {
    busy_timeout_ms_ = milliseconds;
    if (connection_) {
        sqlite3_busy_timeout(connection_->getHandle(), milliseconds);
    }
}

void VaultFile::require_key_material(SQLite::Database& connection) const {
    if (read_key_material(connection) != key_material_) {
        throw VaultChangedError(VAULT_CHANGED);
    }
}

bool VaultFile::path_names_open_file() const {
    return regular_file_identity(file_) == identity_;
}

std::optional<FileIdentity> VaultFile::identity_at_path() const {
    return regular_file_identity_after_gap(file_, gap_wait());
}

std::optional<std::filesystem::path> VaultFile::backup_of_open_file() const {
    return backup_folder().holding(identity_);
}

bool VaultFile::replaced_by_us() const {
    // A change of ours swaps its copy with the file and keeps the file it replaced as the
    // change's backup; a file without entries has nothing a later write could mistake. No
    // statement runs on the file, which is no longer at the path.
    return backup_of_open_file() || empty_when_seen_;
}

void VaultFile::seen_under_lock() {
    empty_when_seen_ = !holds_entries(*connection_);
}

void VaultFile::follow_path(Purpose purpose) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto now = regular_file_identity(file_);
        if (now == identity_) {
            return;
        }
        // Gone for now (a sync tool between its removal and its rename): what was read stays
        // readable, and a write finds no file to open under its lock, and looks again.
        if (!now) {
            return;
        }
        if (purpose == Purpose::write && !replaced_by_us()) {
            throw VaultReplacedError(VAULT_REPLACED);
        }
        Connection next = connect();
        require_vault_schema(*next.db);
        if (read_key_material(*next.db) != key_material_) {
            throw VaultChangedError(VAULT_CHANGED);
        }
        take(std::move(next), Unreadable::fails);
        followed_ = true;
    }
    throw VaultReplacedError(VAULT_REPLACED);
}

bool VaultFile::follow_outside_change() {
    // A move to another file, here or in an earlier read or write, sets followed_.
    follow_path(Purpose::read);
    const std::int64_t version = connection_->execAndGet("PRAGMA data_version").getInt64();
    if (version != data_version_ && path_names_open_file()) {
        empty_when_seen_ = !holds_entries(*connection_);
    }
    const bool changed = followed_ || version != data_version_;
    data_version_ = version;
    followed_ = false;
    return changed;
}

std::optional<ListedState> VaultFile::state(SQLite::Database& connection) const {
    const auto stamp = file_stamp(file_);
    if (!stamp || stamp->identity != identity_) {
        return std::nullopt;
    }
    return ListedState{connection_number_, connection.execAndGet("PRAGMA data_version").getInt64(),
                       *stamp};
}

std::filesystem::path VaultFile::backup_directory() const {
    if (!file_.empty()) {
        return file_.parent_path() / "Sauvegardes";
    }
    std::error_code error;
    const auto file = std::filesystem::weakly_canonical(path_, error);
    return (error || file.empty() ? path_ : file).parent_path() / "Sauvegardes";
}

BackupFolder VaultFile::backup_folder() const {
    return BackupFolder(backup_directory(), backup_limit_, backup_clock_);
}

}  // namespace quivane
