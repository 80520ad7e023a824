// Drives the vault commands of a running Quivane on a real display, for looking at them:
//   quivane_vault_commands_driver pdf OUTPUT.pdf   prints ~40 varied entries through "Imprimer PDF"
//   quivane_vault_commands_driver dialog [short]   opens "Mot de passe" (and, with "short",
//                                                  submits a short password to show the warning)
// with QUIVANE_HOME pointing at a scratch folder.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app/data_directory.hpp"
#include "ui/main_application.hpp"
#include "ui_fixtures.hpp"

namespace {

using quivane::testing::entry;

// Extends the sample with entries that strain the printed layout: markup characters that would
// break unescaped rich text, a note of several lines, and several scripts.
std::vector<quivane::Entry> forty_entries() {
    std::vector<quivane::Entry> entries = quivane::testing::sample_entries();
    entries.push_back(
        entry("Zeta & <Fils>", "a&b<c>", "p<a>ss&word", "https://zeta.example/?a=1&b=2"));
    entries.push_back(
        entry("alpha", "alpha", "alpha-pass", "", "", "Ligne un\nLigne deux\nLigne trois"));
    // Long runs without a space: the password has 100 + 4 = 104 characters and the address 20 + 80
    // = 100, so neither can be wrapped at a word boundary.
    entries.push_back(entry("Jeton très long", "utilisateur", std::string(100, 'X') + "-fin",
                            "https://example.org/" + std::string(80, 'a')));
    entries.push_back(entry("Quotidien régional", "abonne", "Journal-2025", "", "12/2025"));
    entries.push_back(entry("Hébergeur", "root", "S$h-K3y!", "ssh://serveur.example"));
    entries.push_back(entry("Imprimerie", "compta", "Encre&Papier"));
    entries.push_back(entry("Kiosque", "lecteur", "Magazines-12"));
    entries.push_back(entry("Médiathèque", "carte-4411", "Livres!2025", "", "01/01/2027",
                            "Retour des livres avant le 15."));
    entries.push_back(entry("Ursaff", "auto-entrepreneur", "Cotis@tions", "urssaf.fr"));
    entries.push_back(entry("日本語サービス", "tanaka", "パスワード-123"));
    // Characters that Vera lacks: Greek, Cyrillic, a symbol and an emoji.
    entries.push_back(entry("Ελληνικά", "Σωκράτης", "пароль-Ж", "", "", "Note ⧉ 🌐 😀"));
    return entries;
}

// Throws with the button's name, so that a renamed widget is reported clearly instead of a null
// pointer reaching QTest.
QPushButton* button(QWidget& window, const char* name) {
    auto* found = window.findChild<QPushButton*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::runtime_error(std::string("no button ") + name);
    }
    return found;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Without arguments the dialog is opened. So it is for an unknown mode, or for "pdf" without
    // an output path, since both fail the test further down.
    const std::string mode = argc > 1 ? argv[1] : "dialog";
    const std::filesystem::path home = quivane::application_data_directory();
    // The vault must be in place before MainApplication is built, so that the window asks for its
    // password instead of offering to create one.
    quivane::testing::make_vault(home / quivane::VAULT_FILENAME, "motdepasse", forty_entries());

    auto* window = new QWidget;
    quivane::MainApplication app(*window);
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("master_password"));
    QTest::keyClicks(field, "motdepasse");
    QTest::keyClick(field, Qt::Key_Return);

    if (mode == "pdf" && argc > 2) {
        const QString output = QString::fromLocal8Bit(argv[2]);
        // Answers the save dialog with the path from the command line. It has to be set before the
        // click, which asks for the name.
        app.desktop().save_file_name = [output](QWidget*, const QString&, const QString&,
                                                const QString&, const QString&) { return output; };
        QTest::mouseClick(button(*window, "export_pdf_button"), Qt::LeftButton);
        const auto* status = window->findChild<QLabel*>(QStringLiteral("status_text"));
        // The status line is read as soon as the click returns. Its text is the only report of the
        // outcome, as the exit code is 0 either way.
        std::cout << status->text().toStdString() << '\n';
        return 0;
    }
    QTest::mouseClick(button(*window, "change_password_button"), Qt::LeftButton);
    if (argc > 2 && std::string(argv[2]) == "short") {
        // Armed after the click has returned, so this relies on the dialog opening without
        // blocking. The callback runs once exec() below is turning, and the half second leaves
        // time for the dialog to appear.
        QTimer::singleShot(500, [window] {
            auto* dialog = window->findChild<QDialog*>(QStringLiteral("master_password_dialog"));
            auto* first = dialog->findChild<QLineEdit*>(QStringLiteral("new_password"));
            QTest::keyClicks(first, "court");
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("save_button")),
                              Qt::LeftButton);
        });
    }
    // Ends the program after one minute if nobody has closed it by then.
    QTimer::singleShot(60000, &application, &QApplication::quit);
    return QApplication::exec();
}
