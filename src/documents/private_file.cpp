#include "documents/private_file.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#ifdef _WIN32
#include <QFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quivane {

namespace {

[[noreturn]] void cannot_write(const std::filesystem::path& path, const std::string& reason) {
    throw std::runtime_error("Impossible d'écrire le fichier " + path.string() + " : " + reason);
}

}  // namespace

#ifdef _WIN32

void write_owner_only_file(const std::filesystem::path& path, const QByteArray& content) {
    QFile file(QString::fromStdWString(path.wstring()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size() || !file.flush()) {
        cannot_write(path, file.errorString().toStdString());
    }
}

#else

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

std::string last_error() {
    return std::strerror(errno);
}

// A file created by someone else that we cannot narrow down would expose the secrets; a file of
// our own on a file system without POSIX modes (a FAT memory stick) is as private as it gets.
void make_private(int fd, const std::filesystem::path& path) {
    if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0) {
        return;
    }
    const std::string reason = last_error();
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid()) {
        cannot_write(path, reason);
    }
}

}  // namespace

void write_owner_only_file(const std::filesystem::path& path, const QByteArray& content) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        cannot_write(path, last_error());
    }
    make_private(file.get(), path);
    const char* data = content.constData();
    auto left = static_cast<std::size_t>(content.size());
    while (left > 0) {
        const ssize_t written = ::write(file.get(), data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            cannot_write(path, last_error());
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::close(file.release()) != 0) {
        cannot_write(path, last_error());
    }
}

#endif

}  // namespace quivane
