#include "cli/private_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vault/file_util.hpp"

namespace quivane::cli {
namespace {

[[noreturn]] void cannot_write(const std::filesystem::path& path) {
    throw std::runtime_error("Impossible d'écrire le fichier " + path.string() + " : " +
                             std::strerror(errno));
}

void write_all(int fd, const std::string& content, const std::filesystem::path& path) {
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            cannot_write(path);
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(fd) != 0) {
        cannot_write(path);
    }
}

}  // namespace

NewFolders::NewFolders(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    for (auto at = folder.lexically_normal(); !at.empty() && at != at.parent_path();
         at = at.parent_path()) {
        if (at.filename().empty()) {
            continue;  // a trailing separator
        }
        std::error_code error;
        // A link, even a dangling one, is something the user made: never a folder of ours.
        if (std::filesystem::symlink_status(at, error).type() !=
            std::filesystem::file_type::not_found) {
            break;
        }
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
    std::string name = path.string() + ".XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkstemp makes the file with mode 0600 and a name nobody else holds.
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        cannot_write(path);
    }
    const std::filesystem::path temporary(buffer.data());
    try {
        write_all(fd, content, path);
        const int closed = ::close(std::exchange(fd, -1));
        if (closed != 0) {
            cannot_write(path);
        }
    } catch (...) {
        if (fd >= 0) {
            ::close(fd);
        }
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    try {
        durable_rename(temporary, path);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

}  // namespace quivane::cli
