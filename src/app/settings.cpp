#include "app/settings.hpp"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/private_folder.hpp"
#include "app/settings_json.hpp"

#ifdef _WIN32
#include <cstdio>
#include <memory>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quivane {
namespace {

[[noreturn]] void throw_errno(const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), path.string());
}

#ifdef _WIN32

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

void write_private_file(const std::filesystem::path& path, const std::string& text) {
    std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path.c_str(), L"wb"));
    if (!file) {
        throw_errno(path);
    }
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
        std::fflush(file.get()) != 0) {
        throw_errno(path);
    }
    if (std::fclose(file.release()) != 0) {
        throw_errno(path);
    }
}

#else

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

// A new file, readable and writable by its owner only: an older file or link of that name is
// removed first, so that nothing is written through a link and no wider mode is inherited.
void write_private_file(const std::filesystem::path& path, const std::string& text) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw_errno(path);
    }
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           S_IRUSR | S_IWUSR));
    if (file.get() < 0 || ::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0) {
        throw_errno(path);
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(file.get(), data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_errno(path);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The rename that follows only promises "old or new, whole" if the new bytes reached the
    // disk.
    if (::fsync(file.get()) != 0 || ::close(file.release()) != 0) {
        throw_errno(path);
    }
}

#endif

#ifdef _WIN32

std::optional<std::string> read_settings_file(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) >= SETTINGS_MAX_BYTES || error) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(SETTINGS_MAX_BYTES, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || in.gcount() >= static_cast<std::streamsize>(SETTINGS_MAX_BYTES)) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

#else

// The file's text, or nothing when it is missing, unreadable, not a regular file or too large.
// The open does not wait (a FIFO would hold the window back until some program writes to it);
// the type and size are those of the item opened, not of a name that may change meanwhile.
std::optional<std::string> read_settings_file(const std::filesystem::path& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) >= SETTINGS_MAX_BYTES) {
        return std::nullopt;
    }
    // Read up to the limit whatever the size said: the file may grow while it is read.
    std::string text(SETTINGS_MAX_BYTES, '\0');
    std::size_t used = 0;
    while (used < text.size()) {
        const ssize_t got = ::read(file.get(), text.data() + used, text.size() - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    if (used >= SETTINGS_MAX_BYTES) {
        return std::nullopt;
    }
    text.resize(used);
    return text;
}

#endif

}  // namespace

Settings::Settings(std::filesystem::path path) : path_(std::move(path)) {
    load();
}

void Settings::load() noexcept {
    try {
        data_ = nlohmann::ordered_json::object();
        const std::optional<std::string> text = read_settings_file(path_);
        // No valid JSON text holds a NUL byte outside an escape.
        if (!text || text->find('\0') != std::string::npos) {
            return;
        }
        auto parsed = read_settings_json(*text);
        if (parsed && parsed->is_object()) {
            data_ = std::move(*parsed);
        }
    } catch (...) {
        data_ = nlohmann::ordered_json::object();
    }
}

std::string Settings::serialized() const {
    return write_settings_json(data_);
}

void Settings::save() const {
    const std::string text = serialized();
    if (path_.has_parent_path()) {
        create_private_directories(path_.parent_path());
    }
    std::filesystem::path temporary = path_;
    temporary.replace_extension(".tmp");
    write_private_file(temporary, text);
    std::filesystem::rename(temporary, path_);
}

}  // namespace quivane
