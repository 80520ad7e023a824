#include "vault.hpp"

#include <sodium.h>

#include <map>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base64.hpp"
#include "cipher.hpp"
#include "file_util.hpp"
#include "kdf.hpp"
#include "schema.hpp"
#include "sqlite_util.hpp"

#if defined(QUIVANE_FUZZ_CHEAP_SCRYPT) && !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
#error "QUIVANE_FUZZ_CHEAP_SCRYPT weakens the key derivation and is for fuzzing builds only"
#endif

namespace quivane {
namespace {

constexpr const char* SCHEMA =
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);"
    "CREATE TABLE entries ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " nonce BLOB NOT NULL,"
    " ciphertext BLOB NOT NULL,"
    " created_at TEXT NOT NULL,"
    " updated_at TEXT NOT NULL);";

struct MetaValue {
    int type;
    Bytes bytes;
};
using Meta = std::map<std::string, MetaValue, std::less<>>;

[[noreturn]] void unreadable_with_cause() {
    std::throw_with_nested(VaultCorruptedError(VAULT_UNREADABLE));
}

// Every row of the meta table, the key as text whatever its storage class.
Meta read_meta_rows(SQLite::Database& db) {
    Meta meta;
    SQLite::Statement query(db, "SELECT key, value FROM meta");
    while (query.executeStep()) {
        const SQLite::Column value = query.getColumn(1);
        const auto* data = static_cast<const unsigned char*>(value.getBlob());
        const auto size = static_cast<std::size_t>(value.getBytes());
        // Two rows of one key (one stored as text, one as a BLOB, which the primary key lets
        // pass) leave no telling which the file means: a tampered file, not a wrong password.
        const auto [slot, fresh] = meta.try_emplace(query.getColumn(0).getString());
        if (!fresh) {
            throw VaultCorruptedError(VAULT_UNREADABLE);
        }
        slot->second = MetaValue{value.getType(), Bytes(data, data + size)};
    }
    return meta;
}

Meta read_meta(SQLite::Database& db) {
    // A file with more than the vault's tables could compute rows without end or run work of
    // its own at every change; nothing of it is read before its structure is known.
    require_vault_schema(db);
    return read_meta_rows(db);
}

Bytes decoded_meta(const Meta& meta, std::string_view name) {
    const auto it = meta.find(name);
    if (it == meta.end()) {
        throw VaultCorruptedError(VAULT_UNREADABLE);
    }
    if (it->second.type != SQLITE_BLOB && it->second.type != SQLITE_TEXT) {
        throw VaultCorruptedError(VAULT_UNREADABLE);
    }
    try {
        return b64decode(std::span<const unsigned char>(it->second.bytes));
    } catch (const std::invalid_argument&) {
        unreadable_with_cause();
    }
}

void insert_meta(SQLite::Database& db, const char* name, std::span<const unsigned char> value) {
    SQLite::Statement insert(db, "INSERT INTO meta (key, value) VALUES (?, ?)");
    insert.bind(1, name);
    insert.bind(2, value.data(), static_cast<int>(value.size()));
    insert.exec();
}

void insert_meta(SQLite::Database& db, const char* name, const std::string& text) {
    insert_meta(db, name, as_bytes(text));
}

}  // namespace

KeyMaterial read_key_material(SQLite::Database& connection) {
    const Meta meta = read_meta_rows(connection);
    KeyMaterial found;
    for (auto [name, slot] :
         {std::pair{"salt", &found.salt}, std::pair{"check_nonce", &found.check_nonce},
          std::pair{"check_ciphertext", &found.check_ciphertext}}) {
        if (const auto it = meta.find(std::string_view(name)); it != meta.end()) {
            *slot = it->second.bytes;
        }
    }
    return found;
}

Vault::Vault(std::filesystem::path path, int backup_limit) : file_(std::move(path), backup_limit) {}

Vault::~Vault() {
    close();
}

bool Vault::exists() const {
    std::error_code error;
    return std::filesystem::is_regular_file(path(), error);
}

bool Vault::exists_after_gap() const {
    return regular_file_identity_after_gap(path(), file_.gap_wait()).has_value();
}

std::optional<std::string> Vault::path_problem() const {
    std::error_code error;
    const auto item = std::filesystem::symlink_status(path(), error);
    if (error || item.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    const auto target = std::filesystem::status(path(), error);
    if (!error && target.type() == std::filesystem::file_type::regular) {
        return std::nullopt;
    }
    return not_a_vault_file_message(path().string());
}

bool Vault::is_open() const {
    return file_.is_open() && has_key_;
}

Key Vault::derive_key(std::string_view password, std::span<const unsigned char> salt) {
    if (password.empty()) {
        throw std::invalid_argument(EMPTY_MASTER_PASSWORD);
    }
    if (auto known = DerivationMemo::recall(password, salt)) {
        return *known;
    }
    Key key{};
#ifdef QUIVANE_FUZZ_CHEAP_SCRYPT
    // Fuzzing builds only (fuzz/CMakeLists.txt sets this): a real derivation costs ~150 ms,
    // which would hold the vault-opening fuzzer to a few runs a second. Such a build derives
    // other keys than the program and cannot open a real vault.
    scrypt(as_bytes(password), salt, 16, 1, 1, SCRYPT_MAX_MEMORY, key);
#else
    scrypt(as_bytes(password), salt, SCRYPT_N, SCRYPT_R, SCRYPT_P, SCRYPT_MAX_MEMORY, key);
#endif
    DerivationMemo::remember(password, salt, key);
    return key;
}

void Vault::create(std::string_view password) {
    if (const auto problem = path_problem()) {
        throw VaultPathError(*problem);
    }
    if (exists()) {
        throw VaultExistsError(path().string());
    }
    create_parent_directories(path());
    // The folders resolved once: the database engine refuses a name with a link anywhere in it
    // when it is told not to follow one at the name itself.
    const auto file = resolved_folder(path());
    const auto temporary = with_suffix(file, ".creation.tmp");
    std::filesystem::remove(temporary);
    // Made here, exclusively: an item that another program put under the name since the
    // removal is never opened, and the vault is the user's alone whatever the umask.
    create_private_file(temporary);
    try {
        {
            SQLite::Database db(temporary, SQLite::OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
            db.exec("PRAGMA journal_mode=DELETE");
            db.exec("PRAGMA foreign_keys=ON");
            db.exec(SCHEMA);
            const Bytes salt = random_bytes(SALT_BYTES);
            Key key = derive_key(password, salt);
            const Bytes check_nonce = random_bytes(NONCE_BYTES);
            const Bytes check =
                aes_gcm_seal(key, check_nonce, as_bytes(CHECK_VALUE), as_bytes(CHECK_AAD));
            sodium_memzero(key.data(), key.size());
            SQLite::Transaction transaction(db);
            const unsigned char version = '1';
            insert_meta(db, "format_version", std::span<const unsigned char>(&version, 1));
            insert_meta(db, "salt", b64encode(salt));
            insert_meta(db, "check_nonce", b64encode(check_nonce));
            insert_meta(db, "check_ciphertext", b64encode(check));
            transaction.commit();
        }
        // A vault that another program created since the test above is never replaced.
        if (!durable_rename_no_replace(temporary, file)) {
            throw VaultExistsError(path().string());
        }
    } catch (...) {
        remove_quietly(temporary);
        throw;
    }
    open(password);
}

void Vault::open(std::string_view password) {
    if (is_open()) {
        return;
    }
    if (const auto problem = path_problem()) {
        throw VaultPathError(*problem);
    }
    VaultFile::Connection connection;
    Meta meta;
    try {
        file_.resolve();
        connection = file_.connect();
        leave_wal_mode(*connection.db);
        meta = read_meta(*connection.db);
    } catch (const VaultCorruptedError&) {
        throw;
    } catch (const std::exception& error) {
        if (is_lock_error(error)) {
            std::throw_with_nested(VaultBusyError(VAULT_BUSY));
        }
        unreadable_with_cause();
    }
    auto& db = connection.db;
    const auto version = meta.find("format_version");
    if (version == meta.end() || version->second.type != SQLITE_BLOB ||
        version->second.bytes != Bytes{'1'}) {
        throw VaultCorruptedError(UNKNOWN_VERSION);
    }
    const Bytes salt = decoded_meta(meta, "salt");
    const Bytes check_nonce = decoded_meta(meta, "check_nonce");
    const Bytes check = decoded_meta(meta, "check_ciphertext");

    Key key = derive_key(password, salt);
    Bytes plain;
    try {
        plain = aes_gcm_open(key, check_nonce, check, as_bytes(CHECK_AAD));
    } catch (const AuthenticationError&) {
        sodium_memzero(key.data(), key.size());
        std::throw_with_nested(WrongPasswordError(WRONG_PASSWORD));
    } catch (const std::invalid_argument&) {
        sodium_memzero(key.data(), key.size());
        unreadable_with_cause();
    }
    if (plain != Bytes(CHECK_VALUE.begin(), CHECK_VALUE.end())) {
        sodium_memzero(key.data(), key.size());
        throw VaultCorruptedError(INTEGRITY_FAILED);
    }
    try {
        db->exec("PRAGMA foreign_keys=ON");
    } catch (const std::exception&) {
        sodium_memzero(key.data(), key.size());
        unreadable_with_cause();
    }
    // Every later write checks that the file still holds this key material, as stored.
    file_.hold(std::move(connection),
               KeyMaterial{meta.at("salt").bytes, meta.at("check_nonce").bytes,
                           meta.at("check_ciphertext").bytes});
    key_ = key;
    has_key_ = true;
    sodium_memzero(key.data(), key.size());
}

void Vault::close() noexcept {
    file_.close();
    own_change_.reset();
    wipe_key();
}

void Vault::wipe_key() noexcept {
    sodium_memzero(key_.data(), key_.size());
    has_key_ = false;
}

Vault::OpenState Vault::require_open() {
    if (!file_.is_open() || !has_key_) {
        throw std::logic_error(VAULT_NOT_OPEN);
    }
    return OpenState{file_.connection(), key_};
}

Vault::OpenState::~OpenState() {
    sodium_memzero(key.data(), key.size());
}

// A vault left in write-ahead-log mode by another tool keeps committed pages in its "-wal"
// beside it, which a sync tool would not carry with the file: they are put back into the file,
// and the file into the rollback mode it was created in, before anything reads it.
void leave_wal_mode(SQLite::Database& db) {
    const std::string mode = db.execAndGet("PRAGMA journal_mode").getString();
    if (mode == "wal") {
        const std::string now = db.execAndGet("PRAGMA journal_mode=DELETE").getString();
        if (now != "delete") {
            throw SQLite::Exception("le journal WAL du coffre n'a pas pu être appliqué",
                                    SQLITE_BUSY);
        }
    }
}

void copy_database(SQLite::Database& source, const std::filesystem::path& destination) {
    // The file exists already, made exclusively by the caller; a link put in its place since
    // is refused rather than written through.
    SQLite::Database target(destination, SQLite::OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    // A new file has nothing to roll back to, and a rollback journal left by a crash in the
    // middle would lie beside the backup for good: pruning knows only backups.
    target.exec("PRAGMA journal_mode=OFF");
    SQLite::Backup backup(target, source);
    const int result = backup.executeStep(-1);
    // A busy or locked source is reported as a code, not thrown; a partial copy is no copy.
    if (result != SQLITE_DONE) {
        throw SQLite::Exception("copie de la base de données incomplète", result);
    }
}

}  // namespace quivane
