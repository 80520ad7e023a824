#include "app/settings.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace quivane {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

[[noreturn]] void throw_errno(const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), path.string());
}

void write_whole_file(const std::filesystem::path& path, const std::string& text) {
#ifdef _WIN32
    std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path.c_str(), L"wb"));
#else
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
#endif
    if (!file) {
        throw_errno(path);
    }
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
        std::fflush(file.get()) != 0) {
        throw_errno(path);
    }
#ifndef _WIN32
    // The rename below only promises "old or new, whole" if the new bytes reached the disk.
    if (fsync(fileno(file.get())) != 0) {
        throw_errno(path);
    }
#endif
    if (std::fclose(file.release()) != 0) {
        throw_errno(path);
    }
}

}  // namespace

Settings::Settings(std::filesystem::path path) : path_(std::move(path)) {
    load();
}

void Settings::load() noexcept {
    try {
        std::ifstream in(path_, std::ios::binary);
        if (!in) {
            data_ = nlohmann::ordered_json::object();
            return;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            data_ = nlohmann::ordered_json::object();
            return;
        }
        // The JSON reader stops at a NUL byte as if the text ended there; no valid JSON text
        // holds one outside an escape, so such a file is unusable.
        if (text.find('\0') != std::string::npos) {
            data_ = nlohmann::ordered_json::object();
            return;
        }
        auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
        data_ = parsed.is_object() ? std::move(parsed) : nlohmann::ordered_json::object();
    } catch (...) {
        data_ = nlohmann::ordered_json::object();
    }
}

std::string Settings::serialized() const {
    return data_.dump(2, ' ', false);
}

void Settings::save() const {
    const std::string text = serialized();
    if (path_.has_parent_path()) {
        std::filesystem::create_directories(path_.parent_path());
    }
    std::filesystem::path temporary = path_;
    temporary.replace_extension(".tmp");
    write_whole_file(temporary, text);
    std::filesystem::rename(temporary, path_);
}

}  // namespace quivane
