// Document costs: the confidential PDF listing of a large vault, and the password generator.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "documents/password.hpp"
#include "documents/pdf_export.hpp"
#include "support/benchmark_main.hpp"

namespace {

using namespace quivane;

// Builds `count` entries that vary by index, so one export meets short and long passwords, empty
// and set expirations, and notes of zero to three lines. Entry i = 7 has an 18-character password,
// an expiration (7 is odd) and three note lines (7 % 4).
std::vector<Entry> sample_entries(int count) {
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Entry entry;
        // The number counts down while i counts up: with count = 100 the list starts Banque 100,
        // École 99, messagerie 98, so it does not arrive in name order.
        entry.service = (i % 3 == 0   ? "Banque "
                         : i % 3 == 1 ? "École "
                                      : "messagerie ") +
                        std::to_string(count - i);
        entry.login = "utilisateur" + std::to_string(i) + "@exemple.fr";
        entry.password = generate_password(i % 4 == 0 ? 64 : 18);
        entry.url = "https://compte.exemple.fr/connexion?client=" + std::to_string(i);
        entry.expiration = i % 2 == 0 ? "" : "31/12/2027";
        for (int line = 0; line < i % 4; ++line) {
            entry.note += "Question secrète " + std::to_string(line) + " : réponse & <détail>\n";
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The entries are made before the loop, so password generation stays out of the timing. Arg(0)
// gives the fixed cost of a listing without entries.
void BM_ExportPdf(benchmark::State& state) {
    const auto entries = sample_entries(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const std::filesystem::path destination = dir.filePath("liste.pdf").toStdString();
    for (auto _ : state) {
        export_entries_pdf(entries, destination);
    }
    // Read while `dir` is alive, since its destructor deletes the folder and the PDF.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(destination));
}
BENCHMARK(BM_ExportPdf)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_GeneratePassword(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(generate_password(length));
    }
}
BENCHMARK(BM_GeneratePassword)->Arg(18)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Set before the application is constructed, which is when Qt picks its platform plugin; a
    // value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    return quivane::bench::run_benchmarks(argc, argv);
}
