#include "vault_lock.hpp"

namespace quivane {

Vault::KeyMaterial Vault::read_key_material(SQLite::Database& connection) {
    // Read as opening reads them: every row, the key as text whatever its storage class, a
    // later row of the same key over an earlier one.
    KeyMaterial found;
    SQLite::Statement query(connection, "SELECT key, value FROM meta");
    while (query.executeStep()) {
        const std::string key = query.getColumn(0).getString();
        Bytes* slot = key == "salt"               ? &found.salt
                      : key == "check_nonce"      ? &found.check_nonce
                      : key == "check_ciphertext" ? &found.check_ciphertext
                                                  : nullptr;
        if (slot != nullptr) {
            const SQLite::Column value = query.getColumn(1);
            const auto* data = static_cast<const unsigned char*>(value.getBlob());
            slot->assign(data, data + value.getBytes());
        }
    }
    return found;
}

void Vault::require_key_material(SQLite::Database& connection) const {
    if (read_key_material(connection) != key_material_) {
        throw VaultChangedError(VAULT_CHANGED);
    }
}

Vault::CheckedRead::CheckedRead(const Vault& vault, SQLite::Database& connection)
    : connection_(connection) {
    // Inside a write transaction the lock is held already; otherwise one read transaction
    // keeps the check and the rows read after it from two different states of the file.
    if (sqlite3_get_autocommit(connection.getHandle()) != 0) {
        connection.exec("BEGIN");
        began_ = true;
    }
    try {
        vault.require_key_material(connection);
    } catch (...) {
        end();
        throw;
    }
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
