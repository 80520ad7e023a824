/*
 * Checks how geometry texts such as "640x400+30+20" are parsed, applied to a window and read back.
 * Parsing is tested alone from a table; the other tests show a real widget, apply a parsed text
 * and compare the resulting size, position or frame with the screens' available areas. They
 * dereference the parsed result directly, so their texts must be valid ones.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/window_geometry.hpp"

namespace quivane {
namespace {

TEST(WindowGeometryTest, ParsesTheWindowSystemForm) {
    struct Case {
        const char* text;
        bool valid;
        // An empty optional means that the text leaves this part out, as "+15+25" does with the
        // size.
        std::optional<int> width, height, x, y;
        // True when the offset counts from the right or bottom edge. "-10" gives 10 from the far
        // edge, while "+-8" gives -8 from the near one.
        bool x_far = false, y_far = false;
    };
    // The refused texts cover missing parts, a zero side, a number too large, a lone offset, a
    // leading space and a multiplication sign in place of the letter x.
    const Case cases[] = {
        {"1080x680", true, 1080, 680, {}, {}},
        {"1080x680+120+60", true, 1080, 680, 120, 60},
        {"1080x680+-8+-30", true, 1080, 680, -8, -30},
        {"=900x580+0+0", true, 900, 580, 0, 0},
        {"+15+25", true, {}, {}, 15, 25},
        {"900x580-10-20", true, 900, 580, 10, 20, true, true},
        {"", false},
        {"1080", false},
        {"1080x", false},
        {"0x680", false},
        {"1080x0+1+1", false},
        {"99999999x10", false},
        {"1080x680+1", false},
        {" 1080x680", false},
        {"1080x680+a+b", false},
        {"1080×680", false},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_window_geometry(QString::fromUtf8(c.text));
        // Fatal, so past this point parsed and c.valid agree and the rows without expected values
        // are skipped.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(parsed->width, c.width) << c.text;
        EXPECT_EQ(parsed->height, c.height) << c.text;
        EXPECT_EQ(parsed->x.has_value(), c.x.has_value()) << c.text;
        // Offsets come as a pair in this table, so x stands for both and y is read without a check
        // of its own.
        if (c.x) {
            EXPECT_EQ(parsed->x->value, *c.x) << c.text;
            EXPECT_EQ(parsed->y->value, *c.y) << c.text;
            EXPECT_EQ(parsed->x->from_far_edge, c.x_far) << c.text;
            EXPECT_EQ(parsed->y->from_far_edge, c.y_far) << c.text;
        }
    }
}

TEST(WindowGeometryTest, TextReadBackAfterApplyingIt) {
    QWidget window;
    window.show();
    apply_window_geometry(window, *parse_window_geometry("640x400+30+20"));
    EXPECT_EQ(window_geometry_text(window), "640x400+30+20");
    // A size alone keeps the position.
    apply_window_geometry(window, *parse_window_geometry("500x300"));
    EXPECT_EQ(window_geometry_text(window), "500x300+30+20");
}

TEST(WindowGeometryTest, ASizeAloneThatWouldLeaveTheScreenSlidesBack) {
    QWidget window;
    window.show();
    const QRect area = window.screen()->availableGeometry();
    // Leaves about 100 pixels to the right and below, so a 400x300 window would stick out by some
    // 300 and 200 pixels if it stayed there.
    window.move(area.right() - 100, area.bottom() - 100);
    apply_window_geometry(window, *parse_window_geometry("400x300"));
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window_geometry_text(window).toStdString();
}

// The test program's desktop: a 1920 x 1080 screen, and a 1280 x 1024 one on its right.
TEST(WindowGeometryTest, AWindowOffTheScreensOrLargerThanThemComesBackOntoTheNearest) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Fatal because the second screen is indexed just below.
    ASSERT_EQ(screens.size(), 2);
    const QRect first = screens[0]->availableGeometry();
    const QRect second = screens[1]->availableGeometry();
    struct Case {
        const char* geometry;
        QRect screen;                    // where the window must lie whole, unless kept
        std::optional<QSize> size;       // no value: shrunk to the screen
        std::optional<QPoint> position;  // no value: anywhere on the screen
    };
    // The right screen starts at x = 1920. A 640-wide window at 1700 therefore crosses the seam
    // and is still kept, while 400 of height at y = 900 reaches 1300, below its 1024. 1800x1060
    // would fit the left screen but not the right one, where it lies.
    const Case cases[] = {
        // Whole on one screen, or across both: kept as saved.
        {"640x400+30+20", first, QSize(640, 400), QPoint(30, 20)},
        {"640x400+2500+500", second, QSize(640, 400), QPoint(2500, 500)},
        {"640x400+1700+100", first, QSize(640, 400), QPoint(1700, 100)},
        // A monitor that is gone: the nearest screen, size kept.
        {"640x400+6000+3000", second, QSize(640, 400), std::nullopt},
        {"640x400+-3000+-2000", first, QSize(640, 400), std::nullopt},
        {"640x400+30+-20", first, QSize(640, 400), std::nullopt},
        {"640x400+2500+900", second, QSize(640, 400), std::nullopt},
        // Larger than the screen it is on: shrunk to it.
        {"3000x2000+10+10", first, std::nullopt, std::nullopt},
        {"1800x1060+2000+10", second, std::nullopt, std::nullopt},
        {"3000x2000", first, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.show();
        apply_window_geometry(window, *parse_window_geometry(c.geometry));
        if (c.size) {
            EXPECT_EQ(window.size(), *c.size) << c.geometry;
        }
        if (c.position) {
            // A kept window is checked by position alone, since one lying across both screens is
            // contained in neither.
            EXPECT_EQ(window.pos(), *c.position) << c.geometry;
        } else {
            // For rows without a size, fitting inside the screen is also the proof that the window
            // was shrunk.
            EXPECT_TRUE(c.screen.contains(window.frameGeometry()))
                << c.geometry << " -> " << window_geometry_text(window).toStdString();
        }
    }
}

TEST(WindowGeometryTest, AMinimumSizeLargerThanTheScreenKeepsTheTopLeftInView) {
    QWidget window;
    // Larger than the 1280x1024 screen both ways, so shrinking stops at 1500x1100 and the window
    // cannot fit. It must then overflow to the right and below, with its top left corner on the
    // screen's own.
    window.setMinimumSize(1500, 1100);
    window.show();
    apply_window_geometry(window, *parse_window_geometry("1600x1200+2000+300"));
    const QRect second = QGuiApplication::screens().at(1)->availableGeometry();
    EXPECT_EQ(window.size(), QSize(1500, 1100));
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(second.left(), second.top()))
        << window_geometry_text(window).toStdString();
}

}  // namespace
}  // namespace quivane
