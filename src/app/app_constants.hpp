#pragma once

#include <string_view>

namespace quivane {

inline constexpr std::string_view APP_NAME = "Quivane";
inline constexpr std::string_view APP_VERSION = "0.1.0";
inline constexpr std::string_view SETTINGS_FILENAME = "configuration.json";
// Under the state folder: the last file each change wrote, one per vault file.
inline constexpr std::string_view WRITTEN_STATES_FOLDER = "derniers-enregistrements";

// The main window's size when no usable geometry was saved.
inline constexpr std::string_view DEFAULT_GEOMETRY = "1080x680";

}  // namespace quivane
