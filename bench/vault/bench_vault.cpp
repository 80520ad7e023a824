// Vault costs: key derivation against a bare libsodium call, opening and listing vaults of
// several sizes, and one change of a 10,000-entry vault (backup included).
#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/bench_vaults.hpp"
#include "support/scratch.hpp"
#include "vault/base64.hpp"
#include "vault/vault.hpp"

namespace {

using namespace quivane;
using bench::scratch_folder;
using bench::typical_entry;

const std::string PASSWORD = "mot de passe de banc";

void BM_DeriveKey(benchmark::State& state) {
    const Bytes salt(SALT_BYTES, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vault::derive_key(PASSWORD, salt));
    }
}
BENCHMARK(BM_DeriveKey)->Unit(benchmark::kMillisecond);

void BM_BareLibsodiumScrypt(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::bare_derivation(PASSWORD));
    }
}
BENCHMARK(BM_BareLibsodiumScrypt)->Unit(benchmark::kMillisecond);

void BM_OpenAndList(benchmark::State& state) {
    const auto path = bench::vault_with(static_cast<int>(state.range(0)), PASSWORD);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::open_and_list(path, PASSWORD));
    }
}
BENCHMARK(BM_OpenAndList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListEntries(benchmark::State& state) {
    Vault vault(bench::vault_with(static_cast<int>(state.range(0)), PASSWORD));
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
    Vault vault(bench::vault_with(static_cast<int>(count), PASSWORD));
    vault.open(PASSWORD);
    for (auto _ : state) {
        auto listing = std::make_unique<Listing>();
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
    const auto source = bench::vault_with(static_cast<int>(state.range(0)), PASSWORD);
    const auto path = scratch_folder() / "refresh" / "coffre.quivane";
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    Vault vault(path);
    vault.open(PASSWORD);
    Vault other(path, 0);
    other.open(PASSWORD);
    Listing listing;
    vault.refresh_listing(listing);
    for (auto _ : state) {
        state.PauseTiming();
        Entry changed = vault.listed_entry(listing, listing.size() / 2);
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
    const auto source = bench::vault_with(static_cast<int>(state.range(0)), PASSWORD);
    const auto path = scratch_folder() / "add" / "coffre.quivane";
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    Vault vault(path);
    vault.open(PASSWORD);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vault.add_entry(typical_entry(++i)));
    }
}
BENCHMARK(BM_AddEntry)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same change written in place, as it was before changes went through a private copy: an
// online-backup copy of the whole file into the backup folder, flushed, then the insert and
// its commit under a rollback journal. The yardstick for the copy-and-rename cost above.
void BM_AddEntryWrittenInPlace(benchmark::State& state) {
    const auto source = bench::vault_with(static_cast<int>(state.range(0)), PASSWORD);
    const auto folder = scratch_folder() / "en-place";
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
        const auto [nonce, sealed] = Vault::encrypt_entry_with_key(typical_entry(++i), key);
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
