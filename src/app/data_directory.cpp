/*
 * Works out where the program keeps its data and its state, from environment variables with the
 * home directory as the last resort. The two application functions read the real environment and
 * pass it to `resolve_data_directory` and `home_directory`, which take the lookup and a platform
 * flag as arguments. That flag picks the rules at run time, while _WIN32 decides at compile time
 * whether the password database can be consulted.
 */
#include "app/data_directory.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/app_constants.hpp"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace quivane {
namespace {

// An empty variable counts as unset, so callers fall through to their next source.
std::optional<std::string> non_empty(const EnvironmentLookup& environment, const char* name) {
    auto value = environment(name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

#ifndef _WIN32
std::optional<std::string> password_database_home(const char* user) {
    long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, hence the fixed size instead.
    std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    passwd record{};
    passwd* found = nullptr;
    int rc = user == nullptr ? getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found)
                             : getpwnam_r(user, &record, buffer.data(), buffer.size(), &found);
    // A user who does not exist gives rc 0 with found null, so both are tested.
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    // pw_dir points into buffer, so the text is copied before the buffer is freed.
    return std::string(found->pw_dir);
}
#endif

std::filesystem::path without_trailing_separator(std::filesystem::path path) {
    // "/a/b/" has no filename and becomes "/a/b"; "/" has no relative part and stays as it is.
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

std::filesystem::path resolved_absolute(const std::filesystem::path& path) {
    std::filesystem::path absolute = std::filesystem::absolute(path);
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    // A folder that cannot be searched stops symlink resolution; the lexical form is still a
    // usable absolute path, and any real problem shows up when the vault is created.
    return without_trailing_separator(error ? absolute.lexically_normal() : resolved);
}

}  // namespace

std::filesystem::path home_directory(const EnvironmentLookup& environment, bool windows) {
    if (windows) {
        if (auto profile = non_empty(environment, "USERPROFILE")) {
            return *profile;
        }
        auto drive = non_empty(environment, "HOMEDRIVE");
        auto path = non_empty(environment, "HOMEPATH");
        if (path) {
            // The two variables are halves of one path, such as C: and \Users\name, so they are
            // joined as text without a separator.
            return drive.value_or("") + *path;
        }
    } else {
        if (auto home = non_empty(environment, "HOME")) {
            return *home;
        }
#ifndef _WIN32
        if (auto home = password_database_home(nullptr)) {
            return *home;
        }
#endif
    }
    throw std::runtime_error("Impossible de trouver le dossier personnel de l'utilisateur.");
}

std::filesystem::path expand_user(const std::string& value, const EnvironmentLookup& environment,
                                  bool windows) {
    if (value.empty() || value.front() != '~') {
        return value;
    }
    const std::size_t end = value.find_first_of(windows ? "/\\" : "/");
    // For "~name/docs", end is 5, so user is "name" and rest is "docs"; for "~" alone both are
    // empty and the home directory itself comes back.
    const std::string user = value.substr(1, end == std::string::npos ? end : end - 1);
    const std::string rest = end == std::string::npos ? std::string() : value.substr(end + 1);
    std::filesystem::path home;
    if (user.empty()) {
        home = home_directory(environment, windows);
    } else {
#ifndef _WIN32
        auto found = windows ? std::nullopt : password_database_home(user.c_str());
        if (!found) {
            return value;
        }
        home = *found;
#else
        return value;
#endif
    }
    // Joining an empty rest would leave a trailing separator on the home path.
    return rest.empty() ? home : home / rest;
}

std::filesystem::path resolve_data_directory(const EnvironmentLookup& environment, bool windows) {
    // QUIVANE_HOME wins on both platforms and is the only source here that gets ~ expansion and
    // symlink resolution.
    if (auto configured = non_empty(environment, "QUIVANE_HOME")) {
        return resolved_absolute(expand_user(*configured, environment, windows));
    }
    if (windows) {
        if (auto local = non_empty(environment, "LOCALAPPDATA")) {
            return std::filesystem::path(*local) / APP_NAME;
        }
    }
    return home_directory(environment, windows) / ".local" / "share" / APP_NAME;
}

namespace {

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace

std::filesystem::path application_state_directory() {
    // A relative or empty XDG_STATE_HOME is ignored, as the XDG rules ask.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
        return std::filesystem::path(state) / APP_NAME;
    }
    const EnvironmentLookup environment = process_environment;
#ifdef _WIN32
    return resolve_data_directory(environment, true) / "etat";
#else
    return home_directory(environment, false) / ".local" / "state" / APP_NAME;
#endif
}

std::filesystem::path application_data_directory() {
    const EnvironmentLookup environment = process_environment;
#ifdef _WIN32
    return resolve_data_directory(environment, true);
#else
    return resolve_data_directory(environment, false);
#endif
}

}  // namespace quivane
