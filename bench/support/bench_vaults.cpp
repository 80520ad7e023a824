/*
 * Builds vaults of generated entries and times the raw work on them. An entry maker turns an index
 * into the same entry on each call; write_vault encrypts these through a Vault, closes it, then
 * inserts the sealed rows through its own SQLite connection. vault_with caches the resulting paths
 * for the life of the process, while open_and_list and bare_derivation do the work being measured.
 */
#include "support/bench_vaults.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <map>
#include <vector>

#include "support/scratch.hpp"
#include "vault/vault.hpp"

namespace quivane::bench {

Entry typical_entry(int i) {
    return Entry{.service = "Service " + std::to_string(i * 7919 % 100000) + " Élan",
                 .login = "utilisateur" + std::to_string(i) + "@exemple.fr",
                 .password = "Mot-de-passe!" + std::to_string(i * 31),
                 .url = "https://service" + std::to_string(i) + ".exemple.fr/connexion",
                 .expiration = "31/12/2030",
                 .note = "Une note de quelques mots\nsur deux lignes."};
}

Entry window_entry(int i) {
    static constexpr std::array<const char*, 12> WORDS = {
        "Banque", "École",   "Mutuelle", "Crédit",   "Énergie", "Santé",
        "Voyage", "Musique", "Forum",    "Boutique", "Straße",  "Œuvre"};
    Entry entry;
    // The multiplier shares no factor with the modulus, so numbers repeat only after 100003
    // entries, and they come out of order: i = 13 gives "École 2944 compte".
    entry.service = std::string(WORDS[static_cast<std::size_t>(i) % WORDS.size()]) + " " +
                    std::to_string(i * 7919 % 100003) + " compte";
    entry.login = "utilisateur" + std::to_string(i) + "@example.fr";
    entry.password = "Tr0ub4dor&3-" + std::to_string(i);
    entry.url = "https://service" + std::to_string(i) + ".example.fr";
    entry.note = i % 10 == 0 ? "Une note de quelques mots." : "";
    return entry;
}

void write_vault(const std::filesystem::path& path, const std::string& password, int count,
                 Entry (*make)(int)) {
    // Declared outside the block so that the sealed rows outlive the vault, which must be open to
    // encrypt and closed before the second connection writes.
    std::vector<Vault::Sealed> sealed;
    {
        Vault vault(path);
        vault.create(password);
        sealed.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            sealed.push_back(vault.encrypt_entry(make(i)));
        }
        vault.close();
    }
    SQLite::Database database(path.string(), SQLite::OPEN_READWRITE);
    // Rolls back on destruction unless committed, so an exception in the loop leaves no partial
    // rows.
    SQLite::Transaction transaction(database);
    SQLite::Statement insert(database,
                             "INSERT INTO entries (nonce, ciphertext, created_at, updated_at) "
                             "VALUES (?, ?, '2026-01-01T00:00:00', '2026-01-01T00:00:00')");
    for (const auto& [nonce, ciphertext] : sealed) {
        insert.bind(1, nonce.data(), static_cast<int>(nonce.size()));
        insert.bind(2, ciphertext.data(), static_cast<int>(ciphertext.size()));
        insert.exec();
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        insert.reset();
    }
    transaction.commit();
}

const std::filesystem::path& vault_with(int count, const std::string& password) {
    static std::map<int, std::filesystem::path> made;
    // The key is the count alone: a later call with the same count gets the first vault, whatever
    // its password. Map nodes don't move, so returned references stay valid as sizes are added.
    std::filesystem::path& path = made[count];
    if (path.empty()) {
        path = scratch_folder() / ("v" + std::to_string(count)) / "coffre.quivane";
        write_vault(path, password, count, typical_entry);
    }
    return path;
}

std::size_t open_and_list(const std::filesystem::path& path, const std::string& password) {
    Vault vault(path);
    vault.open(password);
    const std::vector<Entry> entries = vault.list_entries();
    benchmark::DoNotOptimize(entries.data());
    return entries.size();
}

int bare_derivation(const std::string& password) {
    const std::array<unsigned char, SALT_BYTES> salt{};
    std::array<unsigned char, KEY_BYTES> key{};
    // The low-level call takes N, r and p directly instead of operation and memory limits.
    const int status = crypto_pwhash_scryptsalsa208sha256_ll(
        reinterpret_cast<const std::uint8_t*>(password.data()), password.size(), salt.data(),
        salt.size(), SCRYPT_N, SCRYPT_R, SCRYPT_P, key.data(), key.size());
    benchmark::DoNotOptimize(key);
    return status;
}

}  // namespace quivane::bench
