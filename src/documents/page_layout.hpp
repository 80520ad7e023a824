#pragma once

// A small page-layout engine over QPdfWriter: paragraphs with a tiny inline markup, tables with
// fills, borders and grid lines, spaces and conditional page breaks flow down the text area of
// as many pages as they need; a callback draws on every page. Lengths are PDF points.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPageSize>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QPainter;

namespace quivane::layout {

inline constexpr double POINTS_PER_MM = 72.0 / 25.4;
constexpr double mm(double millimetres) {
    return millimetres * POINTS_PER_MM;
}

// Fonts are known to the engine by a name of the document's choosing. Registration lasts for
// the process; register_font throws std::runtime_error when the data is not a usable font.
bool has_font(const QString& name);
void register_font(const QString& name, const QByteArray& font_data);
// Throws std::out_of_range for a name that was never registered.
QFont registered_font(const QString& name);

enum class Align { left, centre, right };

struct ParagraphStyle {
    QString font_name;  // empty: the application's default font
    double font_size = 10;
    double leading = 12;  // baseline to baseline
    QColor text_color = Qt::black;
    Align alignment = Align::left;
    // Both only between blocks of the page flow; space before is dropped at the top of a page.
    double space_before = 0;
    double space_after = 0;
    // Otherwise lines break at spaces, and inside a word only when it is wider than a line.
    bool wrap_anywhere = false;
};

// The engine's standard styles, from which a document derives its own.
ParagraphStyle title_style();
ParagraphStyle body_text_style();
ParagraphStyle heading2_style();

using StyleRef = std::shared_ptr<const ParagraphStyle>;

// Text in a small markup: the entities &amp; &lt; &gt; &quot; &apos; and the line break <br/>.
// Anything else between '<' and '>' or after '&' is an error (std::invalid_argument) when the
// paragraph is laid out.
struct Paragraph {
    QString markup;
    StyleRef style;
};

struct Padding {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
};

struct Stroke {
    double width = 0;
    QColor color;
};

// Cell content is aligned to the top of its cell. A row that does not fit on the rest of a page
// moves to the next one; a row taller than a whole page is split between lines.
struct TableStyle {
    std::vector<double> column_widths;
    std::vector<std::optional<QColor>> column_fills;  // by column, every row
    std::optional<Stroke> box;                        // around the table
    std::optional<Stroke> grid;                       // around the table and between all cells
    Padding padding;                                  // of every cell
    Align alignment = Align::centre;                  // of the table in the text area
};

struct Table {
    std::vector<std::vector<Paragraph>> rows;
    std::shared_ptr<const TableStyle> style;
};

struct Spacer {
    double height = 0;
};

// Starts a new page when less than `height` remains on the current one.
struct ConditionalPageBreak {
    double height = 0;
};

using Block = std::variant<Paragraph, Table, Spacer, ConditionalPageBreak>;

// What the page callback draws on. Positions are given from the page's lower-left corner.
struct PageSurface {
    QPainter& painter;
    int number;  // from 1
    double device_per_point;
    double page_height;  // points

    QPointF at(double x, double y) const {
        return {x * device_per_point, (page_height - y) * device_per_point};
    }
    // A registered font at `size` points, measured for this surface.
    QFont font(const QString& name, double size) const;
};

using PageCallback = std::function<void(PageSurface&)>;

struct DocumentSetup {
    QPageSize page_size = QPageSize(QPageSize::A4);
    Padding margins;
    QString title;
    QString author;
    QString creator;
};

// Lays the blocks out, calling on_page at the start of every page, and returns the PDF file.
QByteArray render_pdf(const DocumentSetup& setup, const std::vector<Block>& blocks,
                      const PageCallback& on_page);

}  // namespace quivane::layout
