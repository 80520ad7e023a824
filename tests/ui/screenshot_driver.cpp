// Shows Quivane in a chosen state on a real display, for looking at it:
//   quivane_screenshot_driver create|open|main [WIDTHxHEIGHT [LETTER]]
// with QUIVANE_HOME pointing at a scratch folder. "main" fills the vault with sample entries.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/data_directory.hpp"
#include "test_peer.hpp"
#include "ui_fixtures.hpp"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "create";
    const std::filesystem::path home = quivane::application_data_directory();
    if (mode != "create") {
        quivane::testing::make_vault(
            home / quivane::VAULT_FILENAME, "motdepasse",
            mode == "main" ? quivane::testing::sample_entries() : std::vector<quivane::Entry>{});
    }
    if (mode == "main" && argc > 2) {
        quivane::Settings settings(home / "configuration.json");
        settings.data()["geometry"] = std::string(argv[2]) + "+0+0";
        settings.save();
    }
    auto* window = new QWidget;
    quivane::MainApplication app(*window);
    if (mode == "main") {
        auto* field = window->findChild<QLineEdit*>("master_password");
        QTest::keyClicks(field, "motdepasse");
        QTest::keyClick(field, Qt::Key_Return);
        if (argc > 3) {
            // A letter button to press, so that a chosen entry is shown.
            const QString name = QStringLiteral("letter_") + QString::fromLatin1(argv[3]);
            QTest::mouseClick(window->findChild<QPushButton*>(name), Qt::LeftButton);
        }
    }
    QTimer::singleShot(60000, &application, &QApplication::quit);
    return QApplication::exec();
}
