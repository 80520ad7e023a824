#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <fstream>
#include <iterator>
#include <string>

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

TEST(StartupTest, TheWindowIconHasEverySizeDrawn) {
    const QIcon icon = application_icon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {32, 64, 128, 256}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(sizes.contains(QSize(size, size)));
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // The emblem fills the middle: a transparent or missing image has nothing there.
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 0);
    }
}

TEST(StartupTest, TheWindowIconLoadsNoImagePlugin) {
#ifdef __linux__
    // Compared with what was there before: another test of this process may have loaded them.
    const int before = image_plugins_loaded();
    QApplication::setWindowIcon(application_icon());
    EXPECT_EQ(image_plugins_loaded(), before);
#else
    GTEST_SKIP() << "reads /proc/self/maps";
#endif
}

}  // namespace
}  // namespace quivane::testing
