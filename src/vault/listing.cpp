#include "listing.hpp"

#include <algorithm>

namespace quivane {

std::optional<std::size_t> Listing::rank_of(std::int64_t id) const {
    // Ids are unique and kept ascending beside their positions: no walk of the listing.
    const auto found = std::lower_bound(rows_.ids.begin(), rows_.ids.end(), id);
    if (found == rows_.ids.end() || *found != id) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - rows_.ids.begin());
}

std::optional<std::size_t> Listing::position_of(std::int64_t id) const {
    const auto rank = rank_of(id);
    if (!rank) {
        return std::nullopt;
    }
    return rows_.by_id[*rank];
}

std::optional<RowVersion> Listing::version_of(std::int64_t id) const {
    const auto rank = rank_of(id);
    if (!rank) {
        return std::nullopt;
    }
    return RowVersion{rows_.nonces.at(rows_.by_id.at(*rank)), rows_.row_hashes.at(*rank)};
}

std::optional<std::size_t> Listing::first_beginning_with(std::string_view folded_prefix) const {
    // The listing is ordered by folded name, byte by byte: the names that begin with the
    // prefix are one run, and it starts at the first name not below the prefix.
    const auto& folded = rows_.folded_services;
    const auto found = std::lower_bound(folded.begin(), folded.end(), folded_prefix,
                                        [](const std::string& name, std::string_view prefix) {
                                            return std::string_view(name) < prefix;
                                        });
    if (found == folded.end() || !found->starts_with(folded_prefix)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - folded.begin());
}

void Listing::clear() noexcept {
    rows_.entries.clear();
    rows_.folded_services.clear();
    rows_.nonces.clear();
    rows_.by_id.clear();
    rows_.ids.clear();
    rows_.row_hashes.clear();
    rows_.unread.clear();
    rows_.sealed_blocks.clear();
    state_ = ListedState{};
    ++generation_;
}

}  // namespace quivane
