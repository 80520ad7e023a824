#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::cli {

// The folders missing on the way to a file about to be written, made the user's alone (0700
// whatever the umask). Unless keep() is called, the destructor removes them again, deepest
// first and only while empty: an output that was refused or failed leaves no folder behind.
// Made right before the write, after everything that can refuse it.
class NewFolders {
  public:
    explicit NewFolders(const std::filesystem::path& file);
    ~NewFolders();
    NewFolders(const NewFolders&) = delete;
    NewFolders& operator=(const NewFolders&) = delete;
    void keep() { made_.clear(); }

  private:
    void remove_made() noexcept;

    std::vector<std::filesystem::path> made_;  // outermost first
};

// Writes `content` to `path` whole or not at all: a new file that only its owner may read
// (mode 0600), filled and flushed beside the destination, then renamed over it. On any failure
// the destination is as it was and the partial file is gone. The folder must exist (see
// NewFolders). Throws std::runtime_error.
void write_private_file(const std::filesystem::path& path, const std::string& content);
// The same, the content handed by `fill` in pieces to the writer it is given.
void write_private_file(
    const std::filesystem::path& path,
    const std::function<void(const std::function<void(std::string_view)>&)>& fill);

}  // namespace quivane::cli
