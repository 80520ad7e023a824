#include <QApplication>
#include <QPointer>
#include <QTranslator>
#include <QWidget>
#include <exception>
#include <iostream>

#include "app/database_memory.hpp"
#include "app/dpi_awareness.hpp"
#include "app/heap_pages.hpp"
#include "app/process_security.hpp"
#include "ui/main_application.hpp"
#include "ui/startup.hpp"

int main(int argc, char* argv[]) {
    // The process holds every secret of its user: no core file may carry them to the disk.
    quivane::disable_core_dumps();
    quivane::back_heap_with_huge_pages();
    quivane::enable_windows_dpi_awareness();
    quivane::allocate_database_pages_as_read();
    // The program reads no command line: Qt gets the program's name only.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication application(qt_argc, argv);
    QTranslator translator;
    quivane::prepare_application(application, translator);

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
