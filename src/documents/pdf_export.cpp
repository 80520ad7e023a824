/*
 * Turns a list of entries into a printable A4 document and writes it to disk. export_entries_pdf
 * registers the fonts first, because the styles refer to them by name, then builds a flat list of
 * blocks: a title, a dated notice and four blocks per entry. render_pdf flows those blocks over
 * pages and calls footer on each page. Field values pass through pdf_text on their way in, since
 * the engine reads paragraphs as markup. The destination is touched only once the whole PDF is in
 * memory, so a layout error leaves nothing there.
 */
#include "documents/pdf_export.hpp"

#include <QDateTime>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "files/private_files.hpp"
#include "vault/file_util.hpp"

namespace quivane {

namespace {

using layout::mm;

const QColor BRAND_BLUE(0x08, 0x7f, 0xae);
const QColor CONFIDENTIAL_RED(0x9b, 0x1c, 0x1c);
const QColor LABEL_INK(0x26, 0x32, 0x38);
const QColor LABEL_FILL(0xea, 0xf7, 0xfc);
const QColor GRID_GREY(0x9b, 0xb8, 0xc3);
const QColor FOOTER_GREY(0x5f, 0x6b, 0x70);

// Equals the A4 width of 210 mm less the two 16 mm side margins set in export_entries_pdf; change
// them together.
constexpr double TEXT_WIDTH = 178;  // mm
constexpr double ENTRY_ROOM = 55;   // mm a new entry needs left on the page

struct ListingStyles {
    layout::StyleRef title;
    layout::StyleRef confidential;
    layout::StyleRef service;
    layout::StyleRef label;
    layout::StyleRef value;
    std::shared_ptr<const layout::TableStyle> header;
    std::shared_ptr<const layout::TableStyle> details;
};

// The adjust callback runs after font, size and leading are set, so it has the last word. The
// result is const and shared: the paragraphs of all entries point to the same few styles.
layout::StyleRef derive(layout::ParagraphStyle base, const char* font, double size, double leading,
                        const auto& adjust) {
    base.font_name = QString::fromLatin1(font);
    base.font_size = size;
    base.leading = leading;
    adjust(base);
    return std::make_shared<const layout::ParagraphStyle>(std::move(base));
}

layout::Padding padding(double sides, double top_and_bottom) {
    return {sides, sides, top_and_bottom, top_and_bottom};
}

ListingStyles make_styles() {
    ListingStyles s;
    s.title = derive(layout::title_style(), PDF_SANS_BOLD, 18, 22, [](auto& style) {
        style.text_color = BRAND_BLUE;
        style.alignment = layout::Align::centre;
        style.space_after = mm(5);
    });
    s.confidential = derive(layout::body_text_style(), PDF_SANS_BOLD, 9, 12, [](auto& style) {
        style.text_color = CONFIDENTIAL_RED;
        style.alignment = layout::Align::centre;
        style.space_after = mm(8);
    });
    s.service = derive(layout::heading2_style(), PDF_SANS_BOLD, 12, 15,
                       [](auto& style) { style.text_color = Qt::white; });
    s.label = derive(layout::body_text_style(), PDF_SANS_BOLD, 9, 12,
                     [](auto& style) { style.text_color = LABEL_INK; });
    // Passwords and URLs may have no spaces to break at, so values wrap at any character to stay
    // within their column.
    s.value = derive(layout::body_text_style(), PDF_SANS, 9.5, 13,
                     [](auto& style) { style.wrap_anywhere = true; });

    layout::TableStyle header;
    header.column_widths = {mm(TEXT_WIDTH)};
    header.column_fills = {BRAND_BLUE};
    header.box = layout::Stroke{0.5, BRAND_BLUE};
    header.padding = padding(7, 6);
    s.header = std::make_shared<const layout::TableStyle>(std::move(header));

    layout::TableStyle details;
    // The two columns add up to 178 mm, the same as TEXT_WIDTH, so this table lines up under its
    // header.
    details.column_widths = {mm(34), mm(144)};
    details.column_fills = {LABEL_FILL, std::nullopt};
    details.grid = layout::Stroke{0.35, GRID_GREY};
    details.padding = padding(6, 5);
    details.alignment = layout::Align::left;
    s.details = std::make_shared<const layout::TableStyle>(std::move(details));
    return s;
}

void add_entry_blocks(std::vector<layout::Block>& blocks, const Entry& entry,
                      const ListingStyles& s) {
    using layout::Paragraph;
    // Keeps a service heading from being stranded at the foot of a page: with 40 mm left the entry
    // starts on a new page, with 60 mm it starts here. A longer entry may still run on to the next
    // page.
    blocks.emplace_back(layout::ConditionalPageBreak{mm(ENTRY_ROOM)});
    blocks.emplace_back(
        layout::Table{{{Paragraph{detail::pdf_text(entry.service), s.service}}}, s.header});
    // For an empty field the conditional yields a temporary string; binding it to a const
    // reference keeps it alive to the end of the function, which the pointer in rows relies on.
    const std::string& expiration =
        entry.expiration.empty() ? std::string("N'expire jamais") : entry.expiration;
    const std::pair<const char*, const std::string*> rows[] = {
        {"Identifiant", &entry.login}, {"Mot de passe", &entry.password},
        {"Expiration", &expiration},   {"Site Web", &entry.url},
        {"Note", &entry.note},
    };
    layout::Table details{{}, s.details};
    for (const auto& [label, value] : rows) {
        details.rows.push_back({Paragraph{QString::fromUtf8(label), s.label},
                                Paragraph{detail::pdf_text(*value), s.value}});
    }
    blocks.emplace_back(std::move(details));
    blocks.emplace_back(layout::Spacer{mm(5)});
}

std::vector<layout::Block> listing_blocks(const std::vector<Entry>& entries, const QDateTime& now,
                                          const ListingStyles& styles) {
    std::vector<layout::Block> blocks;
    // Two opening paragraphs, then a page break, a heading table, a details table and a spacer per
    // entry: 3 entries make 14 blocks.
    blocks.reserve(2 + 4 * entries.size());
    blocks.emplace_back(layout::Paragraph{QStringLiteral("Quivane"), styles.title});
    blocks.emplace_back(layout::Paragraph{QStringLiteral("DOCUMENT CONFIDENTIEL - Export du ") +
                                              now.toString(QStringLiteral("dd/MM/yyyy 'à' HH:mm")),
                                          styles.confidential});
    for (const Entry& entry : entries) {
        add_entry_blocks(blocks, entry, styles);
    }
    return blocks;
}

QByteArray font_file(const char* name) {
    QFile file(QStringLiteral(":/quivane/fonts/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(std::string("Police introuvable : ") + name);
    }
    return file.readAll();
}

}  // namespace

namespace detail {

QString pdf_text(std::optional<std::string_view> value) {
    const std::string_view raw = value.value_or(std::string_view());
    QString text = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    // The ampersand must go first, or those inserted by the later replacements would be escaped
    // again and a '<' would print as the four characters &lt; instead of itself.
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    text.replace(u'\n', QStringLiteral("<br/>"));
    return text;
}

void register_pdf_fonts() {
    const std::pair<const char*, const char*> fonts[] = {{PDF_SANS, "Vera.ttf"},
                                                         {PDF_SANS_BOLD, "VeraBd.ttf"}};
    for (const auto& [name, file] : fonts) {
        // Later exports in the same process find the names taken and skip reading the font files.
        if (!layout::has_font(QString::fromLatin1(name))) {
            layout::register_font(QString::fromLatin1(name), font_file(file));
        }
    }
}

void footer(layout::PageSurface& page) {
    QPainter& painter = page.painter;
    painter.save();
    const QFont font = page.font(QString::fromLatin1(PDF_SANS), 8);
    painter.setFont(font);
    painter.setPen(FOOTER_GREY);
    painter.drawText(page.at(mm(16), mm(9)),
                     QStringLiteral("CONFIDENTIEL - À conserver en lieu sûr"));
    const QString number = QStringLiteral("Page %1").arg(page.number);
    // drawText starts at the left end, so the number is moved back by its own width to end at 194
    // mm, which is 210 less the 16 mm margin. The width is measured on the painter's device and so
    // is subtracted after at() has converted to device units.
    const double width = QFontMetricsF(font, painter.device()).horizontalAdvance(number);
    painter.drawText(page.at(mm(194), mm(9)) - QPointF(width, 0), number);
    painter.restore();
}

}  // namespace detail

void export_entries_pdf(const std::vector<Entry>& entries,
                        const std::filesystem::path& destination) {
    detail::register_pdf_fonts();
    layout::DocumentSetup setup;
    setup.page_size = QPageSize(QPageSize::A4);
    setup.margins = {mm(16), mm(16), mm(18), mm(18)};
    setup.title = QString::fromLatin1(PDF_TITLE);
    setup.author = QString::fromLatin1(PDF_AUTHOR);
    setup.creator = QString::fromLatin1(PDF_AUTHOR);
    const ListingStyles styles = make_styles();
    const std::vector<layout::Block> blocks =
        listing_blocks(entries, QDateTime::currentDateTime(), styles);
    const QByteArray pdf = layout::render_pdf(setup, blocks, detail::footer);
    // Made only once the document exists, and the user's alone as the file is.
    create_parent_directories(destination);
    write_private_file(destination,
                       std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
}

}  // namespace quivane
