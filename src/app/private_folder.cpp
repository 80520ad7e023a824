/*
 * Creates a chain of folders. On Windows the standard library does it with no mode set here;
 * elsewhere the missing levels are listed from the deepest up, then made from the top down, each
 * with owner-only rights.
 */
#include "app/private_folder.hpp"

#include <cerrno>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace quivane {

#ifdef _WIN32

void create_private_directories(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
}

#else

void create_private_directories(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    // With /home/a present, /home/a/b/c lists c, then b. A relative path ends at the empty path.
    for (std::filesystem::path step = folder; !step.empty() && !std::filesystem::exists(step);
         step = step.parent_path()) {
        missing.push_back(step);
        // A root is its own parent, so without this stop the loop could run forever.
        if (step == step.parent_path()) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), S_IRWXU) != 0) {
            // Made meanwhile by someone else: theirs to set.
            if (errno == EEXIST && std::filesystem::is_directory(*it)) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), it->string());
        }
        // The umask may have taken the owner's own rights away.
        if (::chmod(it->c_str(), S_IRWXU) != 0) {
            throw std::system_error(errno, std::generic_category(), it->string());
        }
    }
    // Catches an existing item that is not a folder, for which the loops above do nothing.
    if (!std::filesystem::is_directory(folder)) {
        throw std::system_error(ENOTDIR, std::generic_category(), folder.string());
    }
}

#endif

}  // namespace quivane
