/*
 * Lays a list of blocks out on PDF pages from top to bottom. render_pdf() sets up the writer and
 * feeds the blocks to a Flow, whose add_block() overloads move one vertical cursor, y_, and start
 * a new page when the room runs out. Tables go through a TablePainter, which works on the flow's
 * own cursor, page flag and painter. Lengths come in as points and are multiplied by scale_ before
 * they are compared or drawn. Flow::finish() completes the document, and only then is the author
 * appended to its bytes.
 */
#include "documents/page_layout.hpp"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <map>
#include <stdexcept>

#include "documents/pdf_info.hpp"
#include "documents/text_block.hpp"

namespace quivane::layout {

namespace {

using detail::TextBlock;

// The cursor that moves down the text area, page after page. Device units throughout.
class Flow {
  public:
    // Members are initialised in the order of their declaration, so scale_ and page_height_ must
    // stay declared before the edges computed from them. At 1200 dots per inch, scale_ is 16.67
    // units per point.
    Flow(QPdfWriter& writer, const DocumentSetup& setup, const PageCallback& on_page)
        : writer_(writer),
          on_page_(on_page),
          scale_(writer.resolution() / 72.0),
          page_height_(writer.pageLayout().fullRectPoints().height()),
          left_(setup.margins.left * scale_),
          width_((setup.page_size.size(QPageSize::Point).width() - setup.margins.left -
                  setup.margins.right) *
                 scale_),
          top_(setup.margins.top * scale_),
          bottom_((page_height_ - setup.margins.bottom) * scale_),
          y_(top_) {
        if (!painter_.begin(&writer_)) {
            throw std::runtime_error("Impossible de commencer le document PDF.");
        }
        // Beginning the painter already opens the first page, so newPage() is not called for it.
        // The page callback therefore runs for page 1 from within this constructor.
        begin_page();
    }

    void add(const Block& block) {
        std::visit([this](const auto& b) { add_block(b); }, block);
    }

    // Ending the painter explicitly lets a failure be thrown, which a destructor could not do.
    void finish() {
        if (!painter_.end()) {
            throw std::runtime_error("Impossible de terminer le document PDF.");
        }
    }

  private:
    // Can be negative, because spacers and the space after a paragraph move y_ without looking at
    // the bottom edge.
    double room() const { return bottom_ - y_; }

    void begin_page() {
        y_ = top_;
        // Stays true whatever the callback draws: only flowed text and table rows count as
        // content.
        page_empty_ = true;
        if (on_page_) {
            // Saving and restoring keeps the callback's pen, font or transform changes out of the
            // flow's own drawing.
            painter_.save();
            PageSurface surface{painter_, page_, scale_, page_height_};
            on_page_(surface);
            painter_.restore();
        }
    }

    void new_page() {
        if (!writer_.newPage()) {
            throw std::runtime_error("Impossible d'ajouter une page au document PDF.");
        }
        ++page_;
        begin_page();
    }

    // Fonts are cached by the address of the style, so a style must stay alive and unchanged while
    // the flow is in use. References into a std::map stay valid when other styles are added.
    const QFont& device_font(const ParagraphStyle& style) {
        auto found = fonts_.find(&style);
        if (found == fonts_.end()) {
            QFont font = registered_font(style.font_name);
            font.setPointSizeF(style.font_size);
            found = fonts_.emplace(&style, QFont(font, &writer_)).first;
        }
        return found->second;
    }

    TextBlock text_block(const Paragraph& paragraph, double width) {
        return TextBlock(paragraph, device_font(*paragraph.style), width, scale_, &writer_);
    }

    void add_block(const Paragraph& paragraph);
    void add_block(const Table& table);
    void add_block(const Spacer& spacer) {
        // Space at the top of a page is dropped, so a spacer never pushes down the first content
        // there.
        if (!page_empty_) {
            y_ += spacer.height * scale_;
        }
    }
    void add_block(const ConditionalPageBreak& page_break) {
        // An empty page is never broken, so a height larger than the page cannot produce blank
        // ones.
        if (!page_empty_ && room() < page_break.height * scale_) {
            new_page();
        }
    }

    QPdfWriter& writer_;
    const PageCallback& on_page_;
    QPainter painter_;
    std::map<const ParagraphStyle*, QFont> fonts_;
    double scale_;
    double page_height_;  // points
    double left_;
    double width_;
    double top_;
    double bottom_;
    double y_;
    int page_ = 1;
    bool page_empty_ = true;

    friend class TablePainter;
};

void Flow::add_block(const Paragraph& paragraph) {
    const ParagraphStyle& style = *paragraph.style;
    if (!page_empty_) {
        y_ += style.space_before * scale_;
    }
    const TextBlock text = text_block(paragraph, width_);
    int next = 0;
    while (next < text.line_count()) {
        // The division rounds down to whole lines: a room of 100 with a leading of 30 takes 3. A
        // negative room counts as zero.
        const int fit = std::min(static_cast<int>(std::max(room(), 0.0) / text.leading()),
                                 text.line_count() - next);
        if (fit == 0) {
            // On an empty page another page would have no more room, so without this exception the
            // loop would add pages forever.
            if (page_empty_) {
                throw std::runtime_error("Une ligne de texte ne tient pas sur une page.");
            }
            new_page();
            continue;
        }
        text.draw(painter_, QPointF(left_, y_), next, fit);
        y_ += fit * text.leading();
        next += fit;
        page_empty_ = false;
    }
    y_ += style.space_after * scale_;
}

// Draws one table through the flow: rows that do not fit go to the next page, and the part of
// the table on each page gets its own border and grid.
class TablePainter {
  public:
    // There is one more edge than columns: widths of 100 and 50 at a scale of 2 give 0, 200 and
    // 300. For a table wider than the text area, free is negative, so a centred one sticks out
    // equally on both sides.
    TablePainter(Flow& flow, const Table& table)
        : flow_(flow), style_(*table.style), table_(table) {
        double x = 0;
        for (double width : style_.column_widths) {
            edges_.push_back(x);
            x += width * flow_.scale_;
        }
        edges_.push_back(x);
        const double free = flow_.width_ - x;
        left_ = flow_.left_ + (style_.alignment == Align::left    ? 0
                               : style_.alignment == Align::right ? free
                                                                  : free / 2);
    }

    void paint() {
        for (const auto& row : table_.rows) {
            paint_row(row);
        }
        // The last page's part still needs its lines, as the loop closes a part only when it
        // changes page.
        close_part();
    }

  private:
    struct Cell {
        TextBlock text;
        int next = 0;
        double remaining() const { return (text.line_count() - next) * text.leading(); }
    };

    double pad(double points) const { return points * flow_.scale_; }
    double vertical_padding() const { return pad(style_.padding.top + style_.padding.bottom); }

    void paint_row(const std::vector<Paragraph>& row);
    void paint_part_of_row(std::vector<Cell>& cells, double height, bool all_lines);
    void close_part();
    void draw_lines(const Stroke& stroke, bool inner);

    Flow& flow_;
    const TableStyle& style_;
    const Table& table_;
    std::vector<double> edges_;  // column edges from the table's left side
    double left_ = 0;
    std::vector<double> row_edges_;  // of the part on the current page, absolute
};

void TablePainter::paint_row(const std::vector<Paragraph>& row) {
    std::vector<Cell> cells;
    const double inner_padding = pad(style_.padding.left + style_.padding.right);
    // Cells beyond the last column width are ignored; a short row leaves its remaining columns
    // without text or fill.
    for (std::size_t c = 0; c < row.size() && c + 1 < edges_.size(); ++c) {
        // The minimum of one unit keeps the text width positive when the padding is wider than the
        // column.
        const double width = edges_[c + 1] - edges_[c] - inner_padding;
        cells.push_back(Cell{flow_.text_block(row[c], std::max(width, 1.0))});
    }
    const double frame_height = flow_.bottom_ - flow_.top_;
    // Each pass paints the rest of the row and returns, moves it to a new page, or paints the
    // lines that fit and carries on with the others. Cell::next remembers how far each cell has
    // got.
    while (true) {
        double content = 0;
        for (const Cell& cell : cells) {
            content = std::max(content, cell.remaining());
        }
        const double height = content + vertical_padding();
        if (height <= flow_.room()) {
            paint_part_of_row(cells, height, true);
            return;
        }
        const bool some_line_fits = std::any_of(cells.begin(), cells.end(), [&](const Cell& cell) {
            return cell.remaining() > 0 && cell.text.leading() <= flow_.room() - vertical_padding();
        });
        // A row that would fit on a full page is moved there rather than split. With a frame of
        // 700 and a room of 200, a height of 300 moves, while a height of 900 starts here if at
        // least one line fits.
        if (!flow_.page_empty_ && (height <= frame_height || !some_line_fits)) {
            close_part();
            flow_.new_page();
            continue;
        }
        // Only an empty page gets here without a fitting line, and a further page would offer no
        // more room.
        if (!some_line_fits) {
            throw std::runtime_error("Une ligne de tableau ne tient pas sur une page.");
        }
        // Taller than a whole page: fill the rest of this one and carry the other lines over.
        paint_part_of_row(cells, flow_.room(), false);
        close_part();
        flow_.new_page();
    }
}

void TablePainter::paint_part_of_row(std::vector<Cell>& cells, double height, bool all_lines) {
    const double top = flow_.y_;
    // The first row on a page also records its top, so n rows leave n + 1 edges.
    if (row_edges_.empty()) {
        row_edges_.push_back(top);
    }
    QPainter& painter = flow_.painter_;
    // The fills are painted in a loop of their own so that a later column's fill cannot cover text
    // already drawn.
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c < style_.column_fills.size() && style_.column_fills[c]) {
            painter.fillRect(QRectF(left_ + edges_[c], top, edges_[c + 1] - edges_[c], height),
                             *style_.column_fills[c]);
        }
    }
    const double text_room = height - vertical_padding();
    for (std::size_t c = 0; c < cells.size(); ++c) {
        Cell& cell = cells[c];
        const int left = cell.text.line_count() - cell.next;
        // When the row is split, each cell takes as many lines as its own leading allows, so cells
        // may advance by different counts.
        const int count =
            all_lines
                ? left
                : std::min(left, static_cast<int>(std::max(text_room, 0.0) / cell.text.leading()));
        cell.text.draw(
            painter,
            QPointF(left_ + edges_[c] + pad(style_.padding.left), top + pad(style_.padding.top)),
            cell.next, count);
        cell.next += count;
    }
    flow_.y_ = top + height;
    flow_.page_empty_ = false;
    row_edges_.push_back(flow_.y_);
}

void TablePainter::close_part() {
    // Fewer than two edges mean that no row was painted here, as when a table's first row moves
    // straight to the next page; no empty frame is drawn.
    if (row_edges_.size() < 2) {
        row_edges_.clear();
        return;
    }
    // The grid also draws an outer rectangle, so the box comes second in order to lie over it.
    if (style_.grid) {
        draw_lines(*style_.grid, true);
    }
    if (style_.box) {
        draw_lines(*style_.box, false);
    }
    row_edges_.clear();
}

void TablePainter::draw_lines(const Stroke& stroke, bool inner) {
    QPainter& painter = flow_.painter_;
    QPen pen(stroke.color, pad(stroke.width), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double top = row_edges_.front();
    const double bottom = row_edges_.back();
    const double right = left_ + edges_.back();
    if (inner) {
        // The first and last edges are left to the rectangle below: with three row edges, only the
        // middle one gets a line here.
        for (std::size_t r = 1; r + 1 < row_edges_.size(); ++r) {
            painter.drawLine(QPointF(left_, row_edges_[r]), QPointF(right, row_edges_[r]));
        }
        for (std::size_t c = 1; c + 1 < edges_.size(); ++c) {
            painter.drawLine(QPointF(left_ + edges_[c], top), QPointF(left_ + edges_[c], bottom));
        }
    }
    painter.drawRect(QRectF(QPointF(left_, top), QPointF(right, bottom)));
}

// Defined after TablePainter because creating one needs its complete type.
void Flow::add_block(const Table& table) {
    TablePainter(*this, table).paint();
}

}  // namespace

QByteArray render_pdf(const DocumentSetup& setup, const std::vector<Block>& blocks,
                      const PageCallback& on_page) {
    QByteArray pdf;
    {
        // Leaving this scope destroys the flow, the writer and the buffer, in that order, before
        // the bytes are changed or returned. The buffer writes straight into pdf, which must
        // therefore outlive it.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(setup.title);
        writer.setCreator(setup.creator);
        // Full-page mode: the painter's origin is the page corner, so the callback can draw
        // in the margins; the flow keeps to the margins itself.
        QPageLayout page(setup.page_size, QPageLayout::Portrait,
                         QMarginsF(setup.margins.left, setup.margins.top, setup.margins.right,
                                   setup.margins.bottom),
                         QPageLayout::Point);
        page.setMode(QPageLayout::FullPageMode);
        if (!writer.setPageLayout(page)) {
            throw std::runtime_error("Mise en page PDF refusée.");
        }
        Flow flow(writer, setup, on_page);
        for (const Block& block : blocks) {
            flow.add(block);
        }
        flow.finish();
    }
    if (!setup.author.isEmpty()) {
        append_author(pdf, setup.author);
    }
    return pdf;
}

}  // namespace quivane::layout
