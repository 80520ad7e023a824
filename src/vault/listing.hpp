#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.hpp"
#include "constants.hpp"
#include "entry.hpp"
#include "files/identity.hpp"

namespace quivane {

// A state of the vault file as one connection of a vault saw it: which connection (numbered
// by the vault from 1; 0 for no state known), the connection's data_version, which moves when
// another connection commits, and the file's stamp, which moves when anything writes the file
// or renames another over it.
struct ListedState {
    std::uint64_t connection = 0;
    std::int64_t data_version = 0;
    FileStamp stamp;
    bool operator==(const ListedState&) const = default;
};

using RowNonce = std::array<unsigned char, NONCE_BYTES>;

// What a row held when an entry was read from it: its nonce and, when known, the row_hash of
// its stored nonce and ciphertext. Every write seals with a new nonce, but a program that
// rewrites the ciphertext in place may keep it: the hash tells those apart.
struct RowVersion {
    RowNonce nonce{};
    std::optional<std::uint64_t> stored_hash;
};

// Names one after another in one block of memory, with the end of each: a listing of a
// hundred thousand entries holds two blocks, not two hundred thousand strings.
class NameBlock {
  public:
    std::size_t size() const { return ends_.size(); }
    std::string_view operator[](std::size_t index) const {
        const std::uint32_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(text_).substr(begin, ends_[index] - begin);
    }
    // Every name, end to end.
    std::string_view text() const { return text_; }
    const std::vector<std::uint32_t>& ends() const { return ends_; }

    // Ends are 32 bits: a block past 4 GiB of names is refused (std::length_error).
    void push_back(std::string_view name);
    // Appends the names [first, last) of `from`, in one copy of their bytes.
    void append_run(const NameBlock& from, std::size_t first, std::size_t last);
    // Appends every name of `from`.
    void append(const NameBlock& from) { append_run(from, 0, from.size()); }
    // Room for `names` names of `bytes` bytes in all, and some more when the block must
    // grow, so that a block filled again and again with a few more names each time keeps its
    // memory.
    void make_room(std::size_t names, std::size_t bytes);
    // Keeps the memory for the next filling.
    void clear() noexcept {
        text_.clear();
        ends_.clear();
    }

  private:
    std::string text_;
    std::vector<std::uint32_t> ends_;
};

// Room for `size` items in `items`, and some more when it must grow, so that an array filled
// again and again with a few more items each time keeps its memory.
template <typename T>
void make_room(std::vector<T>& items, std::size_t size) {
    if (items.capacity() < size) {
        items.reserve(size + size / 8 + 16);
    }
}

// What a listing keeps of each row. Only the vault's reading and the code that orders a
// listing work on them.
struct ListingRows {
    // In listing order: each entry's id, its service as stored and normalize_text of it.
    std::vector<std::int64_t> listed_ids;
    NameBlock services;
    NameBlock folded_services;
    // Positions in listing order by ascending id.
    std::vector<std::uint32_t> by_id;
    // Parallel to by_id: the ids, and the row nonce and the row_hash of the stored nonce and
    // ciphertext each entry was read from. A reload walks the rows in id order, so it reads
    // these in order instead of the listing at random.
    std::vector<std::int64_t> ids;
    std::vector<RowNonce> nonces;
    std::vector<std::uint64_t> row_hashes;

    // Empties every array, keeping its memory.
    void clear() noexcept;
};

// The entries of a vault in listing order (folded service name, then id), as ids and service
// names: an entry's other fields are read from the vault file when it is used
// (Vault::listed_entry), checked to be the row listed. A refresh reads only the rows whose
// stored bytes changed since the listing was filled.
class Listing {
  public:
    std::size_t size() const { return rows_.listed_ids.size(); }
    bool empty() const { return rows_.listed_ids.empty(); }
    std::int64_t id(std::size_t position) const { return rows_.listed_ids.at(position); }
    // The service name as stored.
    std::string_view service(std::size_t position) const { return rows_.services[check(position)]; }
    // normalize_text of the service name: the listing's order and what a search looks in.
    std::string_view folded_service(std::size_t position) const {
        return rows_.folded_services[check(position)];
    }
    // Every folded service name in listing order, one block: what a search runs through.
    const NameBlock& folded_services() const { return rows_.folded_services; }
    // Where the entry with this id is listed; none when it is not.
    std::optional<std::size_t> position_of(std::int64_t id) const;
    // The version of the row that the entry with this id was read from; none when it is not
    // listed.
    std::optional<RowVersion> version_of(std::int64_t id) const;
    // The first position whose folded service begins with `folded_prefix`.
    std::optional<std::size_t> first_beginning_with(std::string_view folded_prefix) const;
    // Moves whenever a refresh changes which rows are listed or what one of them holds.
    std::uint64_t generation() const { return generation_; }

    // Empties the listing, keeping its memory for the next filling.
    void clear() noexcept;

  private:
    friend class Vault;
    friend struct ListingTestPeer;

    // `position`, or std::out_of_range when the listing has none such.
    std::size_t check(std::size_t position) const;
    // Where `id` stands among the ids in ascending order.
    std::optional<std::size_t> rank_of(std::int64_t id) const;

    ListingRows rows_;
    // The arrays of the listing before the last refresh, emptied: the next refresh fills them
    // and trades them for rows_, so that a reload writes into memory touched already.
    ListingRows spare_;
    // The state of the file the listing holds, when the vault can tell it again: a listing of
    // the file as it still is is current without a row read.
    ListedState state_;
    std::uint64_t generation_ = 0;
};

}  // namespace quivane
