#include "ui/keyboard_access.hpp"

#include <QWidget>

namespace quivane {

void chain_tab_order(const std::vector<QWidget*>& widgets) {
    for (QWidget* widget : widgets) {
        // Some platforms leave buttons out of the Tab chain unless told otherwise.
        if ((widget->focusPolicy() & Qt::TabFocus) == 0) {
            widget->setFocusPolicy(Qt::StrongFocus);
        }
    }
    for (std::size_t index = 1; index < widgets.size(); ++index) {
        QWidget::setTabOrder(widgets[index - 1], widgets[index]);
    }
}

}  // namespace quivane
