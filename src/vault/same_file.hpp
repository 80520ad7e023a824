#pragma once

#include <filesystem>

namespace quivane {

// Whether two paths name one file, through links or another spelling, also when the first does
// not exist yet. Used to refuse writing anything over the open vault.
bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quivane
