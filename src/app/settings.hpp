#pragma once

#include <cstddef>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace quivane {

// The geometry fits in a few bytes; a settings file of a megabyte or more is no settings file.
inline constexpr std::size_t SETTINGS_MAX_BYTES = std::size_t{1} << 20;

// The settings file and its content in memory. Only `geometry` is used; every other member is
// kept, in the order read, and written back unchanged.
class Settings {
  public:
    explicit Settings(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    nlohmann::ordered_json& data() { return data_; }
    const nlohmann::ordered_json& data() const { return data_; }

    // Replaces the content with the file's object; a missing or unusable file (nesting beyond
    // SETTINGS_MAX_DEPTH included) gives an empty object. Never fails. Only a regular file (a
    // link to one included) under SETTINGS_MAX_BYTES is read: anything else bearing the name
    // (a folder, a FIFO, a device) is unusable at once, without waiting on it or reading it.
    // Numbers that are not 64-bit integers are held as their text (settings_json.hpp).
    void load() noexcept;
    // Whether the last load found something under the settings file's name that it could not
    // use (a folder, a file that is not a settings object): the defaults are in use.
    bool unusable() const { return unusable_; }

    // Writes the settings file whole or not at all, flushed with its folder, through
    // write_private_file (files/private_files.hpp). The folders it creates are the user's alone
    // (0700), and so is the file (0600). A file or link left under the settings file's name with
    // the extension `.tmp` is removed. Throws std::system_error (or a filesystem error) when
    // writing fails.
    void save() const;

    // The exact text that save writes.
    std::string serialized() const;

  private:
    std::filesystem::path path_;
    nlohmann::ordered_json data_ = nlohmann::ordered_json::object();
    bool unusable_ = false;
};

}  // namespace quivane
