/*
 * Finds a password's count in a sorted hash file by bisecting on byte offsets, since lines vary in
 * length. The constructor opens the file, notes its size and parses the first line. count() hashes
 * the password and hands the hex digits to count_of_hash(), which turns each probe offset into a
 * line start and parses the line found there. The helpers move the one shared stream, so look-ups
 * on the same object must not overlap.
 */
#include "cli/pwned_list.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "vault/libcrypto.hpp"

namespace quivane::cli {
namespace {

constexpr std::size_t HASH_DIGITS = 40;
// A line is a hash, a colon, a count and a line break: far shorter than this.
constexpr std::size_t LONGEST_LINE = 80;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool is_hash(std::string_view text) {
    return text.size() == HASH_DIGITS && std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return std::isxdigit(c) != 0;
           });
}

}  // namespace

PwnedList::PwnedList(const std::filesystem::path& file)
    : name_(file.string()), in_(file, std::ios::binary) {
    std::error_code error;
    size_ = std::filesystem::file_size(file, error);
    if (!in_ || error) {
        throw std::runtime_error("La liste " + name_ + " ne peut pas être lue.");
    }
    if (size_ == 0) {
        not_a_list(0);
    }
    // The first line tells a list of another hash (the NTLM list) before any search.
    line_at(0);
}

void PwnedList::not_a_list(std::uint64_t offset) const {
    throw std::runtime_error(name_ + " n'est pas une liste SHA-1 de Have I Been Pwned (lignes " +
                             "« HASH:NOMBRE » triées par hash) : octet " + std::to_string(offset) +
                             ".");
}

std::uint64_t PwnedList::line_start_from(std::uint64_t offset) {
    if (offset == 0) {
        return 0;
    }
    // The line that holds the byte before `offset` ends at or after it.
    in_.clear();
    // Starting one byte early keeps an offset that is itself a line start: getline reads only the
    // preceding line break, and the sum below gives the offset back.
    in_.seekg(static_cast<std::streamoff>(offset - 1));
    std::string skipped;
    if (!std::getline(in_, skipped)) {
        return size_;
    }
    // If the last line has no line break, this gives size_ + 1, which the search treats like any
    // other start at or past its upper bound.
    return offset - 1 + skipped.size() + 1;
}

PwnedList::Line PwnedList::line_at(std::uint64_t start) {
    // A short read near the end of the file sets failbit, and seekg does nothing on a failed
    // stream.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(start));
    char buffer[LONGEST_LINE];
    in_.read(buffer, LONGEST_LINE);
    const std::string_view read(buffer, static_cast<std::size_t>(in_.gcount()));
    const auto end = read.find('\n');
    // A missing line break is accepted only when the bytes read reach the end of the file.
    if (end == std::string_view::npos && start + read.size() < size_) {
        not_a_list(start);
    }
    std::string_view line = read.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const auto colon = line.find(':');
    Line result;
    if (colon == std::string_view::npos || !is_hash(line.substr(0, colon))) {
        not_a_list(start);
    }
    const std::string_view digits = line.substr(colon + 1);
    const auto [stop, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), result.count);
    // The count must use up the rest of the line: an empty count, trailing text or a number beyond
    // 64 bits is refused.
    if (failure != std::errc() || stop != digits.data() + digits.size()) {
        not_a_list(start);
    }
    result.hash = upper(std::string(line.substr(0, colon)));
    result.next = end == std::string_view::npos ? size_ : start + end + 1;
    return result;
}

std::optional<std::uint64_t> PwnedList::count_of_hash(const std::string& hash) {
    const std::string wanted = upper(hash);
    // Line starts in [low, high) are still candidates.
    std::uint64_t low = 0;
    std::uint64_t high = size_;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        const std::uint64_t start = line_start_from(middle);
        // No line starts in [middle, high), so only the part before middle is left. With a single
        // line from 0 to 45, the middles are 22, 11, 5, 2, 1 and 0, and the line is read at 0.
        if (start >= high) {
            high = middle;
            continue;
        }
        const Line line = line_at(start);
        if (line.hash == wanted) {
            return line.count;
        }
        if (line.hash < wanted) {
            low = line.next;
        } else {
            // The line read is the first to start at or after middle, so this bound drops it too.
            high = middle;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> PwnedList::count(std::string_view password) {
    const auto digest =
        libcrypto::sha1({reinterpret_cast<const unsigned char*>(password.data()), password.size()});
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string hash;
    for (const unsigned char byte : digest) {
        hash += hex[byte >> 4];
        hash += hex[byte & 0x0F];
    }
    return count_of_hash(hash);
}

}  // namespace quivane::cli
