// The command-line tool in the process, as a user runs it: the import of 10,000 CSV rows into
// a vault that holds one entry, and ls and check of a 100,000-entry vault. Each run includes
// the key derivation of the opening; BM_OpenAndList is the reference of the ls goal.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/commands.hpp"
#include "cli/export_format.hpp"
#include "support/bench_vaults.hpp"
#include "support/scratch.hpp"

namespace {

using namespace quivane;
using bench::scratch_folder;

const std::string PASSWORD = "mot de passe de banc";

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
        entries.push_back(bench::typical_entry(i + 1));
    }
    const auto csv = scratch_folder() / "import.csv";
    std::ofstream(csv) << cli::entries_csv(entries);
    const auto source = bench::vault_with(1, PASSWORD);
    for (auto _ : state) {
        state.PauseTiming();
        const auto target = scratch_folder() / "import" / "coffre.quivane";
        std::filesystem::remove_all(target.parent_path());
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(source, target);
        state.ResumeTiming();
        run({"import", csv.string(), target.string()});
    }
}
BENCHMARK(BM_ImportCsv)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Ls(benchmark::State& state) {
    const auto path = bench::vault_with(static_cast<int>(state.range(0)), PASSWORD);
    for (auto _ : state) {
        run({"ls", path.string()});
    }
}
BENCHMARK(BM_Ls)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Check(benchmark::State& state) {
    const auto path = bench::vault_with(static_cast<int>(state.range(0)), PASSWORD);
    for (auto _ : state) {
        run({"check", path.string()});
    }
}
BENCHMARK(BM_Check)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reference of the ls goal: the bare opening (one key derivation) and listing.
void BM_OpenAndList(benchmark::State& state) {
    const auto path = bench::vault_with(static_cast<int>(state.range(0)), PASSWORD);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::open_and_list(path, PASSWORD));
    }
}
BENCHMARK(BM_OpenAndList)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
