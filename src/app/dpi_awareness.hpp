#pragma once

namespace quivane {

// Declares system DPI awareness on Windows before any window exists, so that the windows are
// not blurred by bitmap scaling. Does nothing elsewhere; never fails.
void enable_windows_dpi_awareness() noexcept;

}  // namespace quivane
