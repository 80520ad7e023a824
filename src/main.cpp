#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QWidget>
#include <exception>
#include <iostream>

#include "app/dpi_awareness.hpp"
#include "app/process_security.hpp"
#include "ui/main_application.hpp"

namespace {

// Qt's own dialogs and buttons (the save-as dialog above all) speak French like the rest.
void install_french_translations(QApplication& application, QTranslator& translator) {
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    if (translator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        application.installTranslator(&translator);
    }
}

QIcon application_icon() {
    QIcon icon;
    for (int size : {32, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/quivane/icons/quivane-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The process holds every secret of its user: no core file may carry them to the disk.
    quivane::disable_core_dumps();
    quivane::enable_windows_dpi_awareness();
    // The program reads no command line: Qt gets the program's name only.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication application(qt_argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("org.quivane.Quivane"));
    QApplication::setWindowIcon(application_icon());
    QTranslator translator;
    install_french_translations(application, translator);

    QPointer<QWidget> window = new QWidget;
    // Closing destroys the window (after wiping the key); that is what ends the program.
    QObject::connect(window.data(), &QObject::destroyed, &application, &QApplication::quit);
    try {
        quivane::MainApplication controller(*window);
        const int status = QApplication::exec();
        delete window.data();
        return status;
    } catch (const std::exception& error) {
        std::cerr << "Quivane: " << error.what() << '\n';
        delete window.data();
        return 1;
    }
}
