#include "ui/styles.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

namespace quivane::styles {
namespace {

const char* role_name(Role role) {
    switch (role) {
        case Role::header:
            return "header";
        case Role::title:
            return "title";
        case Role::status:
            return "status";
        case Role::alphabet:
            return "alphabet";
        case Role::value:
            return "value";
        case Role::note:
            return "note";
    }
    return "";
}

QFont role_font(Role role) {
    switch (role) {
        case Role::header:
            return font(11, true);
        case Role::title:
            return font(20, true);
        case Role::status:
            return font(10);
        case Role::alphabet:
            return font(9);
        case Role::value:
        case Role::note:
            return font(11);
    }
    return font(11);
}

}  // namespace

QStringList font_families() {
    return {QStringLiteral("Segoe UI"),       QStringLiteral("Noto Sans"),
            QStringLiteral("DejaVu Sans"),    QStringLiteral("Liberation Sans"),
            QStringLiteral("Helvetica Neue"), QStringLiteral("Arial"),
            QStringLiteral("Symbola")};
}

QFont font(int point_size, bool semibold) {
    QFont result;
    QStringList families = font_families();
    if (semibold) {
        // Older Windows font tables list the semibold face as a family of its own.
        families.prepend(QStringLiteral("Segoe UI Semibold"));
    }
    result.setFamilies(families);
    result.setPointSize(point_size);
    result.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return result;
}

QString application_style_sheet() {
    return QStringLiteral(
        // Button sizes live here, not in QApplication::setFont's class fonts: under a style
        // sheet a child widget's font is resolved against its parent's, which would give every
        // button the 11 points of the labels around it.
        "QPushButton { padding: 6px 9px; font-size: 10pt; }\n"
        "QPushButton[role=\"alphabet\"] { padding: 4px 1px; font-size: 9pt; }\n"
        "QLineEdit { padding: 5px; lineedit-password-character: 8226; }\n"
        "QLabel[role=\"header\"] { color: white; background-color: #087fae; padding: 5px 8px; }\n"
        "QLabel[role=\"title\"] { color: #087fae; }\n"
        "QLabel[role=\"status\"] { color: #087a34; }\n"
        "QLabel[role=\"value\"] { padding: 7px 8px; border: 1px solid #7a7a7a; }\n"
        "QPlainTextEdit[role=\"note\"] { border: 1px solid #7a7a7a; background-color: #eaf7fc; "
        "padding: 1px; }\n"
        // The read-only note takes the keyboard focus (to scroll and select it): a thicker,
        // coloured frame shows where the focus is, the padding keeping the text in place.
        "QPlainTextEdit[role=\"note\"]:focus { border: 2px solid #087fae; padding: 0px; }\n");
}

void install_application_styles() {
    const QStringList themes = QStyleFactory::keys();
    if (themes.contains(QStringLiteral("windowsvista"), Qt::CaseInsensitive)) {
        QApplication::setStyle(QStringLiteral("windowsvista"));
    }
    QApplication::setFont(font(11));
    qApp->setStyleSheet(application_style_sheet());
}

void set_role(QWidget& widget, Role role) {
    widget.setProperty("role", QString::fromLatin1(role_name(role)));
    widget.setFont(role_font(role));
    // A label with a border or padding would otherwise indent its text by half an "x" beyond
    // the padding that its style gives.
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        label->setIndent(0);
    }
}

int character_width(const QWidget& widget) {
    return QFontMetrics(widget.font()).horizontalAdvance(QLatin1Char('0'));
}

}  // namespace quivane::styles
