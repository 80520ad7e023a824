#pragma once

#include <filesystem>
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

}  // namespace quivane::cli
