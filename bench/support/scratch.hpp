#pragma once

// A folder of the benchmark process's own below the system's temporary folder, removed at exit.
// Header only, for the benchmark programs that link nothing of the project.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quivane::bench {

inline const std::filesystem::path& scratch_folder() {
    // Never destroyed, so that the exit handler that removes the folder can still read it.
    static const std::filesystem::path* const folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quivane-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return new std::filesystem::path(pattern);
    }();
    static const bool cleanup = [] {
        return std::atexit([] { std::filesystem::remove_all(*folder); }) == 0;
    }();
    (void)cleanup;
    return *folder;
}

}  // namespace quivane::bench
