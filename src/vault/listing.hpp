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

// What a listing keeps of each row, parallel arrays in listing order unless told otherwise.
// Only the vault's reading and the code that orders a listing work on them.
struct ListingRows {
    // Where the ciphertext of an entry whose other fields are not read yet lies in
    // sealed_blocks; `block` is NONE once they are read.
    struct Unread {
        static constexpr std::uint32_t NONE = 0xFFFFFFFF;
        std::uint32_t block = NONE;
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };

    std::vector<Entry> entries;
    // normalize_text of each entry's service.
    std::vector<std::string> folded_services;
    // The row nonce of each entry.
    std::vector<RowNonce> nonces;
    // Positions in entries by ascending id.
    std::vector<std::uint32_t> by_id;
    // Parallel to by_id: the ids, and the row_hash of the stored nonce and ciphertext each
    // entry was read from. A reload walks the rows in id order, so it reads these two in
    // order instead of the entries at random.
    std::vector<std::int64_t> ids;
    std::vector<std::uint64_t> row_hashes;
    std::vector<Unread> unread;
    // The ciphertexts of the rows read by service only, a block per reading.
    std::vector<Bytes> sealed_blocks;
};

// The entries of a vault in listing order (folded service name, then id), as ids and service
// names: an entry's other fields are read from the vault when it is used
// (Vault::listed_entry). A refresh reads only the rows whose stored bytes changed since the
// listing was filled.
class Listing {
  public:
    // What a refresh reads of each row: every field, or the service alone (every row is still
    // decrypted and checked whole), the other fields being read when the entry is used.
    enum class Fields { all, service };

    std::size_t size() const { return rows_.entries.size(); }
    bool empty() const { return rows_.entries.empty(); }
    std::int64_t id(std::size_t position) const { return *rows_.entries.at(position).id; }
    // The service name as stored.
    const std::string& service(std::size_t position) const {
        return rows_.entries.at(position).service;
    }
    // normalize_text of the service name: the listing's order and what a search looks in.
    const std::string& folded_service(std::size_t position) const {
        return rows_.folded_services.at(position);
    }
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

    // Where `id` stands among the ids in ascending order.
    std::optional<std::size_t> rank_of(std::int64_t id) const;

    ListingRows rows_;
    // The state of the file the listing holds, when the vault can tell it again: a listing of
    // the file as it still is is current without a row read.
    ListedState state_;
    std::uint64_t generation_ = 0;
};

}  // namespace quivane
