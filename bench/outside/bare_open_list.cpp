// The floor of opening and listing a vault, measured from outside: the least a program can do
// to list the vault's entries. It opens the SQLite file, reads the salt, derives the key once
// with the vault's scrypt parameters, reads every entry row and AES-256-GCM-opens it, and does
// nothing more (no parsing, no sorting, no folding):
//   bare_open_list PATH PASSWORD
// Prints "name value" lines: times in milliseconds.
#include <sodium.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "support/clocks.hpp"
#include "vault/constants.hpp"

using quivane::bench::cpu_ms;
using quivane::bench::wall_ms;

namespace {

// True only when the salt row exists and its whole text decodes; without a row, `found` stays
// false.
bool read_salt(sqlite3* db, std::vector<unsigned char>& salt) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT CAST(value AS TEXT) FROM meta WHERE key = 'salt'", -1,
                           &query, nullptr) != SQLITE_OK) {
        return false;
    }
    bool found = false;
    if (sqlite3_step(query) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        const auto length = static_cast<std::size_t>(sqlite3_column_bytes(query, 0));
        // Base64 text is longer than the bytes it encodes, so its length is room enough: 24
        // characters with padding decode to 16 bytes, and the second resize trims to that.
        salt.resize(length);
        std::size_t decoded = 0;
        // With no end pointer given, characters left over after the base64 make the decoding fail
        // instead of being ignored.
        found = sodium_base642bin(salt.data(), salt.size(), text, length, nullptr, &decoded,
                                  nullptr, sodium_base64_VARIANT_URLSAFE) == 0;
        salt.resize(decoded);
    }
    // Finalized only after decoding, because `text` points into memory the statement owns.
    sqlite3_finalize(query);
    return found;
}

}  // namespace

int main(int argc, char* argv[]) {
    // sodium_init must come before the AES check, which relies on the processor features it
    // detects; the short-circuit keeps that order.
    if (argc != 3 || sodium_init() < 0 || crypto_aead_aes256gcm_is_available() == 0) {
        std::fprintf(stderr, "usage: bare_open_list PATH PASSWORD (AES-NI needed)\n");
        return 2;
    }
    // The clocks start before the database is opened, so the file opening and the salt query count
    // towards the totals, but process start-up does not.
    const double wall = wall_ms();
    const double cpu = cpu_ms();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        return 1;
    }
    std::vector<unsigned char> salt;
    if (!read_salt(db, salt)) {
        return 1;
    }
    const std::string password = argv[2];
    std::array<unsigned char, quivane::KEY_BYTES> key{};
    // The low-level call takes N, r and p directly, so the cost is exactly that of the vault's
    // constants.
    if (crypto_pwhash_scryptsalsa208sha256_ll(
            reinterpret_cast<const std::uint8_t*>(password.data()), password.size(), salt.data(),
            salt.size(), quivane::SCRYPT_N, quivane::SCRYPT_R, quivane::SCRYPT_P, key.data(),
            key.size()) != 0) {
        return 1;
    }
    // Splits the CPU time: list_cpu_ms counts from here and leaves the derivation out.
    const double derived_cpu = cpu_ms();
    crypto_aead_aes256gcm_state state;
    // Expands the key once; every row then reuses the state instead of paying for the key schedule
    // again.
    crypto_aead_aes256gcm_beforenm(&state, key.data());

    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, nonce, ciphertext FROM entries", -1, &rows, nullptr) !=
        SQLITE_OK) {
        return 1;
    }
    std::vector<unsigned char> plain;
    long long listed = 0;
    // The same associated data goes with every row; it must equal what the entry was sealed with,
    // or the tag check fails.
    const auto* aad = reinterpret_cast<const unsigned char*>(quivane::ENTRY_AAD.data());
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const auto* nonce = static_cast<const unsigned char*>(sqlite3_column_blob(rows, 1));
        const auto* sealed = static_cast<const unsigned char*>(sqlite3_column_blob(rows, 2));
        const auto sealed_bytes = static_cast<unsigned long long>(sqlite3_column_bytes(rows, 2));
        // A sealed entry is the ciphertext plus a 16-byte tag, so a shorter blob cannot be opened.
        if (nonce == nullptr || sqlite3_column_bytes(rows, 1) != crypto_aead_aes256gcm_NPUBBYTES ||
            sealed_bytes < crypto_aead_aes256gcm_ABYTES) {
            return 1;
        }
        // Sized to the sealed length, 16 bytes more than the plaintext needs. The buffer is shared
        // by all rows, so it reallocates only when a row is longer than any before.
        plain.resize(sealed_bytes);
        unsigned long long opened = 0;
        // One row that does not authenticate ends the run with status 1, which bench_outside takes
        // as a failed child.
        if (crypto_aead_aes256gcm_decrypt_afternm(plain.data(), &opened, nullptr, sealed,
                                                  sealed_bytes, aad, quivane::ENTRY_AAD.size(),
                                                  nonce, &state) != 0) {
            return 1;
        }
        ++listed;
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    // bench_outside compares `listed` with the entry count it asked for, so a listing cut short is
    // not taken as a floor.
    std::printf("listed %lld\nopen_list_wall_ms %.3f\nopen_list_cpu_ms %.3f\n", listed,
                wall_ms() - wall, cpu_ms() - cpu);
    std::printf("list_cpu_ms %.3f\n", cpu_ms() - derived_cpu);
    return 0;
}
