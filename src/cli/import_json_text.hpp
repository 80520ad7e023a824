#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quivane::cli {

// The JSON value of an import file's text; ImportError naming the line of the first fault, a
// number too large for a double included.
nlohmann::json parse_import_json(const std::string& content, const std::string& file);

}  // namespace quivane::cli
