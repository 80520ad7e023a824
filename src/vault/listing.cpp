#include "listing.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quivane {

void NameBlock::push_back(std::string_view name) {
    if (name.size() > std::numeric_limits<std::uint32_t>::max() - text_.size()) {
        throw std::length_error("NameBlock");
    }
    text_.append(name);
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

void NameBlock::make_room(std::size_t names, std::size_t bytes) {
    quivane::make_room(ends_, names);
    if (text_.capacity() < bytes) {
        text_.reserve(bytes + bytes / 8 + 64);
    }
}

void NameBlock::append_run(const NameBlock& from, std::size_t first, std::size_t last) {
    if (first >= last) {
        return;
    }
    const std::uint32_t begin = first == 0 ? 0 : from.ends_[first - 1];
    const std::uint32_t end = from.ends_[last - 1];
    if (end - begin > std::numeric_limits<std::uint32_t>::max() - text_.size()) {
        throw std::length_error("NameBlock");
    }
    // Both reserved before either grows: a failure leaves the block as it was.
    ends_.reserve(ends_.size() + (last - first));
    const auto shift = static_cast<std::uint32_t>(text_.size()) - begin;
    text_.append(from.text_, begin, end - begin);
    for (std::size_t i = first; i < last; ++i) {
        ends_.push_back(from.ends_[i] + shift);
    }
}

void ListingRows::clear() noexcept {
    listed_ids.clear();
    services.clear();
    folded_services.clear();
    by_id.clear();
    ids.clear();
    nonces.clear();
    row_hashes.clear();
}

std::size_t Listing::check(std::size_t position) const {
    if (position >= size()) {
        throw std::out_of_range("Listing position");
    }
    return position;
}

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
    return RowVersion{rows_.nonces.at(*rank), rows_.row_hashes.at(*rank)};
}

std::optional<std::size_t> Listing::first_beginning_with(std::string_view folded_prefix) const {
    // The listing is ordered by folded name, byte by byte: the names that begin with the
    // prefix are one run, and it starts at the first name not below the prefix.
    const NameBlock& folded = rows_.folded_services;
    std::size_t low = 0;
    std::size_t high = folded.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (folded[middle] < folded_prefix) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == folded.size() || !folded[low].starts_with(folded_prefix)) {
        return std::nullopt;
    }
    return low;
}

void Listing::clear() noexcept {
    rows_.clear();
    spare_.clear();
    state_ = ListedState{};
    ++generation_;
}

}  // namespace quivane
