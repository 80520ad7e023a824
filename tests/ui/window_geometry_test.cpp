#include <gtest/gtest.h>

#include <QScreen>
#include <QWidget>

#include "ui/window_geometry.hpp"

namespace quivane {
namespace {

TEST(WindowGeometryTest, ParsesTheWindowSystemForm) {
    struct Case {
        const char* text;
        bool valid;
        std::optional<int> width, height, x, y;
        bool x_far = false, y_far = false;
    };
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
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(parsed->width, c.width) << c.text;
        EXPECT_EQ(parsed->height, c.height) << c.text;
        EXPECT_EQ(parsed->x.has_value(), c.x.has_value()) << c.text;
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
    apply_window_geometry(window, *parse_window_geometry("640x400+30+-20"));
    EXPECT_EQ(window_geometry_text(window), "640x400+30+-20");
    // A size alone keeps the position.
    apply_window_geometry(window, *parse_window_geometry("500x300"));
    EXPECT_EQ(window_geometry_text(window), "500x300+30+-20");
}

TEST(WindowGeometryTest, ASizeAloneThatWouldLeaveTheScreenSlidesBack) {
    QWidget window;
    window.show();
    const QRect area = window.screen()->availableGeometry();
    window.move(area.right() - 100, area.bottom() - 100);
    apply_window_geometry(window, *parse_window_geometry("400x300"));
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window_geometry_text(window).toStdString();
    // A position that was asked for is kept, even off the screen.
    apply_window_geometry(window, *parse_window_geometry("400x300+5000+10"));
    EXPECT_EQ(window.x(), 5000);
}

}  // namespace
}  // namespace quivane
