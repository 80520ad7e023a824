#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <memory>

#include "documents/page_layout.hpp"

class QPaintDevice;
class QPainter;
class QTextLayout;

namespace quivane::layout::detail {

// The text that a paragraph's markup stands for, line breaks as U+2028.
QString plain_text(const QString& markup);

// One paragraph broken into lines of a fixed width, in device units, ready to be drawn a few
// lines at a time.
class TextBlock {
  public:
    TextBlock(const Paragraph& paragraph, const QFont& device_font, double width,
              double device_per_point, QPaintDevice* device);
    ~TextBlock();
    TextBlock(TextBlock&&) noexcept;
    TextBlock& operator=(TextBlock&&) noexcept;

    int line_count() const { return line_count_; }
    double leading() const { return leading_; }
    double height() const { return line_count_ * leading_; }
    // Draws lines [first, first + count) with the top of line `first` at top_left.
    void draw(QPainter& painter, QPointF top_left, int first, int count) const;

  private:
    std::unique_ptr<QTextLayout> layout_;
    int line_count_ = 0;
    double leading_ = 0;
    QColor color_;
};

}  // namespace quivane::layout::detail
