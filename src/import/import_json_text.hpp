#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace quivane::import {

// The JSON value of an import file's text; ImportError naming the line of the first fault, a
// number too large for a double included.
nlohmann::json parse_import_json(const std::string& content, const std::string& file);

// Reads a JSON text whose value should be a list, handing each of its items to `on_item`, with
// its index, as soon as it is read: the list is never held whole. ImportError naming the line
// of the first fault. Gives false, once the whole text is read, when its value is not a list.
bool for_each_json_item(const std::string& content, const std::string& file,
                        const std::function<void(nlohmann::json&&, std::size_t)>& on_item);

}  // namespace quivane::import
