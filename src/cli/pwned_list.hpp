#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace quivane::cli {

// A downloaded Have I Been Pwned list of SHA-1 hashes: "HASH:COUNT" lines ordered by hash.
// Each look-up is a binary search with seeks in the file, which is never read whole (the full
// list is tens of gigabytes). Throws std::runtime_error, in French, for a file that cannot be
// read or is not such a list.
class PwnedList {
  public:
    explicit PwnedList(const std::filesystem::path& file);

    // How often the password appears in the breaches the list counts; nothing when never.
    std::optional<std::uint64_t> count(std::string_view password);
    // The same for a hash given as 40 hexadecimal digits, in either case.
    std::optional<std::uint64_t> count_of_hash(const std::string& hash);

  private:
    struct Line {
        std::string hash;  // upper case
        std::uint64_t count = 0;
        std::uint64_t next = 0;  // where the following line starts
    };
    std::uint64_t line_start_from(std::uint64_t offset);
    Line line_at(std::uint64_t start);
    [[noreturn]] void not_a_list(std::uint64_t offset) const;

    std::string name_;
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

}  // namespace quivane::cli
