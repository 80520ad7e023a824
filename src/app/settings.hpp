#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace quivane {

// The settings file and its content in memory. Only `geometry` is used; every other member is
// kept, in the order read, and written back unchanged.
class Settings {
  public:
    explicit Settings(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    nlohmann::ordered_json& data() { return data_; }
    const nlohmann::ordered_json& data() const { return data_; }

    // Replaces the content with the file's object; a missing or unusable file gives an empty
    // object. Never fails.
    void load() noexcept;

    // Writes through a temporary file renamed over the settings file, so that the file is
    // always whole. Throws std::system_error (or a filesystem error) when writing fails.
    void save() const;

    // The exact text that save writes.
    std::string serialized() const;

  private:
    std::filesystem::path path_;
    nlohmann::ordered_json data_ = nlohmann::ordered_json::object();
};

}  // namespace quivane
