#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "listing.hpp"

namespace quivane {

// The search of the service list, the same in the window and in quivane-cli: an entry is found
// when its folded service name (normalize_text) contains the folded query. The query is not
// trimmed: a space typed is searched like any other character.
std::string search_query(std::string_view typed);

// The folded service names of a listing one after another in one block of memory, with the end
// of each: a search runs through the block once instead of name by name.
class FoldedNames {
  public:
    FoldedNames() = default;
    // `folded` in listing order, copied.
    explicit FoldedNames(const std::vector<std::string>& folded);
    // The folded service names of `listing`, positions as in the listing: the listing's own
    // block, read where it lies, so that a refresh of the listing is one of the search too.
    // `listing` must outlive this.
    explicit FoldedNames(const Listing& listing);

    std::size_t size() const { return block().size(); }
    std::string_view name(std::size_t position) const { return block()[position]; }

    // The positions, ascending, of the names that contain `query` (every one for an empty
    // query). A match that runs from one name into the next is none.
    std::vector<std::size_t> matching(std::string_view query) const;
    // Those of `among` (ascending positions) whose name contains `query`: when `query` contains
    // the query that gave `among`, no other name can.
    std::vector<std::size_t> matching_among(const std::vector<std::size_t>& among,
                                            std::string_view query) const;

  private:
    const NameBlock& block() const {
        return listing_ != nullptr ? listing_->folded_services() : own_;
    }

    NameBlock own_;
    const Listing* listing_ = nullptr;
};

}  // namespace quivane
