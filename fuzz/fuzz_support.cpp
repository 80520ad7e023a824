/*
 * Gives fuzz programs a per-process scratch folder, names for in-memory databases, and a byte
 * codec in which Writer lays out what Reader takes apart, high byte first. The folder appears at
 * the first scratch_dir() call and goes at normal exit. Broken expectations end in finding(),
 * which aborts, so callers need no path after it. enable_memory_databases() must run before SQLite
 * is initialised, because sqlite3_config() is refused from then on.
 */
#include "fuzz_support.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace quivane::fuzz {
namespace {

std::filesystem::path base_dir() {
    // A variable that is set but empty counts as unset.
    if (const char* chosen = std::getenv("QUIVANE_FUZZ_TMP"); chosen != nullptr && *chosen) {
        return chosen;
    }
    // Every run writes files; a memory file system keeps that from being the bottleneck.
    std::error_code error;
    // The error_code overload answers false for a missing folder instead of throwing, so the
    // fallback below is reached.
    if (std::filesystem::is_directory("/dev/shm", error)) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

struct Scratch {
    std::filesystem::path path;
    Scratch() {
        const auto base = base_dir();
        std::filesystem::create_directories(base);
        // The process id keeps parallel fuzz processes apart. Ids get reused, so a folder left
        // under the same one is cleared first.
        path = base / ("quivane-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Scratch() {
        // A destructor must not throw, so a failed removal is dropped here.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void describe_into(const std::exception& error, std::string& out) {
    out += typeid(error).name();
    out += ": ";
    out += error.what();
    try {
        // Does nothing when there is no nested cause, which ends the recursion; otherwise the
        // cause is thrown and caught just below, one level deeper.
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        out += "\n  caused by ";
        describe_into(cause, out);
    } catch (...) {
        out += "\n  caused by a non-standard exception";
    }
}

}  // namespace

const std::filesystem::path& scratch_dir() {
    static const Scratch scratch;
    return scratch.path;
}

std::string memory_database_name(const std::string& stem) {
    static unsigned long counter = 0;
    // The first call with "meta" gives "file:/meta-1?vfs=memdb". SQLite's memdb shares a database
    // between connections when its name starts with a slash; the counter keeps successive
    // databases distinct.
    return "file:/" + stem + "-" + std::to_string(++counter) + "?vfs=memdb";
}

void enable_memory_databases() {
    // Without the lookaside arena every connection opened would allocate (and AddressSanitizer
    // fill) a large block; small allocations then go through malloc, where ASan sees them.
    if (sqlite3_config(SQLITE_CONFIG_URI, 1) != SQLITE_OK ||
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0) != SQLITE_OK) {
        finding("the database engine was in use before the fuzz target set it up");
    }
}

void write_file(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers opening,
    // writing and flushing.
    if (!out.flush()) {
        finding("cannot write the scratch file " + path.string());
    }
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void finding(const std::string& what) {
    std::fprintf(stderr, "\n==== quivane fuzz finding ====\n%s\n", what.c_str());
    std::fflush(stderr);
    // abort() skips static destructors, so the scratch folder stays on disk after a finding.
    std::abort();
}

std::string describe(const std::exception& error) {
    std::string out;
    describe_into(error, out);
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    // Decodes one character per turn: C3 A9 has length 2, starts with code 3 and becomes (3 << 6)
    // | 0x29 = 0xE9.
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only start overlong forms, so two-byte sequences need no overlong test
        // later.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        // E0 9F BF decodes to 0x7FF, which fits in two bytes and is refused; ED A0 80 gives the
        // surrogate 0xD800. F4 can reach 0x13FFFF, hence the upper limit.
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::uint8_t Reader::u8() {
    return pos_ < data_.size() ? data_[pos_++] : 0;
}

std::uint16_t Reader::u16() {
    // Read in its own statement because the operands of | have no fixed evaluation order.
    const auto high = u8();
    return static_cast<std::uint16_t>((high << 8) | u8());
}

std::uint64_t Reader::u64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | u8();
    }
    return value;
}

Bytes Reader::bytes(std::size_t count) {
    const std::size_t available = pos_ < data_.size() ? data_.size() - pos_ : 0;
    // Compares with what is left instead of adding count to pos_, which could wrap for a huge
    // count.
    const std::size_t taken = count < available ? count : available;
    Bytes out(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
              data_.begin() + static_cast<std::ptrdiff_t>(pos_ + taken));
    pos_ += taken;
    return out;
}

Bytes Reader::sized() {
    std::size_t length = u8();
    // 255 is a marker, not a length: FF 01 2C announces 300 bytes.
    if (length == 255) {
        length = u16();
    }
    return bytes(length);
}

Writer& Writer::u8(std::uint8_t value) {
    out_.push_back(value);
    return *this;
}

Writer& Writer::u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value >> 8));
    return u8(static_cast<std::uint8_t>(value & 0xFF));
}

Writer& Writer::u64(std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        u8(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
    return *this;
}

Writer& Writer::sized(std::span<const unsigned char> value) {
    // 254 bytes take the one-byte form; 255 bytes are announced as FF 00 FF. Longer than 65535
    // throws before anything is appended.
    if (value.size() < 255) {
        u8(static_cast<std::uint8_t>(value.size()));
    } else {
        if (value.size() > 0xFFFF) {
            throw std::length_error("value too long for a fuzz input");
        }
        u8(255);
        u16(static_cast<std::uint16_t>(value.size()));
    }
    out_.insert(out_.end(), value.begin(), value.end());
    return *this;
}

ValueType value_type(std::uint8_t selector) {
    // With five storage classes, selector 7 gives 2, integer; selectors below five keep their own
    // value.
    return static_cast<ValueType>(selector % static_cast<std::uint8_t>(ValueType::count));
}

}  // namespace quivane::fuzz
