// Vault costs: key derivation against a bare libsodium call, opening and listing vaults of
// several sizes, and one change of a 10,000-entry vault (backup included).
#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "vault/base64.hpp"
#include "vault/vault.hpp"

namespace {

using namespace quivane;

const std::string PASSWORD = "mot de passe de banc";

std::filesystem::path bench_root() {
    // Never destroyed, so the exit handler that removes the folder can still read it.
    static const auto* root = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quivane-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return new std::filesystem::path(pattern);
    }();
    static const bool cleanup = [] {
        return std::atexit([] { std::filesystem::remove_all(*root); }) == 0;
    }();
    (void)cleanup;
    return *root;
}

Entry make_entry(int i) {
    return Entry{.service = "Service " + std::to_string(i * 7919 % 100000) + " Élan",
                 .login = "utilisateur" + std::to_string(i) + "@exemple.fr",
                 .password = "Mot-de-passe!" + std::to_string(i * 31),
                 .url = "https://service" + std::to_string(i) + ".exemple.fr/connexion",
                 .expiration = "31/12/2030",
                 .note = "Une note de quelques mots\nsur deux lignes."};
}

// A vault with `count` entries, written straight into the table so that building it does not
// take a backup per entry. Built once per size and process.
std::filesystem::path vault_with(int count) {
    static std::map<int, std::filesystem::path> made;
    if (auto it = made.find(count); it != made.end()) {
        return it->second;
    }
    const auto path = bench_root() / ("v" + std::to_string(count)) / "coffre.quivane";
    Vault vault(path);
    vault.create(PASSWORD);
    vault.close();
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    const Bytes salt =
        b64decode(db.execAndGet("SELECT value FROM meta WHERE key='salt'").getString());
    const Key key = Vault::derive_key(PASSWORD, salt);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT INTO entries (nonce, ciphertext, created_at, updated_at)"
                             " VALUES (?, ?, '2026-01-01T00:00:00', '2026-01-01T00:00:00')");
    for (int i = 0; i < count; ++i) {
        const auto [nonce, sealed] = Vault::encrypt_entry_with_key(make_entry(i), key);
        insert.reset();
        insert.bind(1, nonce.data(), static_cast<int>(nonce.size()));
        insert.bind(2, sealed.data(), static_cast<int>(sealed.size()));
        insert.exec();
    }
    transaction.commit();
    made[count] = path;
    return path;
}

void BM_DeriveKey(benchmark::State& state) {
    const Bytes salt(SALT_BYTES, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vault::derive_key(PASSWORD, salt));
    }
}
BENCHMARK(BM_DeriveKey)->Unit(benchmark::kMillisecond);

void BM_BareLibsodiumScrypt(benchmark::State& state) {
    const Bytes salt(SALT_BYTES, 1);
    unsigned char key[32];
    for (auto _ : state) {
        const int rc = crypto_pwhash_scryptsalsa208sha256_ll(
            reinterpret_cast<const std::uint8_t*>(PASSWORD.data()), PASSWORD.size(), salt.data(),
            salt.size(), SCRYPT_N, SCRYPT_R, SCRYPT_P, key, sizeof key);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_BareLibsodiumScrypt)->Unit(benchmark::kMillisecond);

void BM_OpenAndList(benchmark::State& state) {
    const auto path = vault_with(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Vault vault(path);
        vault.open(PASSWORD);
        benchmark::DoNotOptimize(vault.list_entries());
    }
}
BENCHMARK(BM_OpenAndList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListEntries(benchmark::State& state) {
    Vault vault(vault_with(static_cast<int>(state.range(0))));
    vault.open(PASSWORD);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vault.list_entries());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListEntries)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The cost of a first listing per entry, on one core: every thread's CPU time counts, and the
// list's destruction is left out. The real time of the same work shows what two cores give.
void BM_ListingPerEntry(benchmark::State& state) {
    const auto count = state.range(0);
    Vault vault(vault_with(static_cast<int>(count)));
    vault.open(PASSWORD);
    for (auto _ : state) {
        auto listing = std::make_unique<EntryListing>();
        vault.refresh_listing(*listing);
        state.PauseTiming();
        listing.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_entry"] = benchmark::Counter(
        static_cast<double>(count) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListingPerEntry)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ListingPerEntry)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A reload after one change made by another connection: every row's id and nonce are read,
// one row is decrypted.
void BM_RefreshAfterOneChange(benchmark::State& state) {
    const auto source = vault_with(static_cast<int>(state.range(0)));
    const auto path = bench_root() / "refresh" / "coffre.quivane";
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    Vault vault(path);
    vault.open(PASSWORD);
    Vault other(path, 0);
    other.open(PASSWORD);
    EntryListing listing;
    vault.refresh_listing(listing);
    for (auto _ : state) {
        state.PauseTiming();
        Entry changed = listing.entries[listing.entries.size() / 2];
        changed.password += "!";
        other.update_entry(changed);
        state.ResumeTiming();
        vault.refresh_listing(listing);
    }
}
BENCHMARK(BM_RefreshAfterOneChange)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One change as the program makes it: working copy, seal, insert, commit, backup, rename,
// prune.
void BM_AddEntry(benchmark::State& state) {
    const auto source = vault_with(static_cast<int>(state.range(0)));
    const auto path = bench_root() / "add" / "coffre.quivane";
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    Vault vault(path);
    vault.open(PASSWORD);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vault.add_entry(make_entry(++i)));
    }
}
BENCHMARK(BM_AddEntry)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same change written in place, as it was before changes went through a private copy: an
// online-backup copy of the whole file into the backup folder, flushed, then the insert and
// its commit under a rollback journal. The yardstick for the copy-and-rename cost above.
void BM_AddEntryWrittenInPlace(benchmark::State& state) {
    const auto source = vault_with(static_cast<int>(state.range(0)));
    const auto folder = bench_root() / "en-place";
    const auto path = folder / "coffre.quivane";
    std::filesystem::create_directories(folder / "Sauvegardes");
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    const Bytes salt =
        b64decode(db.execAndGet("SELECT value FROM meta WHERE key='salt'").getString());
    const Key key = Vault::derive_key(PASSWORD, salt);
    int i = 0;
    for (auto _ : state) {
        const auto backup =
            folder / "Sauvegardes" / ("coffre_" + std::to_string(i % 20) + ".quivane");
        std::filesystem::remove(backup);
        {
            SQLite::Database target(backup, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            target.exec("PRAGMA journal_mode=OFF");
            SQLite::Backup copy(target, db);
            copy.executeStep(-1);
        }
        const int fd = ::open(backup.c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
        const auto [nonce, sealed] = Vault::encrypt_entry_with_key(make_entry(++i), key);
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement insert(db,
                                 "INSERT INTO entries (nonce, ciphertext, created_at, updated_at)"
                                 " VALUES (?, ?, '2026-01-01T00:00:00', '2026-01-01T00:00:00')");
        insert.bind(1, nonce.data(), static_cast<int>(nonce.size()));
        insert.bind(2, sealed.data(), static_cast<int>(sealed.size()));
        insert.exec();
        transaction.commit();
    }
}
BENCHMARK(BM_AddEntryWrittenInPlace)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
