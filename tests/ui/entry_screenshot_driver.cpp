// Shows the entry commands on a real display, for looking at them:
//   quivane_entry_screenshot_driver add|edit|delete|markup|failed-save|about [WIDTHxHEIGHT]
// with QUIVANE_HOME pointing at a scratch folder. The size, when given, is the entry dialog's.
// "markup" asks to delete a service whose name looks like markup; "failed-save" saves an edit
// while the backup folder is blocked, so that the error box shows over the dialog.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/data_directory.hpp"
#include "ui/main_application.hpp"
#include "ui_fixtures.hpp"

namespace {

void click(QWidget& window, const char* name) {
    if (auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name))) {
        button->click();
    }
}

void resize_dialog(const std::string& size) {
    QWidget* dialog = QApplication::activeModalWidget();
    const auto x = size.find('x');
    if (dialog == nullptr || x == std::string::npos) {
        return;
    }
    dialog->resize(std::stoi(size.substr(0, x)), std::stoi(size.substr(x + 1)));
    dialog->move(40, 40);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "add";
    const std::string size = argc > 2 ? argv[2] : "";
    const std::filesystem::path home = quivane::application_data_directory();
    auto entries = quivane::testing::sample_entries();
    if (mode == "markup") {
        entries.insert(entries.begin(), quivane::testing::entry("0 Site <b>Gras</b> &lt;x&gt;"));
    }
    quivane::testing::make_vault(home / quivane::VAULT_FILENAME, "motdepasse", entries);
    auto* window = new QWidget;
    quivane::MainApplication app(*window);
    auto* field = window->findChild<QLineEdit*>("master_password");
    QTest::keyClicks(field, "motdepasse");
    QTest::keyClick(field, Qt::Key_Return);

    QTimer::singleShot(300, window, [window, mode, size] {
        if (mode == "add") {
            click(*window, "add_button");
            QTimer::singleShot(200, [size] {
                resize_dialog(size);
                QWidget* dialog = QApplication::activeModalWidget();
                if (auto* service = dialog->findChild<QLineEdit*>("service_field")) {
                    service->setText(QStringLiteral("Mastodon"));
                }
                click(*dialog, "generate_button");
            });
        } else if (mode == "edit") {
            // The third entry holds the long note.
            window->findChild<QLineEdit*>("search_text")->setText(QStringLiteral("banque"));
            QTest::keyClick(window->findChild<QLineEdit*>("search_text"), Qt::Key_Return);
            QTimer::singleShot(100, window, [window, size] {
                click(*window, "edit_button");
                QTimer::singleShot(200, [size] { resize_dialog(size); });
            });
        } else if (mode == "delete" || mode == "markup") {
            click(*window, "delete_button");
        } else if (mode == "failed-save") {
            const std::filesystem::path backups =
                quivane::application_data_directory() / "Sauvegardes";
            std::filesystem::remove_all(backups);
            std::ofstream(backups) << "pas un dossier";
            click(*window, "edit_button");
            QTimer::singleShot(200, [size] {
                resize_dialog(size);
                click(*QApplication::activeModalWidget(), "save_button");
            });
        } else if (mode == "about") {
            click(*window, "about_button");
        }
    });
    QTimer::singleShot(60000, &application, &QApplication::quit);
    return QApplication::exec();
}
