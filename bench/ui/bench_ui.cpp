// What the user feels, measured through the real window on the offscreen platform: start-up
// to the unlock window, unlock to a painted main screen beside a bare key derivation of the
// same run, one add, edit and delete through the window's handlers (backup included), a
// search keystroke with a full repaint of the window, and resident memory (from
// /proc/self/status, in a child process of its own per case).
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "support/bench_vaults.hpp"
#include "support/benchmark_main.hpp"
#include "support/window_changes.hpp"
#include "ui/main_application.hpp"
#include "vault/vault.hpp"

namespace {

using namespace quivane;

const std::string PASSWORD = "mot de passe du banc d'essai";

// One data directory per vault size, made on first use and kept for the whole run.
const QTemporaryDir& home_with(int count) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> homes;
    auto& home = homes[count];
    if (!home) {
        home = std::make_unique<QTemporaryDir>();
        bench::write_vault(std::filesystem::path(home->path().toStdString()) / VAULT_FILENAME,
                           PASSWORD, count, bench::window_entry);
    }
    return *home;
}

// A data directory of its own holding a copy of the vault of `count` entries, for the cases
// that change it.
std::unique_ptr<QTemporaryDir> copied_home(int count) {
    auto home = std::make_unique<QTemporaryDir>();
    std::filesystem::copy_file(
        std::filesystem::path(home_with(count).path().toStdString()) / VAULT_FILENAME,
        std::filesystem::path(home->path().toStdString()) / VAULT_FILENAME);
    return home;
}

struct Session {
    explicit Session(const QString& home) {
        qputenv("QUIVANE_HOME", home.toUtf8());
        window = new QWidget;
        app = std::make_unique<MainApplication>(*window);
        app->desktop().ask_yes_no = [](QWidget*, const QString&, const QString&) { return true; };
    }
    ~Session() {
        app.reset();
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void unlock() {
        auto* field = window->findChild<QLineEdit*>(QStringLiteral("master_password"));
        field->setText(QString::fromStdString(PASSWORD));
        QTest::keyClick(field, Qt::Key_Return);
        paint();
    }
    // The queued notifications (selection, pane), then a full repaint of the window.
    void paint() {
        QCoreApplication::processEvents();
        window->repaint();
    }
    template <typename Widget>
    Widget* find(const char* name) const {
        return window->findChild<Widget*>(QString::fromLatin1(name));
    }
    int listed() const { return find<QListView>("service_tree")->model()->rowCount(); }
    QDialog* open_dialog(const char* button) {
        find<QPushButton>(button)->click();
        QCoreApplication::processEvents();
        return window->findChild<QDialog*>(QStringLiteral("entry_dialog"));
    }

    QWidget* window;
    std::unique_ptr<MainApplication> app;
};

void BM_BareDerivation(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::bare_derivation(PASSWORD));
    }
}
BENCHMARK(BM_BareDerivation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartupToUnlockWindow(benchmark::State& state) {
    const QString home = home_with(0).path();
    for (auto _ : state) {
        auto session = std::make_unique<Session>(home);
        session->paint();
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToUnlockWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the Enter key in the password field to the painted main screen: the derivation, the
// listing, the list and the details pane.
void BM_UnlockToPaintedMainScreen(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QString home = home_with(count).path();
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>(home);
        session->paint();
        state.ResumeTiming();
        session->unlock();
        state.PauseTiming();
        if (session->listed() != count) {
            state.SkipWithError("the main screen did not show every entry");
            break;
        }
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UnlockToPaintedMainScreen)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One change from the click that stores it to the repainted window: the backup, the write,
// the reload, the list and the pane.
using bench::WindowChange;

void run_change(benchmark::State& state, WindowChange change) {
    const int count = static_cast<int>(state.range(0));
    const auto home = copied_home(count);
    Session session(home->path());
    session.unlock();
    int round = 0;
    const auto store = [&session](QDialog* dialog) {
        bench::store_window_change(*session.window, dialog);
        session.paint();
    };
    // The bench vaults are written without the sync state: the first change of such a vault
    // gives every entry its identity once, which no later change pays again.
    store(bench::prepare_window_change(*session.window, change, ++round));
    for (auto _ : state) {
        state.PauseTiming();
        QDialog* dialog = bench::prepare_window_change(*session.window, change, ++round);
        state.ResumeTiming();
        store(dialog);
    }
    state.counters["listed"] = session.listed();
}

void BM_AddEntry(benchmark::State& state) {
    run_change(state, WindowChange::add);
}
void BM_EditEntry(benchmark::State& state) {
    run_change(state, WindowChange::edit);
}
void BM_DeleteEntry(benchmark::State& state) {
    run_change(state, WindowChange::remove);
}
BENCHMARK(BM_AddEntry)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first change after unlocking, in a vault that a change of ours wrote in an earlier
// session: the rows the unlock listed are the ones that change left, so their sync records
// need no check.
void BM_FirstEditOfSession(benchmark::State& state) {
    const auto home = copied_home(static_cast<int>(state.range(0)));
    int round = 0;
    {
        // Gives the bench vault's rows their identities, once.
        Session session(home->path());
        session.unlock();
        bench::store_window_change(
            *session.window,
            bench::prepare_window_change(*session.window, WindowChange::edit, ++round));
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A file written in the last two seconds cannot be told from one another program wrote
        // in the same tick of the clock: sessions are further apart than that.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        Session session(home->path());
        session.unlock();
        QDialog* dialog =
            bench::prepare_window_change(*session.window, WindowChange::edit, ++round);
        state.ResumeTiming();
        bench::store_window_change(*session.window, dialog);
        session.paint();
    }
}
BENCHMARK(BM_FirstEditOfSession)
    ->Arg(100000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EditEntry)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeleteEntry)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One key in the search field, then the whole window repainted. "e" matches most names, so
// each keystroke refills nearly the whole list.
void BM_SearchKeystroke(benchmark::State& state) {
    Session session(home_with(static_cast<int>(state.range(0))).path());
    session.unlock();
    auto* search = session.find<QLineEdit>("search_text");
    bool typed = false;
    for (auto _ : state) {
        QTest::keyClick(search, typed ? Qt::Key_Backspace : Qt::Key_E);
        typed = !typed;
        session.paint();
    }
    state.counters["listed"] = session.listed();
}
BENCHMARK(BM_SearchKeystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same with a key that lists about half of the names ("u"), then the key erased: the list
// loses half of its rows and gets them back.
void BM_SearchKeystrokeNarrowing(benchmark::State& state) {
    Session session(home_with(static_cast<int>(state.range(0))).path());
    session.unlock();
    auto* search = session.find<QLineEdit>("search_text");
    bool typed = false;
    int narrowed = 0;
    for (auto _ : state) {
        QTest::keyClick(search, typed ? Qt::Key_Backspace : Qt::Key_U);
        typed = !typed;
        session.paint();
        if (typed) {
            narrowed = session.listed();
        }
    }
    state.counters["narrowed"] = narrowed;
}
BENCHMARK(BM_SearchKeystrokeNarrowing)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One entry whose service name, login or note (the first argument: 0, 1, 2) holds millions
// of characters (the second), among ordinary ones: unlocking to the painted screen, then
// opening it in the entry dialog. Nothing may be quadratic in a field's length: doubling it
// must at most double the time.
const QTemporaryDir& home_with_long_field(int field, int length) {
    static std::map<std::pair<int, int>, std::unique_ptr<QTemporaryDir>> homes;
    auto& home = homes[{field, length}];
    if (!home) {
        home = std::make_unique<QTemporaryDir>();
        Vault vault(std::filesystem::path(home->path().toStdString()) / VAULT_FILENAME);
        vault.create(PASSWORD);
        vault.add_entry(bench::window_entry(1));
        const std::string huge(static_cast<std::size_t>(length), 'x');
        Entry entry{.service = "A"};
        (field == 0 ? entry.service : field == 1 ? entry.login : entry.note) += huge;
        vault.add_entry(entry);
        vault.add_entry(bench::window_entry(2));
    }
    return *home;
}

void BM_UnlockWithLongField(benchmark::State& state) {
    const QString home =
        home_with_long_field(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))
            .path();
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>(home);
        session->paint();
        state.ResumeTiming();
        session->unlock();
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}

void BM_EditDialogWithLongField(benchmark::State& state) {
    Session session(
        home_with_long_field(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))
            .path());
    session.unlock();
    for (auto _ : state) {
        QDialog* dialog = session.open_dialog("edit_button");
        dialog->repaint();
        state.PauseTiming();
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void long_field_cases(benchmark::internal::Benchmark* bench) {
    for (int field : {0, 1}) {
        bench->Args({field, 5'000'000})->Args({field, 10'000'000});
    }
    // A note is laid out whole by the text field: a few seconds per ten million characters.
    bench->Args({2, 500'000})->Args({2, 1'000'000});
    bench->ArgNames({"field", "length"})->Unit(benchmark::kMillisecond)->UseRealTime();
    bench->Iterations(1);
}
BENCHMARK(BM_UnlockWithLongField)->Apply(long_field_cases);
BENCHMARK(BM_EditDialogWithLongField)->Apply(long_field_cases);

// ---- Resident memory, each case in a fresh process ----

std::map<std::string, double> memory_status() {
    std::map<std::string, double> status;
    std::ifstream file("/proc/self/status");
    std::string line;
    while (std::getline(file, line)) {
        for (const char* name : {"VmHWM", "VmRSS"}) {
            if (line.rfind(name, 0) == 0) {
                status[name] = std::stod(line.substr(line.find(':') + 1)) / 1024.0;  // MiB
            }
        }
    }
    return status;
}

// The child's side: runs one case and prints its figures in MiB.
int run_memory_probe(const std::string& probe, const QString& home) {
    if (probe == "floor") {
        // A bare window, painted, and one key derivation: what no vault size can go below.
        QWidget window;
        window.resize(1080, 680);
        window.show();
        QCoreApplication::processEvents();
        window.repaint();
        const std::array<unsigned char, SALT_BYTES> salt{};
        benchmark::DoNotOptimize(Vault::derive_key(PASSWORD, salt));
        std::printf("peak %.2f\n", memory_status()["VmHWM"]);
        return 0;
    }
    Session session(home);
    session.unlock();
    const auto listed = memory_status();
    std::printf("peak_after_unlock %.2f\nrss_after_unlock %.2f\n", listed.at("VmHWM"),
                listed.at("VmRSS"));
    if (probe == "changes") {
        for (int round = 1; round <= 20; ++round) {
            QDialog* dialog = session.open_dialog(round % 2 == 0 ? "edit_button" : "add_button");
            dialog->findChild<QLineEdit*>(QStringLiteral("service_field"))
                ->setText(QStringLiteral("Banc %1").arg(round));
            dialog->findChild<QPushButton*>(QStringLiteral("save_button"))->click();
            session.paint();
        }
        const auto changed = memory_status();
        std::printf("peak_after_changes %.2f\nrss_after_changes %.2f\n", changed.at("VmHWM"),
                    changed.at("VmRSS"));
    }
    return 0;
}

void run_probe_in_child(benchmark::State& state, const QString& probe, const QString& home) {
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--memory-probe=") + probe, QStringLiteral("--home=") + home});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            state.SkipWithError("the memory probe failed");
            return;
        }
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const auto parts = line.split(' ');
            if (parts.size() == 2) {
                state.counters[parts[0].toStdString() + "_MiB"] = parts[1].toDouble();
            }
        }
    }
}

void BM_MemoryFloor(benchmark::State& state) {
    run_probe_in_child(state, QStringLiteral("floor"), QString());
}
BENCHMARK(BM_MemoryFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MemoryAfterUnlock(benchmark::State& state) {
    run_probe_in_child(state, QStringLiteral("unlock"),
                       home_with(static_cast<int>(state.range(0))).path());
}
BENCHMARK(BM_MemoryAfterUnlock)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_MemoryAfterTwentyChanges(benchmark::State& state) {
    const auto home = copied_home(static_cast<int>(state.range(0)));
    run_probe_in_child(state, QStringLiteral("changes"), home->path());
}
BENCHMARK(BM_MemoryAfterTwentyChanges)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::string probe;
    QString home;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--memory-probe=", 0) == 0) {
            probe = argument.substr(15);
        } else if (argument.rfind("--home=", 0) == 0) {
            home = QString::fromStdString(argument.substr(7));
        }
    }
    QApplication application(argc, argv);
    if (!probe.empty()) {
        return run_memory_probe(probe, home);
    }
    return bench::run_benchmarks(argc, argv);
}
