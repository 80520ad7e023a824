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

void write_private_file(const std::filesystem::path& path, const std::string& content) {
    create_parent_directories(path);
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
