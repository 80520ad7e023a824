/*
 * Makes the missing parent folders of an output file, removes them again unless told to keep them,
 * and writes the file itself. The constructor notes which folders are missing before it creates
 * any, and that note is all the removal goes by. The two writers share one path: the string form
 * wraps its content in a callback for the piecewise form, which turns system errors into French
 * messages.
 */
#include "cli/private_output.hpp"

#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "files/private_files.hpp"

namespace quivane::cli {

NewFolders::NewFolders(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    for (auto at = folder.lexically_normal(); !at.empty() && at != at.parent_path();
         at = at.parent_path()) {
        // A parent such as "a/." normalises to "a/", whose file name is empty; its parent_path()
        // is "a", which the next turn examines.
        if (at.filename().empty()) {
            continue;  // a trailing separator
        }
        std::error_code error;
        // A link, even a dangling one, is something the user made: never a folder of ours.
        if (std::filesystem::symlink_status(at, error).type() !=
            std::filesystem::file_type::not_found) {
            break;
        }
        // The walk goes upwards, so inserting at the front puts the outermost folder first: for
        // a/b/c/file with only a present, made_ becomes a/b, a/b/c.
        made_.insert(made_.begin(), at);
    }
    if (!folder.empty()) {
        try {
            make_private_folders(folder);
        } catch (...) {
            remove_made();
            throw;
        }
    }
}

NewFolders::~NewFolders() {
    remove_made();
}

void NewFolders::remove_made() noexcept {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        // rmdir removes only an empty folder: whatever another program put there stays.
        if (::rmdir(it->c_str()) != 0) {
            break;
        }
    }
    made_.clear();
}

void write_private_file(const std::filesystem::path& path, const std::string& content) {
    write_private_file(path,
                       [&](const std::function<void(std::string_view)>& write) { write(content); });
}

void write_private_file(
    const std::filesystem::path& path,
    const std::function<void(const std::function<void(std::string_view)>&)>& fill) {
    // Only std::system_error is reworded; another exception coming out of the call passes through
    // unchanged.
    try {
        quivane::write_private_file_in_pieces(path, fill);
    } catch (const std::system_error& error) {
        throw std::runtime_error("Impossible d'écrire le fichier " + path.string() + " : " +
                                 error.code().message());
    }
}

}  // namespace quivane::cli
