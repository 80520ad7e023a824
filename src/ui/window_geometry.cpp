#include "ui/window_geometry.hpp"

#include <algorithm>

#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

namespace quivane {
namespace {

constexpr int MAX_WINDOW_SIDE = 16777215;  // QWIDGETSIZE_MAX

std::optional<WindowGeometry::Offset> parse_offset(const QString& sign, const QString& digits) {
    bool ok = false;
    const int magnitude = digits.toInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return WindowGeometry::Offset{magnitude, sign == QLatin1String("-")};
}

}  // namespace

std::optional<WindowGeometry> parse_window_geometry(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^=?(?:(\d{1,9})x(\d{1,9}))?(?:([+-])(-?\d{1,9})([+-])(-?\d{1,9}))?$)"));
    const auto match = pattern.match(text);
    if (text.isEmpty() || !match.hasMatch()) {
        return std::nullopt;
    }
    WindowGeometry geometry;
    if (match.hasCaptured(1)) {
        const int width = match.captured(1).toInt();
        const int height = match.captured(2).toInt();
        if (width < 1 || height < 1 || width > MAX_WINDOW_SIDE || height > MAX_WINDOW_SIDE) {
            return std::nullopt;
        }
        geometry.width = width;
        geometry.height = height;
    }
    if (match.hasCaptured(3)) {
        geometry.x = parse_offset(match.captured(3), match.captured(4));
        geometry.y = parse_offset(match.captured(5), match.captured(6));
        if (!geometry.x || !geometry.y) {
            return std::nullopt;
        }
    }
    return geometry;
}

QString window_geometry_text(const QWidget& window) {
    return QStringLiteral("%1x%2+%3+%4")
        .arg(window.width())
        .arg(window.height())
        .arg(window.x())
        .arg(window.y());
}

namespace {

// A size without a position keeps the window where it stands; when the new size would push its
// far edges past the screen (the small unlock window grown into the main screen), slide it back
// so the whole window can be seen.
void keep_on_screen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    int x = frame.x();
    int y = frame.y();
    if (frame.right() > area.right()) {
        x = std::max(area.left(), area.right() - frame.width() + 1);
    }
    if (frame.bottom() > area.bottom()) {
        y = std::max(area.top(), area.bottom() - frame.height() + 1);
    }
    if (x != frame.x() || y != frame.y()) {
        window.move(x, y);
    }
}

}  // namespace

void apply_window_geometry(QWidget& window, const WindowGeometry& geometry) {
    if (geometry.width) {
        window.resize(*geometry.width, *geometry.height);
        if (!geometry.x) {
            keep_on_screen(window);
        }
    }
    if (geometry.x) {
        const QScreen* screen = window.screen();
        const QSize screen_size = screen != nullptr ? screen->size() : QSize();
        const QSize frame = window.frameGeometry().size();
        const int x = geometry.x->from_far_edge
                          ? screen_size.width() - frame.width() - geometry.x->value
                          : geometry.x->value;
        const int y = geometry.y->from_far_edge
                          ? screen_size.height() - frame.height() - geometry.y->value
                          : geometry.y->value;
        window.move(x, y);
    }
}

}  // namespace quivane
