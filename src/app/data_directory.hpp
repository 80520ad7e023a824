#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quivane {

// Reads one environment variable; no value when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The folder that holds the vault, its backups and the settings. Computing it creates and
// checks nothing. Throws std::runtime_error when no home directory can be found and one is
// needed.
std::filesystem::path application_data_directory();

// A folder of this device's own that no sync tool is pointed at (the data folder may be one
// synced): $XDG_STATE_HOME/Quivane, by default ~/.local/state/Quivane. Creates nothing.
std::filesystem::path application_state_directory();

// The same rules with the environment and the platform given, so that both platforms' rules
// can be exercised anywhere.
std::filesystem::path resolve_data_directory(const EnvironmentLookup& environment, bool windows);

std::filesystem::path home_directory(const EnvironmentLookup& environment, bool windows);

// A leading "~" or "~/..." becomes the home directory; "~name/..." that user's home where the
// system knows the user. Anything else is returned unchanged.
std::filesystem::path expand_user(const std::string& value, const EnvironmentLookup& environment,
                                  bool windows);

}  // namespace quivane
