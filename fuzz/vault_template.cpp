/*
 * Builds one vault through the vault's own code, then rewrites its salt and check record from
 * fixed bytes and keeps the stored values for reuse. The steps depend on one another: the key
 * comes from the fixed salt, the check record is sealed under that key, and the values are read
 * back only after the update.
 */
#include "vault_template.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include "fuzz_support.hpp"
#include "vault/base64.hpp"
#include "vault/cipher.hpp"

namespace quivane::fuzz {
namespace {

Bytes meta_value(SQLite::Database& db, const char* key) {
    SQLite::Statement query(db, "SELECT value FROM meta WHERE key = ?");
    query.bind(1, key);
    if (!query.executeStep()) {
        finding(std::string("the template vault has no meta row ") + key);
    }
    const SQLite::Column value = query.getColumn(0);
    const auto* bytes = static_cast<const unsigned char*>(value.getBlob());
    // The pointer belongs to the statement, so the bytes are copied before it goes away.
    return Bytes(bytes, bytes + value.getBytes());
}

// Binding with a size stores a BLOB, not text. An UPDATE that matches no row raises no error; the
// later `meta_value` call is what notices a missing key.
void set_meta(SQLite::Database& db, const char* key, const std::string& value) {
    SQLite::Statement update(db, "UPDATE meta SET value = ? WHERE key = ?");
    update.bind(1, value.data(), static_cast<int>(value.size()));
    update.bind(2, key);
    update.exec();
}

VaultTemplate make_template() {
    VaultTemplate made;
    const auto folder = scratch_dir() / "template";
    std::filesystem::remove_all(folder);
    made.file = folder / "coffre.quivane";
    {
        Vault vault(made.file);
        vault.create(PASSWORD);
    }
    // Fixed secrets instead of the drawn ones, so that an input found by one fuzzing process
    // means the same in every other, and the seeds' own seals stay valid.
    const Bytes salt(SALT_BYTES, 0x5A);
    const Bytes nonce(NONCE_BYTES, 0xA5);
    made.key = Vault::derive_key(PASSWORD, salt);
    const auto seal = [&](std::string_view text) {
        return b64encode(aes_gcm_seal(made.key, nonce, as_bytes(text), as_bytes(CHECK_AAD)));
    };
    static_assert(sizeof "Not the vault's check text!" - 1 == CHECK_VALUE.size());
    // Same key, nonce and associated data as the real check record, so decryption succeeds and
    // only the text differs.
    made.other_check_ciphertext = to_bytes(seal("Not the vault's check text!"));
    {
        SQLite::Database db(made.file, SQLite::OPEN_READWRITE);
        set_meta(db, "salt", b64encode(salt));
        set_meta(db, "check_nonce", b64encode(nonce));
        set_meta(db, "check_ciphertext", seal(CHECK_VALUE));
        made.format_version = meta_value(db, "format_version");
        made.salt = meta_value(db, "salt");
        made.check_nonce = meta_value(db, "check_nonce");
        made.check_ciphertext = meta_value(db, "check_ciphertext");
    }
    Vault check(made.file);
    check.open(PASSWORD);
    return made;
}

}  // namespace

const VaultTemplate& vault_template() {
    static const VaultTemplate made = make_template();
    return made;
}

}  // namespace quivane::fuzz
