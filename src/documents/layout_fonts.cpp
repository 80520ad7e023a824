/*
 * Keeps one table of fonts by name for the whole process and supplies a few ready-made paragraph
 * styles. A font must be registered before its name is used, as registered_font() throws for an
 * unknown one; an empty name gives Qt's default font instead. Sizes are not part of the table:
 * PageSurface::font() sets one on its own copy.
 */
#include <QFontDatabase>
#include <QPainter>
#include <QRawFont>
#include <map>
#include <stdexcept>

#include "documents/page_layout.hpp"

namespace quivane::layout {

namespace {

std::map<QString, QFont>& fonts() {
    static std::map<QString, QFont> registry;
    return registry;
}

}  // namespace

bool has_font(const QString& name) {
    return fonts().contains(name);
}

void register_font(const QString& name, const QByteArray& font_data) {
    // The raw font tells the face's weight and slant, which the family name alone does not.
    const QRawFont face(font_data, 12);
    // An invalid face gives the id -1, for which Qt lists no families, so both kinds of failure
    // reach the same exception.
    const int id = face.isValid() ? QFontDatabase::addApplicationFontFromData(font_data) : -1;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        throw std::runtime_error("Police illisible : " + name.toStdString());
    }
    QFont font(families.first());
    font.setWeight(static_cast<QFont::Weight>(face.weight()));
    font.setStyle(face.style());
    // Registering a name again replaces its font.
    fonts().insert_or_assign(name, font);
}

QFont registered_font(const QString& name) {
    if (name.isEmpty()) {
        return QFont();
    }
    const auto found = fonts().find(name);
    if (found == fonts().end()) {
        throw std::out_of_range("Police inconnue : " + name.toStdString());
    }
    return found->second;
}

QFont PageSurface::font(const QString& name, double size) const {
    QFont sized = registered_font(name);
    sized.setPointSizeF(size);
    // Tying the font to the painter's device makes its point size resolve at that device's
    // resolution.
    return QFont(sized, painter.device());
}

ParagraphStyle title_style() {
    ParagraphStyle style;
    style.font_size = 18;
    style.leading = 22;
    style.alignment = Align::centre;
    style.space_after = 6;
    return style;
}

ParagraphStyle body_text_style() {
    ParagraphStyle style;
    style.space_before = 6;
    return style;
}

ParagraphStyle heading2_style() {
    ParagraphStyle style;
    style.font_size = 14;
    style.leading = 17;
    style.space_before = 12;
    style.space_after = 6;
    return style;
}

}  // namespace quivane::layout
