#include "app/settings.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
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

}  // namespace

Settings::Settings(std::filesystem::path path) : path_(std::move(path)) {
    load();
}

void Settings::load() noexcept {
    try {
        data_ = nlohmann::ordered_json::object();
        std::ifstream in(path_, std::ios::binary);
        if (!in) {
            return;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // No valid JSON text holds a NUL byte outside an escape.
        if (in.bad() || text.find('\0') != std::string::npos) {
            return;
        }
        auto parsed = read_settings_json(text);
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
