#include "ui/startup.hpp"

#include <QApplication>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTranslator>

namespace quivane {

QIcon application_icon() {
    QIcon icon;
    for (int size : {32, 64, 128, 256}) {
        // Read as PNG, named: a reader left to find the format itself first loads every image
        // plugin installed (GIF, ICO, JPEG and their libraries) to ask each whether it reads
        // PNG, and they would stay in memory for the whole run.
        QImageReader reader(QStringLiteral(":/quivane/icons/quivane-%1.png").arg(size),
                            QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

void prepare_application(QApplication& application, QTranslator& translator) {
    QApplication::setDesktopFileName(QStringLiteral("org.quivane.Quivane"));
    QApplication::setWindowIcon(application_icon());
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    if (translator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        application.installTranslator(&translator);
    }
}

}  // namespace quivane
