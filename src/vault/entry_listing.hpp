#pragma once

#include <array>
#include <cstdint>
#include <string>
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

// Every entry of a vault in listing order (folded service name, then id), with what keeps it
// current cheaply: the folded names, computed once, and the nonce and a hash of the stored
// bytes of the row each entry was read from. A row whose stored bytes are unchanged holds the
// entry already read; any other row, rewritten or damaged, is read again.
struct EntryListing {
    using Nonce = std::array<unsigned char, NONCE_BYTES>;

    // What a refresh reads of each row: every field, or the service alone (every row is still
    // decrypted and checked whole), the other fields being read when the entry is used
    // (Vault::fill_entry).
    enum class Fields { all, service };

    // Where the ciphertext of an entry whose other fields are not read yet lies in
    // sealed_blocks; `block` is NONE once they are read.
    struct Unread {
        static constexpr std::uint32_t NONE = 0xFFFFFFFF;
        std::uint32_t block = NONE;
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };

    std::vector<Entry> entries;
    // normalize_text of each entry's service, parallel to entries.
    std::vector<std::string> folded_services;
    // The row nonce of each entry, parallel to entries.
    std::vector<Nonce> nonces;
    // Positions in entries by ascending id.
    std::vector<std::uint32_t> by_id;
    // Parallel to by_id: the ids, and the row_hash of the stored nonce and ciphertext each
    // entry was read from. A reload walks the rows in id order, so it reads these two in
    // order instead of the entries at random.
    std::vector<std::int64_t> ids;
    std::vector<std::uint64_t> row_hashes;
    // Parallel to entries.
    std::vector<Unread> unread;
    // The ciphertexts of the rows read by service only, a block per reading.
    std::vector<Bytes> sealed_blocks;
    // The state of the file the listing holds, when the vault can tell it again: a listing of
    // the file as it still is is current without a row read.
    ListedState state;
};

}  // namespace quivane
