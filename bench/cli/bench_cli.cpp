// The command-line tool in the process, as a user runs it: the import of 10,000 CSV rows into
// a vault that holds one entry, and ls and check of a 100,000-entry vault; and in a process of
// its own, the import of 100,000 entries of each family of formats with its peak memory. Each run
// includes the key derivation of the opening; BM_OpenAndList is the reference of the ls goal.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
        entries.push_back(make_entry(i + 1));
    }
    const char* families[] = {"csv", "json", "xml"};
    const std::string family = families[state.range(0)];
    state.SetLabel(family);
    const auto file = bench_root() / ("famille." + family);
    std::ofstream(file) << (family == "csv"    ? cli::entries_csv(entries)
                            : family == "json" ? cli::entries_json(entries)
                                               : keepass_xml(entries));
    entries.clear();
    const auto source = vault_with(1);
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto target = bench_root() / "famille" / "coffre.quivane";
        std::filesystem::remove_all(target.parent_path());
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(source, target);
        state.ResumeTiming();
        peak = std::max(peak, run_child({"import", file.string(), target.string()}));
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(BM_ImportFamily)
    ->ArgsProduct({{0, 1, 2}, {100000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
