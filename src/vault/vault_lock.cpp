#include "vault_lock.hpp"

#include <stdexcept>

#include "schema.hpp"

namespace quivane {

void Vault::require_key_material(SQLite::Database& connection) const {
    if (read_key_material(connection) != key_material_) {
        throw VaultChangedError(VAULT_CHANGED);
    }
}

bool Vault::path_names_open_file() const {
    return regular_file_identity(file_) == identity_;
}

std::optional<std::filesystem::path> Vault::backup_of_open_file() const {
    return backup_folder().holding(identity_);
}

bool Vault::replaced_by_us() {
    // A change of ours swaps its copy with the file and keeps the file it replaced as the
    // change's backup; a file without entries has nothing a later write could mistake. No
    // statement runs on the file, which is no longer at the path.
    return backup_of_open_file() || empty_when_seen_;
}

void Vault::follow_path(Purpose purpose) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto now = regular_file_identity(file_);
        if (now == identity_) {
            return;
        }
        // Gone for now (a sync tool between its removal and its rename): what was read stays
        // readable, but nothing may be written where no vault is.
        if (!now) {
            if (purpose == Purpose::read) {
                return;
            }
            throw VaultReplacedError(VAULT_REPLACED);
        }
        if (purpose == Purpose::write && !replaced_by_us()) {
            throw VaultReplacedError(VAULT_REPLACED);
        }
        Connection next = connect();
        require_vault_schema(*next.db);
        if (read_key_material(*next.db) != key_material_) {
            throw VaultChangedError(VAULT_CHANGED);
        }
        connection_ = std::move(next.db);
        ++connection_number_;
        identity_ = next.identity;
        empty_when_seen_ = !holds_entries(*connection_);
        data_version_ = connection_->execAndGet("PRAGMA data_version").getInt64();
        followed_ = true;
    }
    throw VaultReplacedError(VAULT_REPLACED);
}

bool Vault::follow_outside_change() {
    require_open();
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

Vault::CheckedRead::CheckedRead(Vault& vault) : connection_(follow(vault)) {
    // Inside a write transaction the lock is held already; otherwise one read transaction
    // keeps the check and the rows read after it from two different states of the file.
    if (sqlite3_get_autocommit(connection_.getHandle()) != 0) {
        connection_.exec("BEGIN");
        began_ = true;
    }
    try {
        vault.require_key_material(connection_);
    } catch (...) {
        end();
        throw;
    }
}

SQLite::Database& Vault::CheckedRead::follow(Vault& vault) {
    if (!vault.connection_ || !vault.has_key_) {
        throw std::logic_error(VAULT_NOT_OPEN);
    }
    if (sqlite3_get_autocommit(vault.connection_->getHandle()) != 0) {
        vault.follow_path(Purpose::read);
    }
    return *vault.connection_;
}

Vault::CheckedRead::~CheckedRead() {
    end();
}

void Vault::CheckedRead::end() noexcept {
    if (began_) {
        // Nothing was written: ending the transaction only releases the read lock.
        sqlite3_exec(connection_.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
        began_ = false;
    }
}

}  // namespace quivane
