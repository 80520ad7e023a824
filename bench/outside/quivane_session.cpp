// The program's own start-up (the same libraries, icon, translations and window) with the
// user's part played in code, for measures taken from outside the process. It links what the
// program links, and Qt's test library for the search keys as the floor program does, nothing
// more (session_vault writes its vaults), so that what it loads is what the program loads:
//   --home=DIR                      paints the unlock screen and exits;
//   --home=DIR --unlock [--keys=N]  then types the password and Enter, paints the main screen,
//                                   and types N keys into the search field ("a", then
//                                   Backspace, ...), each followed by a repaint;
//   ... --change=add|edit|delete --changes=N
//                                   or, instead of keys, makes one change of that kind through
//                                   the window, untimed (a bench vault's first change gives
//                                   every entry its identity, once), then N more, each from the
//                                   click that stores it to the repainted window.
// Prints "name value" lines: times in milliseconds.

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/database_memory.hpp"
#include "app/heap_pages.hpp"
#include "app/process_security.hpp"
#include "support/clocks.hpp"
#include "support/session_password.hpp"
#include "support/window_changes.hpp"
#include "ui/main_application.hpp"
#include "ui/startup.hpp"

namespace {

using namespace quivane;
using bench::cpu_ms;
using bench::wall_ms;

// As the program paints: queued notifications first, then the whole window.
void paint(QWidget& window) {
    QCoreApplication::processEvents();
    window.repaint();
}

struct Changes {
    std::optional<bench::WindowChange> kind;
    int count = 0;
};

// One change through the window's own handlers, timed from the click that stores it (the
// dialog filled before) to the repainted window.
void make_change(QWidget& window, bench::WindowChange kind, int round, double& cpu, double& wall) {
    QDialog* dialog = bench::prepare_window_change(window, kind, round);
    const double wall_start = wall_ms();
    const double cpu_start = cpu_ms();
    bench::store_window_change(window, dialog);
    paint(window);
    cpu += cpu_ms() - cpu_start;
    wall += wall_ms() - wall_start;
}

int run_session(QWidget& window, bool unlock, int keys, const Changes& changes) {
    MainApplication controller(window);
    controller.desktop().ask_yes_no = [](QWidget*, const QString&, const QString&) { return true; };
    paint(window);
    if (!unlock) {
        return 0;
    }
    auto* password = window.findChild<QLineEdit*>(QStringLiteral("master_password"));
    if (password == nullptr) {
        return 1;
    }
    password->setText(QString::fromUtf8(bench::SESSION_PASSWORD));
    const double wall = wall_ms();
    const double cpu = cpu_ms();
    // Enter as the platform delivers it: Qt's test library would load its own code into the
    // measure, which the program never runs.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(password, &press);
    QApplication::sendEvent(password, &release);
    paint(window);
    std::printf("unlock_wall_ms %.3f\nunlock_cpu_ms %.3f\n", wall_ms() - wall, cpu_ms() - cpu);
    auto* list = window.findChild<QListView*>(QStringLiteral("service_tree"));
    if (list == nullptr) {
        return 1;
    }
    std::printf("listed %d\n", list->model()->rowCount());
    if (changes.kind) {
        double change_cpu = 0;
        double change_wall = 0;
        make_change(window, *changes.kind, 0, change_cpu, change_wall);
        change_cpu = 0;
        change_wall = 0;
        for (int round = 1; round <= changes.count; ++round) {
            make_change(window, *changes.kind, round, change_cpu, change_wall);
        }
        const double count = std::max(1, changes.count);
        std::printf("change_cpu_ms %.3f\nchange_wall_ms %.3f\n", change_cpu / count,
                    change_wall / count);
        return 0;
    }
    auto* search = window.findChild<QLineEdit*>(QStringLiteral("search_text"));
    if (keys > 0 && search != nullptr) {
        // A letter narrows the list, the Backspace after it widens it again: each is timed on
        // its own, key to last repaint, on both clocks. Of the bench vault's names (one word
        // of twelve, a number, "compte"), an "a" keeps those of three words, a quarter.
        double cpu_spent[2] = {0, 0};
        double wall_spent[2] = {0, 0};
        for (int i = 0; i < keys; ++i) {
            const int widening = i % 2;
            const double key_wall = wall_ms();
            const double key_cpu = cpu_ms();
            QTest::keyClick(search, widening != 0 ? Qt::Key_Backspace : Qt::Key_A);
            paint(window);
            cpu_spent[widening] += cpu_ms() - key_cpu;
            wall_spent[widening] += wall_ms() - key_wall;
        }
        const double narrowing_keys = (keys + 1) / 2;
        const double widening_keys = std::max(1, keys / 2);
        std::printf("keystroke_ms %.4f\n", (wall_spent[0] + wall_spent[1]) / keys);
        std::printf("narrowing_wall_ms %.4f\nnarrowing_cpu_ms %.4f\n",
                    wall_spent[0] / narrowing_keys, cpu_spent[0] / narrowing_keys);
        std::printf("widening_wall_ms %.4f\nwidening_cpu_ms %.4f\n", wall_spent[1] / widening_keys,
                    cpu_spent[1] / widening_keys);
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    int keys = 0;
    bool unlock = false;
    Changes changes;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--home=", 0) == 0) {
            qputenv("QUIVANE_HOME", QByteArray::fromStdString(argument.substr(7)));
        } else if (argument.rfind("--keys=", 0) == 0) {
            keys = std::stoi(argument.substr(7));
        } else if (argument == "--unlock") {
            unlock = true;
        } else if (argument.rfind("--change=", 0) == 0) {
            const std::string kind = argument.substr(9);
            changes.kind = kind == "add"      ? bench::WindowChange::add
                           : kind == "delete" ? bench::WindowChange::remove
                                              : bench::WindowChange::edit;
        } else if (argument.rfind("--changes=", 0) == 0) {
            changes.count = std::stoi(argument.substr(10));
        }
    }
    // The program's own start-up, as its main() makes it.
    disable_core_dumps();
    back_heap_with_huge_pages();
    allocate_database_pages_as_read();
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    QTranslator translator;
    prepare_application(application, translator);
    auto window = std::make_unique<QWidget>();
    return run_session(*window, unlock, keys, changes);
}
