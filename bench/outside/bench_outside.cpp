// Measures taken from outside the processes, each as a ratio to its floor in the same run:
// the floor program is a bare Qt window with a line edit (floor_window), and the program's own
// start-up is driven by quivane_session. Each child's peak resident memory and CPU time come
// from the kernel when it ends (wait4), so they include everything the process loads.
// Figures are medians of a few runs per case.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/benchmark_main.hpp"
#include "support/scratch.hpp"
#include "support/session_password.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int RUNS = 3;
constexpr int KEYS = 200;
constexpr int CHANGES = 8;

fs::path own_folder;

// One child's printed figures, and its peak memory (MiB) and CPU time (ms) from the kernel.
struct Child {
    std::map<std::string, double> figures;
    bool ok = false;
};

// A program of this folder by its name, or another by its path. `input`, when given, is the
// child's standard input; a child whose output is not figures (`figures` false) writes it to
// /dev/null, as a user's terminal would take it, and prints nothing read here.
Child run_child(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& input = {}, bool figures = true) {
    Child child;
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0) {
        return child;
    }
    const std::string path =
        program.find('/') == std::string::npos ? (own_folder / program).string() : program;
    const pid_t pid = fork();
    if (pid == 0) {
        if (figures) {
            dup2(out[1], STDOUT_FILENO);
        } else {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
        }
        dup2(in[0], STDIN_FILENO);
        close(out[0]);
        close(out[1]);
        close(in[0]);
        close(in[1]);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    // Small enough for the pipe's buffer: written whole before the child reads it.
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
        close(in[1]);
        return child;
    }
    close(in[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        return child;
    }
    child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream lines(text);
    std::string name;
    double value;
    while (lines >> name >> value) {
        child.figures[name] = value;
    }
    child.figures["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    child.figures["process_cpu_ms"] =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return child;
}

// The median of each figure over the runs given; empty if one run failed.
std::map<std::string, double> medians_of(const std::vector<Child>& children) {
    std::map<std::string, std::vector<double>> runs;
    for (const Child& child : children) {
        if (!child.ok) {
            return {};
        }
        for (const auto& [name, value] : child.figures) {
            runs[name].push_back(value);
        }
    }
    std::map<std::string, double> medians;
    for (auto& [name, values] : runs) {
        std::sort(values.begin(), values.end());
        medians[name] = values[values.size() / 2];
    }
    return medians;
}

// The median of each figure over RUNS runs of the child; empty if one run failed.
std::map<std::string, double> median_of_runs(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             const std::string& input = {}, bool figures = true) {
    std::vector<Child> children;
    for (int run = 0; run < RUNS; ++run) {
        children.push_back(run_child(program, arguments, input, figures));
        if (!children.back().ok) {
            break;
        }
    }
    return medians_of(children);
}

// A data directory holding a vault of `count` entries, made once per run.
std::string home_with(int count) {
    const fs::path home = quivane::bench::scratch_folder() / ("home-" + std::to_string(count));
    if (!fs::exists(home / "coffre.quivane")) {
        fs::create_directories(home);
        run_child("session_vault", {std::to_string(count), (home / "coffre.quivane").string()});
    }
    return home.string();
}

// The floors, filled by the floor cases, which run first.
std::map<std::string, double> bare_window;
std::map<std::string, double> window_and_derivation;
// By vault size.
std::map<int, std::map<std::string, double>> bare_open_and_list;

constexpr const char* SESSION_PASSWORD_TEXT = quivane::bench::SESSION_PASSWORD;

void report(benchmark::State& state, const std::map<std::string, double>& figures) {
    if (figures.empty()) {
        state.SkipWithError("a child process failed");
        return;
    }
    for (const auto& [name, value] : figures) {
        state.counters[name] = value;
    }
    // Every figure is read with the load it was taken under.
    double load = 0;
    if (getloadavg(&load, 1) == 1) {
        state.counters["load_average"] = load;
    }
}

void BM_FloorBareWindow(benchmark::State& state) {
    for (auto _ : state) {
        bare_window = median_of_runs("floor_window", {"--keys=" + std::to_string(KEYS)});
    }
    report(state, bare_window);
}
BENCHMARK(BM_FloorBareWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FloorWindowAndDerivation(benchmark::State& state) {
    for (auto _ : state) {
        window_and_derivation = median_of_runs("floor_window", {"--derive"});
    }
    report(state, window_and_derivation);
}
BENCHMARK(BM_FloorWindowAndDerivation)->Iterations(1)->Unit(benchmark::kMillisecond);

// The least a program can do to list a vault: open, derive once, open every row. Before the
// cases that are measured against it.
void BM_FloorBareOpenAndList(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string vault = home_with(count) + "/coffre.quivane";
    std::map<std::string, double> figures;
    for (auto _ : state) {
        figures = median_of_runs("bare_open_list", {vault, SESSION_PASSWORD_TEXT});
    }
    if (!figures.empty() && figures["listed"] != count) {
        state.SkipWithError("the bare listing did not read every entry");
        return;
    }
    if (!figures.empty() && !window_and_derivation.empty()) {
        figures["open_list_cpu_x_derivation"] =
            figures["open_list_cpu_ms"] / window_and_derivation["derive_cpu_ms"];
    }
    bare_open_and_list[count] = figures;
    report(state, figures);
}
BENCHMARK(BM_FloorBareOpenAndList)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The unlock screen alone, against the bare window.
void BM_UnlockScreen(benchmark::State& state) {
    std::map<std::string, double> figures;
    const std::string home = home_with(0);
    for (auto _ : state) {
        figures = median_of_runs("quivane_session", {"--home=" + home});
    }
    if (!figures.empty() && !bare_window.empty()) {
        figures["peak_over_bare_window_MiB"] = figures["peak_MiB"] - bare_window["peak_MiB"];
    }
    report(state, figures);
}
BENCHMARK(BM_UnlockScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

// Enter in the unlock screen to the painted main screen, then search keystrokes; the peak
// memory of the whole run.
void BM_UnlockToPaintedMainScreen(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string home = home_with(count);
    std::map<std::string, double> figures;
    for (auto _ : state) {
        figures = median_of_runs("quivane_session",
                                 {"--home=" + home, "--unlock", "--keys=" + std::to_string(KEYS)});
    }
    if (!figures.empty() && figures["listed"] != count) {
        state.SkipWithError("the main screen did not list every entry");
        return;
    }
    const auto floor = bare_open_and_list.find(count);
    if (!figures.empty() && floor != bare_open_and_list.end() && !floor->second.empty()) {
        figures["unlock_cpu_x_bare_open_and_list"] =
            figures["unlock_cpu_ms"] / floor->second["open_list_cpu_ms"];
    }
    if (!figures.empty() && !window_and_derivation.empty() && !bare_window.empty()) {
        figures["unlock_cpu_x_derivation"] =
            figures["unlock_cpu_ms"] / window_and_derivation["derive_cpu_ms"];
        figures["unlock_wall_x_derivation"] =
            figures["unlock_wall_ms"] / window_and_derivation["derive_wall_ms"];
        figures["keystroke_x_floor"] = figures["keystroke_ms"] / bare_window["keystroke_ms"];
        // Against the echo of a bare line edit, on the CPU clock.
        figures["narrowing_cpu_x_echo"] =
            figures["narrowing_cpu_ms"] / bare_window["keystroke_cpu_ms"];
        figures["widening_cpu_x_echo"] =
            figures["widening_cpu_ms"] / bare_window["keystroke_cpu_ms"];
        figures["peak_over_floor_MiB"] = figures["peak_MiB"] - window_and_derivation["peak_MiB"];
    }
    report(state, figures);
}
BENCHMARK(BM_UnlockToPaintedMainScreen)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One change through the window (0 add, 1 edit, 2 delete), from the click that stores it to
// the repainted window, in a copy of the vault made for each run: the mean of a few changes
// after a first one, which gives a bench vault's entries their identities.
void BM_OneChange(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    static constexpr const char* KINDS[] = {"add", "edit", "delete"};
    const std::string kind = KINDS[state.range(1)];
    const fs::path source = fs::path(home_with(count)) / "coffre.quivane";
    std::map<std::string, double> figures;
    for (auto _ : state) {
        std::vector<Child> children;
        for (int run = 0; run < RUNS; ++run) {
            // A folder of its own for each run: the program remembers, by path, the last
            // state it wrote, and would keep it as a conflict copy beside a vault copied over.
            static int copies = 0;
            const fs::path home =
                quivane::bench::scratch_folder() / ("home-change-" + std::to_string(++copies));
            fs::create_directories(home);
            fs::copy_file(source, home / "coffre.quivane");
            children.push_back(run_child("quivane_session",
                                         {"--home=" + home.string(), "--unlock", "--change=" + kind,
                                          "--changes=" + std::to_string(CHANGES)}));
            fs::remove_all(home);
        }
        figures = medians_of(children);
    }
    state.SetLabel(kind);
    report(state, figures);
}
BENCHMARK(BM_OneChange)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// quivane-cli ls of the vault, its listing thrown away, against the bare open-and-list.
void BM_CliLs(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string vault = home_with(count) + "/coffre.quivane";
    std::map<std::string, double> figures;
    for (auto _ : state) {
        figures = median_of_runs(QUIVANE_CLI_PATH, {"ls", vault},
                                 std::string(SESSION_PASSWORD_TEXT) + "\n", false);
    }
    const auto floor = bare_open_and_list.find(count);
    if (!figures.empty() && floor != bare_open_and_list.end() && !floor->second.empty()) {
        figures["ls_cpu_x_bare_open_and_list"] =
            figures["process_cpu_ms"] / floor->second["process_cpu_ms"];
    }
    report(state, figures);
}
BENCHMARK(BM_CliLs)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    own_folder = fs::canonical("/proc/self/exe").parent_path();
    // The children need no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return quivane::bench::run_benchmarks(argc, argv);
}
