#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quivane {

// Deeper nesting makes a settings file unusable, as invalid JSON does. The program's own
// member is a flat string; the bound keeps reading and writing linear in the file's size (each
// written level adds two spaces to every line below it) and the stack flat.
inline constexpr std::size_t SETTINGS_MAX_DEPTH = 128;

// A number that is no 64-bit integer (a fraction, an exponent, an integer of more digits) is
// held as the text it was written with, in a binary value of this subtype, so that it is
// written back digit for digit: a double would round it.
inline constexpr std::uint8_t NUMBER_TEXT_SUBTYPE = 0x4e;

// The JSON text as a value, or no value when it is not JSON (invalid UTF-8 included) or nests
// deeper than SETTINGS_MAX_DEPTH.
std::optional<nlohmann::ordered_json> read_settings_json(std::string_view text);

// The written form: two spaces per level, one member or element per line, ": " after a name,
// characters outside ASCII as themselves, no line break at the end; numbers read as text are
// written as that text.
std::string write_settings_json(const nlohmann::ordered_json& value);

}  // namespace quivane
