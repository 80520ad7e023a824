#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/startup.hpp"

namespace quivane::testing {
namespace {

// The image plugins mapped into this process now, as the kernel lists them.
int image_plugins_loaded() {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), {});
    int count = 0;
    for (auto at = text.find("/imageformats/"); at != std::string::npos;
         at = text.find("/imageformats/", at + 1)) {
        ++count;
    }
    return count;
}

QImage shipped(int size) {
    return QImage(QStringLiteral(":/quivane/icons/quivane-%1.png").arg(size))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(StartupTest, TheWindowIconOffersEveryShippedSizeAsShipped) {
    const QIcon icon = application_icon();
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{32, 32}, {64, 64}, {128, 128}, {256, 256}}));
    for (int size : {32, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(QSize(size, size))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(image, shipped(size));
    }
}

TEST(StartupTest, TheWindowIconFitsOtherSizesAsAnIconOfPixmapsWould) {
    QIcon pixmaps;
    for (int size : {32, 64, 128, 256}) {
        pixmaps.addPixmap(QPixmap::fromImage(shipped(size)));
    }
    const QIcon icon = application_icon();
    const std::vector<QSize> cases = {{16, 16}, {48, 48}, {100, 100}, {64, 32}, {512, 512}};
    for (const QSize& size : cases) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        EXPECT_EQ(icon.actualSize(size), pixmaps.actualSize(size));
        EXPECT_EQ(icon.pixmap(size).toImage(), pixmaps.pixmap(size).toImage());
    }
    // A disabled button or menu entry shows the style's rendering of it.
    EXPECT_EQ(icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage(),
              pixmaps.pixmap(QSize(32, 32), QIcon::Disabled).toImage());
    EXPECT_NE(icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage(),
              icon.pixmap(QSize(32, 32)).toImage());
}

TEST(StartupTest, TheWindowIconLoadsNoImagePlugin) {
#ifdef __linux__
    // Compared with what was there before: another test of this process may have loaded them.
    const int before = image_plugins_loaded();
    QApplication::setWindowIcon(application_icon());
    // Drawn, as the desktop asks for it when a window is made.
    EXPECT_FALSE(QApplication::windowIcon().pixmap(QSize(64, 64)).isNull());
    EXPECT_EQ(image_plugins_loaded(), before);
#else
    GTEST_SKIP() << "reads /proc/self/maps";
#endif
}

}  // namespace
}  // namespace quivane::testing
