#include "ui/window_geometry.hpp"

#include <algorithm>

#include <QGuiApplication>
#include <QRegion>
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

// How far the rectangle lies from the area: 0 when they meet.
int distance(const QRect& area, const QRect& rect) {
    const int dx = std::max({0, area.left() - rect.right(), rect.left() - area.right()});
    const int dy = std::max({0, area.top() - rect.bottom(), rect.top() - area.bottom()});
    return dx + dy;
}

// The screen that shows the window's top left corner, where its title bar is; else the one
// that shows most of it; else, when none shows any of it, the nearest one.
const QScreen* nearest_screen(const QRect& frame) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(frame.topLeft())) {
            return screen;
        }
    }
    const QScreen* best = nullptr;
    long long best_overlap = -1;
    int best_distance = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        const QRect shared = area.intersected(frame);
        const long long overlap =
            shared.isEmpty() ? 0 : static_cast<long long>(shared.width()) * shared.height();
        const int away = distance(area, frame);
        if (best == nullptr || overlap > best_overlap ||
            (overlap == 0 && best_overlap == 0 && away < best_distance)) {
            best = screen;
            best_overlap = overlap;
            best_distance = away;
        }
    }
    return best;
}

// A window that the screens show whole stays as it is, also across two screens. One that lies
// off every screen (a monitor that is gone) or does not fit (a smaller screen) is brought onto
// the nearest screen, shrunk to it if need be, so that every part of it can be reached.
void keep_on_screens(QWidget& window) {
    const QRect frame = window.frameGeometry();
    QRegion shown;
    for (const QScreen* screen : QGuiApplication::screens()) {
        shown += screen->availableGeometry();
    }
    if (shown.isEmpty() || (QRegion(frame) - shown).isEmpty()) {
        return;
    }
    const QScreen* screen = nearest_screen(frame);
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize decoration = frame.size() - window.size();
    if (frame.width() > area.width() || frame.height() > area.height()) {
        window.resize(std::min(window.width(), area.width() - decoration.width()),
                      std::min(window.height(), area.height() - decoration.height()));
    }
    // The minimum size may keep the window larger than the screen: its top left then shows.
    const QSize size = window.frameGeometry().size();
    const int x = std::max(area.left(), std::min(frame.x(), area.right() + 1 - size.width()));
    const int y = std::max(area.top(), std::min(frame.y(), area.bottom() + 1 - size.height()));
    window.move(x, y);
}

}  // namespace

void apply_window_geometry(QWidget& window, const WindowGeometry& geometry) {
    if (geometry.width) {
        window.resize(*geometry.width, *geometry.height);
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
    keep_on_screens(window);
}

}  // namespace quivane
