/*
 * Stores the full value and shows the text shown_text derives.
 */
#include "ui/value_label.hpp"

#include "ui/long_text.hpp"

namespace quivane {

void ValueLabel::set_value(const QString& value) {
    value_ = value;
    setText(shown_text(value));
}

}  // namespace quivane
