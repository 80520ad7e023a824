#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace quivane {

// The window system's geometry text "{width}x{height}+{x}+{y}". The size or the position may
// be missing; a position written "-{n}" counts from the right or bottom edge of the screen.
struct WindowGeometry {
    struct Offset {
        int value = 0;
        bool from_far_edge = false;
    };
    std::optional<int> width;
    std::optional<int> height;
    std::optional<Offset> x;
    std::optional<Offset> y;
};

// No value for text that is not a geometry, or whose size is zero or beyond what a window
// can have.
std::optional<WindowGeometry> parse_window_geometry(const QString& text);

// Size of the window's content, position of its frame: the form that apply reads back.
QString window_geometry_text(const QWidget& window);

void apply_window_geometry(QWidget& window, const WindowGeometry& geometry);

}  // namespace quivane
