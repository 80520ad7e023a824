/*
 * Decodes paragraph markup and breaks it into lines of equal height. The constructor does all the
 * measuring, in device units, and keeps the finished layout; draw then paints a chosen run of
 * lines from it without breaking the text again. A caller can therefore split one block over
 * several pages.
 */
#include "documents/text_block.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace quivane::layout::detail {

namespace {

struct Entity {
    QLatin1StringView name;
    QChar character;
};

constexpr std::array<Entity, 5> ENTITIES = {{{QLatin1StringView("amp"), u'&'},
                                             {QLatin1StringView("lt"), u'<'},
                                             {QLatin1StringView("gt"), u'>'},
                                             {QLatin1StringView("quot"), u'"'},
                                             {QLatin1StringView("apos"), u'\''}}};

[[noreturn]] void bad_markup(const QString& markup) {
    throw std::invalid_argument("Balisage de paragraphe invalide : " + markup.toStdString());
}

Qt::Alignment to_qt(Align alignment) {
    switch (alignment) {
        case Align::centre:
            return Qt::AlignHCenter;
        case Align::right:
            return Qt::AlignRight;
        case Align::left:
            break;
    }
    return Qt::AlignLeft;
}

}  // namespace

// Decodes in a single pass and moves i to the closing character, so decoded text is not read as
// markup again: &amp;lt; gives the four characters &lt; and not a '<'.
QString plain_text(const QString& markup) {
    QString text;
    text.reserve(markup.size());
    for (qsizetype i = 0; i < markup.size(); ++i) {
        const QChar c = markup[i];
        if (c == u'&') {
            const qsizetype end = markup.indexOf(u';', i);
            if (end < 0) {
                bad_markup(markup);
            }
            const QStringView name = QStringView(markup).sliced(i + 1, end - i - 1);
            const auto* entity = std::find_if(ENTITIES.begin(), ENTITIES.end(),
                                              [&](const Entity& e) { return e.name == name; });
            if (entity == ENTITIES.end()) {
                bad_markup(markup);
            }
            text.append(entity->character);
            i = end;
        } else if (c == u'<') {
            const qsizetype end = markup.indexOf(u'>', i);
            if (end < 0) {
                bad_markup(markup);
            }
            const QString tag =
                QStringView(markup).sliced(i + 1, end - i - 1).toString().remove(u' ');
            if (tag != u"br/" && tag != u"br") {
                bad_markup(markup);
            }
            // QTextLayout breaks lines at this character, not at a line feed.
            text.append(QChar::LineSeparator);
            i = end;
        } else {
            text.append(c);
        }
    }
    return text;
}

TextBlock::TextBlock(const Paragraph& paragraph, const QFont& device_font, double width,
                     double device_per_point, QPaintDevice* device)
    : leading_(paragraph.style->leading * device_per_point), color_(paragraph.style->text_color) {
    const QString text = plain_text(paragraph.markup);
    if (text.isEmpty()) {
        return;
    }
    layout_ = std::make_unique<QTextLayout>(text, device_font, device);
    QTextOption option(to_qt(paragraph.style->alignment));
    option.setWrapMode(paragraph.style->wrap_anywhere ? QTextOption::WrapAnywhere
                                                      : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    layout_->setCacheEnabled(true);

    // Each line sits in a box of one leading, its glyphs centred vertically in the box.
    const QFontMetricsF metrics(device_font, device);
    // With leading 14, ascent 9 and descent 3 the baseline falls at 10, leaving 1 above and 1
    // below the glyphs.
    const double baseline = (leading_ + metrics.ascent() - metrics.descent()) / 2;
    layout_->beginLayout();
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        // The width must be set first: it fills the line with text, and only then is the line's
        // ascent known. Subtracting that ascent keeps the baselines one leading apart even when a
        // substitute font makes a line taller.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, line_count_ * leading_ + baseline - line.ascent()));
        ++line_count_;
    }
    layout_->endLayout();
}

// Defined where QTextLayout is a complete type, which deleting it through the unique_ptr needs.
TextBlock::~TextBlock() = default;
TextBlock::TextBlock(TextBlock&&) noexcept = default;
TextBlock& TextBlock::operator=(TextBlock&&) noexcept = default;

void TextBlock::draw(QPainter& painter, QPointF top_left, int first, int count) const {
    if (!layout_ || count <= 0) {
        return;
    }
    painter.setPen(color_);
    const QPointF origin = top_left - QPointF(0, first * leading_);
    for (int i = first; i < first + count && i < line_count_; ++i) {
        layout_->lineAt(i).draw(&painter, origin);
    }
}

}  // namespace quivane::layout::detail
