#include "ui/startup.hpp"

#include <QApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QTranslator>
#include <array>

namespace quivane {
namespace {

constexpr std::array<int, 4> ICON_SIZES = {32, 64, 128, 256};

int area(const QSize& size) {
    return size.width() * size.height();
}

// The icon of this size, as shipped.
QPixmap shipped_icon(int size) {
    // Read as PNG, named: a reader left to find the format itself first loads every image
    // plugin installed (GIF, ICO, JPEG and their libraries) to ask each whether it reads PNG,
    // and they would stay in memory for the whole run.
    QImageReader reader(QStringLiteral(":/quivane/icons/quivane-%1.png").arg(size),
                        QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The window icon, decoded from the program's resources whenever a picture of it is asked
// for, and let go once used, instead of held decoded for the whole run as an icon made of
// pixmaps would be (the four sizes take 350 KB): the desktop asks when a window is made. It
// answers as such an icon answers: the shipped size nearest above the one asked for (the
// largest if none is), scaled down to fit, drawn by the style for other modes.
class ShippedIconEngine final : public QIconEngine {
  public:
    QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        QSize actual = nearest_shipped(size);
        if (actual.width() > size.width() || actual.height() > size.height()) {
            actual.scale(size, Qt::KeepAspectRatio);
        }
        return actual;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap result = shipped_icon(nearest_shipped(size).width());
        const QSize actual = actualSize(size, mode, state);
        if (result.size() != actual) {
            result = result.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        if (mode != QIcon::Normal) {
            QStyleOption option(0);
            option.palette = QGuiApplication::palette();
            result = QApplication::style()->generatedIconPixmap(mode, result, &option);
        }
        return result;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const QPaintDevice* device = painter->device();
        const qreal ratio =
            device != nullptr ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off) {
            for (int size : ICON_SIZES) {
                sizes.append(QSize(size, size));
            }
        }
        return sizes;
    }

    QIconEngine* clone() const override { return new ShippedIconEngine; }
    QString key() const override { return QStringLiteral("QuivaneShippedIcon"); }
    bool isNull() override { return false; }

  private:
    // The smallest shipped size at least as large (by area) as `size`, else the largest.
    static QSize nearest_shipped(const QSize& size) {
        for (int shipped : ICON_SIZES) {
            if (area(QSize(shipped, shipped)) >= area(size)) {
                return {shipped, shipped};
            }
        }
        return {ICON_SIZES.back(), ICON_SIZES.back()};
    }
};

}  // namespace

QIcon application_icon() {
    return QIcon(new ShippedIconEngine);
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
