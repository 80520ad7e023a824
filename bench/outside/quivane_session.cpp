// The program's own start-up (the same libraries, icon, translations and window) with the
// user's part played in code, for measures taken from outside the process:
//   --make=N --vault=PATH           writes a vault of N entries and exits;
//   --home=DIR                      paints the unlock screen and exits;
//   --home=DIR --unlock [--keys=N]  then types the password and Enter, paints the main screen,
//                                   and types N keys into the search field (a letter, then
//                                   Backspace, ...), each followed by a repaint.
// Prints "name value" lines: times in milliseconds.

#include <QAbstractItemModel>
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QTest>
#include <QTranslator>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/process_security.hpp"
#include "support/bench_vaults.hpp"
#include "support/clocks.hpp"
#include "ui/main_application.hpp"
#include "vault/vault.hpp"

namespace {

using namespace quivane;
using bench::cpu_ms;
using bench::wall_ms;

const std::string PASSWORD = "mot de passe du banc d'essai";

// Rows written in one transaction: adding them one at a time would back up before each.
int make_vault(const std::filesystem::path& path, int count) {
    bench::write_vault(path, PASSWORD, count, bench::window_entry);
    return 0;
}

// As the program paints: queued notifications first, then the whole window.
void paint(QWidget& window) {
    QCoreApplication::processEvents();
    window.repaint();
}

int run_session(QWidget& window, bool unlock, int keys) {
    MainApplication controller(window);
    paint(window);
    if (!unlock) {
        return 0;
    }
    auto* password = window.findChild<QLineEdit*>(QStringLiteral("master_password"));
    if (password == nullptr) {
        return 1;
    }
    password->setText(QString::fromStdString(PASSWORD));
    const double wall = wall_ms();
    const double cpu = cpu_ms();
    QTest::keyClick(password, Qt::Key_Return);
    paint(window);
    std::printf("unlock_wall_ms %.3f\nunlock_cpu_ms %.3f\n", wall_ms() - wall, cpu_ms() - cpu);
    auto* list = window.findChild<QListView*>(QStringLiteral("service_tree"));
    if (list == nullptr) {
        return 1;
    }
    std::printf("listed %d\n", list->model()->rowCount());
    auto* search = window.findChild<QLineEdit*>(QStringLiteral("search_text"));
    if (keys > 0 && search != nullptr) {
        const double start = wall_ms();
        for (int i = 0; i < keys; ++i) {
            QTest::keyClick(search, i % 2 == 0 ? Qt::Key_E : Qt::Key_Backspace);
            paint(window);
        }
        std::printf("keystroke_ms %.4f\n", (wall_ms() - start) / keys);
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    int make = -1;
    int keys = 0;
    bool unlock = false;
    std::string vault_path;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--make=", 0) == 0) {
            make = std::stoi(argument.substr(7));
        } else if (argument.rfind("--vault=", 0) == 0) {
            vault_path = argument.substr(8);
        } else if (argument.rfind("--home=", 0) == 0) {
            qputenv("QUIVANE_HOME", QByteArray::fromStdString(argument.substr(7)));
        } else if (argument.rfind("--keys=", 0) == 0) {
            keys = std::stoi(argument.substr(7));
        } else if (argument == "--unlock") {
            unlock = true;
        }
    }
    if (make >= 0) {
        return make_vault(vault_path, make);
    }
    // The program's own start-up, as its main() makes it.
    disable_core_dumps();
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("org.quivane.Quivane"));
    QIcon icon;
    for (int size : {32, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/quivane/icons/quivane-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
    QTranslator translator;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    if (translator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        application.installTranslator(&translator);
    }
    auto window = std::make_unique<QWidget>();
    return run_session(*window, unlock, keys);
}
