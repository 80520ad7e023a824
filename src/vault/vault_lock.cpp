#include "vault_lock.hpp"

#include <stdexcept>

namespace quivane {

bool Vault::follow_outside_change() {
    require_open();
    return file_.follow_outside_change();
}

Vault::CheckedRead::CheckedRead(Vault& vault) : connection_(follow(vault)) {
    // Inside a write transaction the lock is held already; otherwise one read transaction
    // keeps the check and the rows read after it from two different states of the file.
    if (sqlite3_get_autocommit(connection_.getHandle()) != 0) {
        connection_.exec("BEGIN");
        began_ = true;
    }
    try {
        vault.file_.require_key_material(connection_);
    } catch (...) {
        end();
        throw;
    }
}

SQLite::Database& Vault::CheckedRead::follow(Vault& vault) {
    if (!vault.file_.is_open() || !vault.has_key_) {
        throw std::logic_error(VAULT_NOT_OPEN);
    }
    if (sqlite3_get_autocommit(vault.file_.connection().getHandle()) != 0) {
        vault.file_.follow_path(VaultFile::Purpose::read);
    }
    return vault.file_.connection();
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
