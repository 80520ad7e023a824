// Structured mutations of a valid vault: the tables' shape (hostile ones among them: triggers,
// generated or extra columns, virtual tables), the `meta` table's rows (missing, extra,
// repeated) and their values (any storage class, any length, damaged or foreign), opened with
// the right, a wrong or an empty password. The outcome must be the one that the documented
// opening steps give for the rows actually stored.

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "fuzz_sql.hpp"
#include "meta_input.hpp"
#include "vault/base64.hpp"
#include "vault/cipher.hpp"
#include "vault_template.hpp"

using namespace quivane;
using namespace quivane::fuzz;

namespace {

struct StoredValue {
    int type;
    Bytes bytes;
};

// The opening steps, followed for what the file holds.
OpenOutcome expected_outcome(SQLite::Database& db, MetaShape shape, std::string_view password) {
    std::map<std::string, StoredValue, std::less<>> meta;
    try {
        // A file with anything but the vault's tables is refused before it is read.
        if (!is_vault_schema(shape)) {
            return OpenOutcome::unreadable;
        }
        SQLite::Statement query(db, "SELECT key, value FROM meta");
        while (query.executeStep()) {
            const SQLite::Column value = query.getColumn(1);
            const int type = value.getType();
            const auto* data = static_cast<const unsigned char*>(value.getBlob());
            // Two rows of one key (text and BLOB keys both pass the primary key) leave no
            // telling which the file means.
            const auto [slot, fresh] = meta.try_emplace(query.getColumn(0).getString());
            if (!fresh) {
                return OpenOutcome::unreadable;
            }
            slot->second = {type, Bytes(data, data + value.getBytes())};
        }
    } catch (const SQLite::Exception&) {
        return OpenOutcome::unreadable;
    }
    const auto version = meta.find("format_version");
    if (version == meta.end() || version->second.type != SQLITE_BLOB ||
        version->second.bytes != Bytes{'1'}) {
        return OpenOutcome::unknown_version;
    }
    std::array<Bytes, 3> decoded;
    const std::array<std::string_view, 3> names = {"salt", "check_nonce", "check_ciphertext"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto it = meta.find(names[i]);
        if (it == meta.end() ||
            (it->second.type != SQLITE_BLOB && it->second.type != SQLITE_TEXT)) {
            return OpenOutcome::unreadable;
        }
        try {
            decoded[i] = b64decode(std::span<const unsigned char>(it->second.bytes));
        } catch (const std::invalid_argument&) {
            return OpenOutcome::unreadable;
        }
    }
    if (password.empty()) {
        return OpenOutcome::empty_password;
    }
    if (decoded[1].size() != NONCE_BYTES) {
        return OpenOutcome::unreadable;
    }
    const Key key = Vault::derive_key(password, decoded[0]);
    try {
        const Bytes plain = aes_gcm_open(key, decoded[1], decoded[2], as_bytes(CHECK_AAD));
        return plain == to_bytes(CHECK_VALUE) ? OpenOutcome::opened : OpenOutcome::integrity_failed;
    } catch (const AuthenticationError&) {
        return OpenOutcome::wrong_password;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enable_memory_databases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const VaultTemplate& made = vault_template();
    const MetaInput input = MetaInput::read({data, size});
    // In memory: the file system calls of a real file would cost more than everything else.
    const std::string path = memory_database_name("meta");
    const auto holder = build_meta_file(path, input, made);

    const OpenOutcome expected = expected_outcome(*holder, input.shape, input.password);
    Vault vault(path);
    const OpenOutcome actual = open_checked(vault, input.password);
    if (actual != expected) {
        finding(std::string("opening gave '") + outcome_name(actual) + "', the steps give '" +
                outcome_name(expected) + "'");
    }
    if (actual == OpenOutcome::opened) {
        list_checked(vault);
    }
    vault.close();
    return 0;
}
