#include "documents/private_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#ifdef _WIN32
#include <QSaveFile>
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
    // QSaveFile writes a temporary file of its own beside the target and renames it into place.
    QSaveFile file(QString::fromStdWString(path.wstring()));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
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

void write_all(int fd, const std::filesystem::path& path, const QByteArray& content) {
    const char* data = content.constData();
    auto left = static_cast<std::size_t>(content.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            cannot_write(path, last_error());
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Removes the temporary file unless it was renamed into place.
class TemporaryName {
  public:
    explicit TemporaryName(std::string path) : path_(std::move(path)) {}
    ~TemporaryName() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    const std::string& get() const { return path_; }
    void kept() { path_.clear(); }

  private:
    std::string path_;
};

}  // namespace

void write_owner_only_file(const std::filesystem::path& path, const QByteArray& content) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // mkstemp picks a name nobody holds, creates it exclusively and gives it mode 0600.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    Descriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (file.get() < 0) {
        cannot_write(path, last_error());
    }
    TemporaryName temporary(pattern);
    // Whatever the umask: the listing holds every password in clear.
    if (::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0) {
        cannot_write(path, last_error());
    }
    write_all(file.get(), path, content);
    if (::fsync(file.get()) != 0 || ::close(file.release()) != 0) {
        cannot_write(path, last_error());
    }
    if (::rename(temporary.get().c_str(), path.c_str()) != 0) {
        cannot_write(path, last_error());
    }
    temporary.kept();
}

#endif

}  // namespace quivane
