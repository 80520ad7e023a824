#pragma once

#include <vector>

class QWidget;

namespace quivane {

// Tab visits the widgets in this order (Shift+Tab the reverse), and every one of them takes
// the focus from the keyboard. The widgets must already share one window.
void chain_tab_order(const std::vector<QWidget*>& widgets);

}  // namespace quivane
