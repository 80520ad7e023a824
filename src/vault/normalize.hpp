#pragma once

#include <string>
#include <string_view>

namespace quivane {

// Folds a service name for ordering and comparison: NFKD, combining marks removed, full case
// folding. Input and output are UTF-8; invalid sequences become U+FFFD.
std::string normalize_text(std::string_view value);

}  // namespace quivane
