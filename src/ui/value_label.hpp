#pragma once

#include <QLabel>
#include <QString>

namespace quivane {

// A value box of the details pane: shows its value on one plain line, cut at the box's edge,
// and keeps the whole value for the commands that copy or open it. A value longer than any
// box shows only its beginning, so that painting and layout never grow with its length.
class ValueLabel : public QLabel {
  public:
    explicit ValueLabel(QWidget* parent = nullptr) : QLabel(parent) {}

    void set_value(const QString& value);
    const QString& value() const { return value_; }

  private:
    QString value_;
};

}  // namespace quivane
