#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "constants.hpp"
#include "entry.hpp"

namespace quivane {

// Every entry of a vault in listing order (folded service name, then id), with what keeps it
// current cheaply: the folded names, computed once, and the nonce of the row each entry was
// read from. Every write seals with a new nonce, so a row whose nonce is unchanged holds the
// entry already read.
struct EntryListing {
    using Nonce = std::array<unsigned char, NONCE_BYTES>;

    std::vector<Entry> entries;
    // normalize_text of each entry's service, parallel to entries.
    std::vector<std::string> folded_services;
    // The row nonce of each entry, parallel to entries.
    std::vector<Nonce> nonces;
    // Positions in entries by ascending id.
    std::vector<std::uint32_t> by_id;
};

}  // namespace quivane
