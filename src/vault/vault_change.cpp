#include <sodium.h>

#include <stdexcept>

#include "base64.hpp"
#include "cipher.hpp"
#include "file_util.hpp"
#include "same_file.hpp"
#include "sqlite_util.hpp"
#include "sync_state.hpp"
#include "vault.hpp"
#include "vault_lock.hpp"
#include "vault_write.hpp"

namespace quivane {
namespace {

Bytes to_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

void update_meta(SQLite::Database& db, const char* name, const Bytes& value) {
    // Every row whose key reads as the name, as opening reads keys: one stored as a BLOB by
    // another tool must not keep the old value.
    SQLite::Statement update(db, "UPDATE meta SET value = ? WHERE CAST(key AS TEXT) = ?");
    update.bind(1, value.data(), static_cast<int>(value.size()));
    update.bind(2, name);
    update.exec();
}

}  // namespace

std::filesystem::path Vault::save_copy(const std::filesystem::path& destination) {
    const OpenState state = require_open();
    // The copy is of the file at the path as it is now, whoever renamed it there.
    std::unique_ptr<SQLite::Database> renamed_in;
    if (!file_.path_names_open_file() && regular_file_identity(file_.name())) {
        renamed_in = file_.connect().db;
    }
    SQLite::Database& source = renamed_in ? *renamed_in : state.connection;
    // Renaming a copy over the open file would leave the connection on an unlinked file, and
    // every later change would be lost.
    if (is_same_file(destination, path())) {
        throw std::invalid_argument(COPY_OVER_OPEN_VAULT);
    }
    create_parent_directories(destination);
    // A fresh name made exclusively, never one that another program could have prepared (a
    // link to another file, say); the rename then replaces whatever the destination is, a link
    // included, without writing through it. Links in the folders above are the user's way to
    // the place and are followed.
    const auto target = resolved_folder(destination);
    const auto temporary =
        create_unique_file(target.parent_path(), "." + target.filename().string() + ".", ".tmp");
    try {
        copy_database(source, temporary);
        durable_rename(temporary, target);
    } catch (...) {
        remove_quietly(temporary);
        throw;
    }
    return destination;
}

void Vault::change_password(std::string_view new_password) {
    require_open();
    // Everything from the reading of the entries to the rename holds the write lock: no other
    // program can add a row under the old key that this change would not seal again.
    Write write(*this);
    const std::string utc = utc_timestamp();
    SyncStore sync(write.db(), write.key());
    sync.refresh(utc);
    const std::vector<Entry> entries = list_entries();
    step("listed");

    const Bytes salt = random_bytes(SALT_BYTES);
    Key key = derive_key(new_password, salt);
    struct KeyWiper {
        Key& key;
        ~KeyWiper() { sodium_memzero(key.data(), key.size()); }
    } wiper{key};
    step("derived");
    const Bytes check_nonce = random_bytes(NONCE_BYTES);
    const Bytes check = aes_gcm_seal(key, check_nonce, as_bytes(CHECK_VALUE), as_bytes(CHECK_AAD));
    std::vector<std::pair<std::int64_t, Sealed>> sealed;
    sealed.reserve(entries.size());
    for (const Entry& entry : entries) {
        sealed.emplace_back(*entry.id, encrypt_entry_with_key(entry, key));
    }
    step("sealed");

    KeyMaterial material{to_bytes(b64encode(salt)), to_bytes(b64encode(check_nonce)),
                         to_bytes(b64encode(check))};
    update_meta(write.db(), "salt", material.salt);
    update_meta(write.db(), "check_nonce", material.check_nonce);
    update_meta(write.db(), "check_ciphertext", material.check_ciphertext);
    // The file must now open with the new password: anything else would seal the entries
    // under a key that no salt in the file gives.
    if (read_key_material(write.db()) != material) {
        throw VaultCorruptedError(VAULT_UNREADABLE);
    }
    {
        SQLite::Statement update(write.db(),
                                 "UPDATE entries SET nonce = ?, ciphertext = ?, updated_at = ?"
                                 " WHERE id = ?");
        const std::string now = local_timestamp();
        for (const auto& [id, value] : sealed) {
            const auto& [nonce, ciphertext] = value;
            update.reset();
            update.bind(1, nonce.data(), static_cast<int>(nonce.size()));
            update.bind(2, ciphertext.data(), static_cast<int>(ciphertext.size()));
            update.bind(3, now);
            update.bind(4, id);
            update.exec();
        }
    }
    // The entries' identities, times and histories follow them under the new key, and the
    // time of this change tells a merge which master password is the newer.
    sync.reseal(key);
    sync.set_key_time(utc);
    step("written");
    write.commit(std::move(material));

    wipe_key();
    key_ = key;
    has_key_ = true;
    step("committed");
}

}  // namespace quivane
