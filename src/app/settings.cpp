#include "app/settings.hpp"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/settings_json.hpp"
#include "files/descriptor.hpp"
#include "files/private_files.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quivane {
namespace {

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
    std::error_code error;
    const auto item = std::filesystem::symlink_status(path_, error);
    // Nothing there is the first start, not a fault.
    unusable_ = !error && item.type() != std::filesystem::file_type::not_found;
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
            unusable_ = false;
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
        make_private_folders(path_.parent_path());
    }
    // Nothing of ours writes under this fixed name any more, so a file or link found there is
    // a leftover of a save cut short, which would otherwise stay beside the settings for good.
    std::filesystem::path stale = path_;
    stale.replace_extension(".tmp");
    std::error_code ignored;
    if (std::filesystem::is_symlink(stale, ignored) ||
        std::filesystem::is_regular_file(stale, ignored)) {
        std::filesystem::remove(stale, ignored);
    }
    write_private_file(path_, text);
}

}  // namespace quivane
