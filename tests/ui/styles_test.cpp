/*
 * Checks the look of the real window and of the entry dialog: the font each control ends up with,
 * the width of an action button and the column where painted text begins. Font checks pair widgets
 * with expected sizes and weights, which one helper compares with the matched fonts. The padding
 * checks grab a label into an image and scan its pixels. Widgets are found by object name or by
 * their exact French caption, so a reworded caption breaks the lookup.
 */
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

#include "ui_test.hpp"

namespace quivane::testing {
namespace {

using StylesTest = UiTest;

// What the screen really shows: the font that the font system matched, not the one asked for.
struct Rendered {
    int points;
    bool semibold;
};

Rendered rendered(const QWidget& widget) {
    const QFontInfo info = widget.fontInfo();
    // The weight is a threshold, so Bold counts as semibold too, while Medium does not.
    return {info.pointSize(), info.weight() >= QFont::DemiBold};
}

// Searches the whole tree under `root` and returns the first label whose entire text matches. A
// miss records a failure but does not end the test, so callers have to handle the null.
QLabel* label_with_text(QWidget& root, const QString& text) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    ADD_FAILURE() << "no label " << text.toStdString();
    return nullptr;
}

void expect_fonts(const std::vector<std::pair<QWidget*, Rendered>>& cases, const char* where) {
    for (const auto& [widget, expected] : cases) {
        // The assertion leaves only this function: later cases of the table are skipped, but the
        // calling test goes on.
        ASSERT_NE(widget, nullptr) << where;
        const Rendered actual = rendered(*widget);
        const std::string name = widget->objectName().isEmpty()
                                     ? widget->metaObject()->className()
                                     : widget->objectName().toStdString();
        EXPECT_EQ(actual.points, expected.points) << where << ": " << name;
        EXPECT_EQ(actual.semibold, expected.semibold) << where << ": " << name;
    }
}

constexpr Rendered BUTTON{10, false};
constexpr Rendered TEXT{11, false};

TEST_F(StylesTest, EveryKindOfControlRendersInItsStylesFont) {
    start();
    expect_fonts({{find<QPushButton>("create_button"), BUTTON},
                  {find<QPushButton>("quit_button"), BUTTON},
                  {find<QLineEdit>("master_password"), TEXT},
                  {label_with_text(*window_, "Le confirmer"), TEXT},
                  {label_with_text(*window_, "Quivane"), {20, true}}},
                 "unlock screen");
    // Ends the first session by hand so that the second begins afresh. The framework calls
    // TearDown again after the test, so it has to bear running twice.
    TearDown();

    start_unlocked();
    expect_fonts({{find<QPushButton>("add_button"), BUTTON},
                  {find<QPushButton>("change_password_button"), BUTTON},
                  {find<QPushButton>("quit_button"), BUTTON},
                  {find<QPushButton>("copy_login_button"), BUTTON},
                  {find<QPushButton>("letter_A"), {9, false}},
                  {find<QPushButton>("letter_Z"), {9, false}},
                  {find<QLabel>("status_text"), {10, false}},
                  {find<QLabel>("title_label"), {20, true}},
                  {label_with_text(*window_, "Service"), {11, true}},
                  {label_with_text(*window_, "Identifiant"), {11, true}},
                  {label_with_text(*window_, "Rechercher"), TEXT},
                  {label_with_text(*window_, "Accès direct :"), TEXT},
                  {find<QLineEdit>("search_text"), TEXT},
                  {list(), TEXT},
                  {find<QLabel>("login_value"), TEXT},
                  {find<QPlainTextEdit>("note_value"), TEXT}},
                 "main screen");

    QTest::mouseClick(find<QPushButton>("add_button"), Qt::LeftButton);
    settle();
    // The click has returned with the dialog still open, so it is reached as the active modal
    // widget.
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    expect_fonts({{dialog->findChild<QPushButton*>("save_button"), BUTTON},
                  {dialog->findChild<QPushButton*>("generate_button"), BUTTON},
                  {dialog->findChild<QLineEdit*>("service_field"), TEXT},
                  {dialog->findChild<QPlainTextEdit*>("note_field"), TEXT},
                  {label_with_text(*dialog, "Expiration"), TEXT}},
                 "entry dialog");
    dialog->close();
}

TEST_F(StylesTest, ActionButtonsAreFourteenCharactersOfTheButtonFont) {
    start_unlocked();
    auto* add = find<QPushButton>("add_button");
    const int digit = QFontMetrics(add->font()).horizontalAdvance(QLatin1Char('0'));
    // The width follows the font found on this machine: with a digit 8 pixels wide, 112 + 18 + 4 =
    // 134.
    EXPECT_EQ(add->width(), 14 * digit + 2 * 9 + 4);
    EXPECT_EQ(digit, QFontMetrics(find<QLabel>("status_text")->font()).horizontalAdvance('0'))
        << "buttons and the status line share the 10-point font";
}

// The first column, from the left, in which `is_text` holds for some pixel of the rows.
int first_text_column(const QImage& image, int from, const std::function<bool(QRgb)>& is_text) {
    // Columns form the outer loop, so the first hit is the leftmost one, whatever its row.
    for (int x = from; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (is_text(image.pixel(x, y))) {
                return x;
            }
        }
    }
    // No hit gives -1, too far from the expected columns to pass the callers' tolerance of 1.
    return -1;
}

TEST_F(StylesTest, CaptionBandsAndValueBoxesStartTheirTextAtThePadding) {
    start_unlocked();
    window_->show();
    settle();

    QLabel* header = label_with_text(*window_, "Identifiant");
    ASSERT_NE(header, nullptr);
    const QImage band = header->grab().toImage();
    // White text on the blue band: the band's own red channel is 0x08.
    const int band_start =
        first_text_column(band, 0, [](QRgb pixel) { return qRed(pixel) > 0x80; });
    // The bearing is the gap a glyph leaves before its ink, here for the caption's first letter. A
    // bearing of 1 puts the text at column 9, and 8 to 10 pass; a negative one counts as 0.
    const int band_bearing = std::max(0, QFontMetrics(header->font()).leftBearing('I'));
    EXPECT_NEAR(band_start, 8 + band_bearing, 1);

    QLabel* value = find<QLabel>("login_value");
    value->setText(QStringLiteral("Wwww"));
    settle();
    // The top and bottom borders cross every column, so the threshold has to stay below their
    // grey, or the scan would stop at column 1.
    const QImage box = value->grab().toImage();
    // Dark text inside a 1 px grey border (0x7a): the border column is skipped.
    const int box_start = first_text_column(box, 1, [](QRgb pixel) { return qGray(pixel) < 0x60; });
    const int box_bearing = std::max(0, QFontMetrics(value->font()).leftBearing('W'));
    EXPECT_NEAR(box_start, 1 + 8 + box_bearing, 1);
}

}  // namespace
}  // namespace quivane::testing
