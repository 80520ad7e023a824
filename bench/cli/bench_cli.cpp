// The command-line tool in the process, as a user runs it: the import of 10,000 CSV rows into
// a vault that holds one entry, and ls and check of a 100,000-entry vault. Each run includes
// the key derivation of the opening; BM_OpenAndList is the reference of the ls goal.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/commands.hpp"
#include "cli/export_format.hpp"
#include "vault/base64.hpp"

namespace {

using namespace quivane;

const std::string PASSWORD = "mot de passe de banc";

std::filesystem::path bench_root() {
    static const auto* root = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quivane-bench-cli-XXXXXX").string();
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

// Entries written straight into the table, so that building the vault takes no backups.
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

// One run of the tool with the master password on its input and its output thrown away.
int run(const std::vector<std::string>& args) {
    std::istringstream input(PASSWORD + "\n");
    std::ostringstream out;
    std::ostringstream err;
    cli::Terminal terminal(input, err, false);
    cli::Context context{out, err, terminal, false};
    const int status = cli::run_cli(args, context);
    if (status != 0) {
        std::fprintf(stderr, "%s", err.str().c_str());
        std::abort();
    }
    return status;
}

void BM_ImportCsv(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    std::vector<Entry> entries;
    for (int i = 0; i < rows; ++i) {
        entries.push_back(make_entry(i + 1));
    }
    const auto csv = bench_root() / "import.csv";
    std::ofstream(csv) << cli::entries_csv(entries);
    const auto source = vault_with(1);
    for (auto _ : state) {
        state.PauseTiming();
        const auto target = bench_root() / "import" / "coffre.quivane";
        std::filesystem::remove_all(target.parent_path());
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(source, target);
        state.ResumeTiming();
        run({"import", csv.string(), target.string()});
    }
}
BENCHMARK(BM_ImportCsv)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Ls(benchmark::State& state) {
    const auto path = vault_with(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        run({"ls", path.string()});
    }
}
BENCHMARK(BM_Ls)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Check(benchmark::State& state) {
    const auto path = vault_with(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        run({"check", path.string()});
    }
}
BENCHMARK(BM_Check)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reference of the ls goal: the bare opening (one key derivation) and listing.
void BM_OpenAndList(benchmark::State& state) {
    const auto path = vault_with(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Vault vault(path);
        vault.open(PASSWORD);
        benchmark::DoNotOptimize(vault.list_entries());
    }
}
BENCHMARK(BM_OpenAndList)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
