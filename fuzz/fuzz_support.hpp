#pragma once

// Shared by the fuzz targets and the seed maker: a scratch folder, a byte reader for the
// structured inputs, and the check that an outcome is one the vault documents.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/bytes.hpp"

namespace quivane::fuzz {

// The password of every vault the targets and the seeds make.
inline constexpr std::string_view PASSWORD = "fuzz";

// A folder of this process's own, on a memory file system when there is one; removed at exit.
const std::filesystem::path& scratch_dir();

// A name for a new database in memory, shared by every connection of this process that opens
// it while one is open; no file system call is made for it. Needs enable_memory_databases().
std::string memory_database_name(const std::string& stem);

// Lets the database engine read file names as URIs; call before any database is opened.
void enable_memory_databases();

void write_file(const std::filesystem::path& path, std::span<const unsigned char> bytes);
Bytes read_file(const std::filesystem::path& path);

// Reports a finding and aborts, so that libFuzzer saves the input.
[[noreturn]] void finding(const std::string& what);

// The text of the exception in flight, with its nested causes, for findings.
std::string describe(const std::exception& error);

bool is_valid_utf8(std::string_view text);

inline Bytes to_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Reads the structured inputs front to back; past the end every read gives zeros or nothing,
// so that any byte string is a valid input.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    bool empty() const { return pos_ >= data_.size(); }
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint64_t u64();
    Bytes bytes(std::size_t count);
    // A length (one byte, or two when the first is 255) and that many bytes.
    Bytes sized();

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Builds the inputs that Reader takes, for the seed corpora.
class Writer {
  public:
    Writer& u8(std::uint8_t value);
    Writer& u16(std::uint16_t value);
    Writer& u64(std::uint64_t value);
    Writer& sized(std::span<const unsigned char> value);
    const Bytes& bytes() const { return out_; }

  private:
    Bytes out_;
};

// Storage classes a fuzzed value is bound with.
enum class ValueType : std::uint8_t { blob, text, integer, real, null, count };
ValueType value_type(std::uint8_t selector);

}  // namespace quivane::fuzz
