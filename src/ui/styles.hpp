#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QWidget;

namespace quivane::styles {

// The named styles that a widget can take besides the general label, button and entry-field
// styles, which every other widget gets from the application font and style sheet.
enum class Role { header, title, status, alphabet, value, note };

// Segoe UI where it exists (Windows), then good sans-serif fonts found elsewhere.
QStringList font_families();
QFont font(int point_size, bool semibold = false);

// Application-wide fonts, theme and style sheet; called once before the first screen.
void install_application_styles();
QString application_style_sheet();

// Gives a widget one of the named styles: its font and the style sheet's look for that role.
void set_role(QWidget& widget, Role role);

// Widths given in average characters of a widget's font, as "0" measures them.
int character_width(const QWidget& widget);

inline constexpr int LIST_ROW_HEIGHT = 28;

}  // namespace quivane::styles
