// The command-line tool in the process, as a user runs it: the import of 10,000 CSV rows into
// a vault that holds one entry, and ls and check of a 100,000-entry vault; and in a process of
// its own, the import of 100,000 entries of each family of formats with its peak memory. Each run
// includes the key derivation of the opening; BM_OpenAndList is the reference of the ls goal.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/commands.hpp"
#include "import/export_format.hpp"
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
    std::ofstream(csv) << import::entries_csv(entries);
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

// The tool run as its own process, as a user runs it, so that its peak memory is its own:
// wait4 gives the child's maximum resident set size. Gives that peak in bytes.
long run_child(const std::vector<std::string>& args) {
    int input[2];
    if (pipe(input) != 0) {
        std::abort();
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        close(input[0]);
        close(input[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        std::vector<char*> argv = {const_cast<char*>(QUIVANE_CLI_PATH)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(QUIVANE_CLI_PATH, argv.data());
        _exit(127);
    }
    close(input[0]);
    const std::string line = PASSWORD + "\n";
    if (write(input[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::abort();
    }
    close(input[1]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "quivane-cli %s failed\n", args.front().c_str());
        std::abort();
    }
    return usage.ru_maxrss * 1024L;  // kilobytes on Linux
}

// The peak against the bound that a reading of a file of `file_bytes` keeps within: four times
// the file, and 64 MB for the program itself. peak_per_bound is below 1 when it holds.
void report_peak(benchmark::State& state, long peak, std::uintmax_t file_bytes) {
    const double bound = 4.0 * static_cast<double>(file_bytes) + 64e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
    state.counters["bound_MB"] = bound / 1e6;
    state.counters["peak_per_bound"] = static_cast<double>(peak) / bound;
}

// KeePass's XML export of `entries`, in one group.
std::string keepass_xml(const std::vector<Entry>& entries) {
    const auto escaped = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                default:
                    out += c;
            }
        }
        return out;
    };
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeePassFile><Root><Group>"
        "<Name>Racine</Name>\n";
    for (const Entry& entry : entries) {
        xml += "<Entry>";
        for (const auto& [key, value] :
             {std::pair<const char*, const std::string*>{"Title", &entry.service},
              {"UserName", &entry.login},
              {"Password", &entry.password},
              {"URL", &entry.url},
              {"Notes", &entry.note}}) {
            xml += std::string("<String><Key>") + key + "</Key><Value>" + escaped(*value) +
                   "</Value></String>";
        }
        xml += "</Entry>\n";
    }
    return xml + "</Group></Root></KeePassFile>\n";
}

// The import of `rows` entries from each family of formats, the tool in its own process; the
// counters give its peak memory and the file's size.
void BM_ImportFamily(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(1));
    std::vector<Entry> entries;
    for (int i = 0; i < rows; ++i) {
        entries.push_back(bench::typical_entry(i + 1));
    }
    const char* families[] = {"csv", "json", "xml"};
    const std::string family = families[state.range(0)];
    state.SetLabel(family);
    const auto file = scratch_folder() / ("famille." + family);
    std::ofstream(file) << (family == "csv"    ? import::entries_csv(entries)
                            : family == "json" ? import::entries_json(entries)
                                               : keepass_xml(entries));
    entries.clear();
    const auto source = bench::vault_with(1, PASSWORD);
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto target = scratch_folder() / "famille" / "coffre.quivane";
        std::filesystem::remove_all(target.parent_path());
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(source, target);
        state.ResumeTiming();
        peak = std::max(peak, run_child({"import", file.string(), target.string()}));
    }
    report_peak(state, peak, std::filesystem::file_size(file));
}
BENCHMARK(BM_ImportFamily)
    ->ArgsProduct({{0, 1, 2}, {100000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The export of a vault of `count` entries and the dry-run import of that export into the
// same vault, where every row is a duplicate: each the tool in its own process, its peak
// against the bound of the export file's size. A million entries take minutes to make and
// read; only `make bench` runs it.
void BM_ExportAndDryRun(benchmark::State& state) {
    const int count = static_cast<int>(state.range(1));
    const bool dry_run = state.range(0) == 1;
    state.SetLabel(dry_run ? "import --dry-run" : "export");
    const auto& vault = bench::vault_with(count, PASSWORD);
    const auto file = scratch_folder() / ("export-" + std::to_string(count) + ".csv");
    if (!std::filesystem::exists(file)) {
        run_child({"export", file.string(), vault.string()});
    }
    long peak = 0;
    for (auto _ : state) {
        if (dry_run) {
            peak = std::max(peak, run_child({"import", file.string(), vault.string(), "-n"}));
        } else {
            std::filesystem::remove(file);
            peak = std::max(peak, run_child({"export", file.string(), vault.string()}));
        }
    }
    report_peak(state, peak, std::filesystem::file_size(file));
}
BENCHMARK(BM_ExportAndDryRun)
    ->ArgsProduct({{0, 1}, {1000000}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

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
