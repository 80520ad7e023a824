/*
 * Asks the file system first, then compares resolved paths.
 */
#include "same_file.hpp"

#include <system_error>

namespace quivane {

bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) {
        return true;
    }
    // Reached also when a file is missing: weakly_canonical resolves the existing part and
    // normalizes the rest.
    const auto first = std::filesystem::weakly_canonical(a, error);
    if (error) {
        return false;
    }
    const auto second = std::filesystem::weakly_canonical(b, error);
    return !error && first == second;
}

}  // namespace quivane
