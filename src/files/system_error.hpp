#pragma once

#include <filesystem>
#include <system_error>

namespace quivane {

// A failed system call on `path`, as the std::system_error that the whole program reports: the
// sentence shown to the user is made from its code and the path (vault/user_error.hpp).
[[noreturn]] inline void throw_errno(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

}  // namespace quivane
