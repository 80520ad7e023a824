#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listing.hpp"

namespace quivane {

// What a refresh found, row by row in id order: which entries of the listing stay, which go,
// and where the rows read anew fall.
class ListingPlan {
  public:
    static constexpr std::uint32_t FRESH = std::uint32_t{1} << 31;

    explicit ListingPlan(std::size_t known) : dropped_(known, false) { rows_.reserve(known); }

    // The row holds the entry at `position` of the listing, unchanged.
    void keep(std::uint32_t position) { rows_.push_back(position); }
    // The entry at `position` of the listing is gone or was rewritten.
    void drop(std::uint32_t position) {
        dropped_[position] = true;
        any_dropped_ = true;
    }
    // The row is read anew: it is the next of the fresh entries.
    void read_anew() { rows_.push_back(FRESH | fresh_++); }

    const std::vector<std::uint32_t>& rows() const { return rows_; }
    bool dropped(std::size_t position) const { return dropped_[position]; }
    std::uint32_t fresh_count() const { return fresh_; }
    // Whether the listing changes at all.
    bool changes_anything() const { return any_dropped_ || fresh_ > 0; }

  private:
    std::vector<std::uint32_t> rows_;
    std::vector<bool> dropped_;
    std::uint32_t fresh_ = 0;
    bool any_dropped_ = false;
};

// Rows read anew, in id order, parallel. A reading of every field fills `entries` and leaves
// `services` empty; a reading by service fills `services` alone.
struct FreshRows {
    std::vector<Entry> entries;
    std::vector<std::int64_t> ids;
    NameBlock services;
    NameBlock folded_services;

    std::size_t size() const { return ids.size(); }
};

// The positions of `folded` in listing order: by folded text, compared byte by byte (which is
// code point order in UTF-8), equal texts in the order given.
std::vector<std::uint32_t> listing_order(const NameBlock& folded);
std::vector<std::uint32_t> listing_order(const std::vector<std::string>& folded);

// Makes `listing` what the plan describes: the kept entries and the fresh ones (read by
// service), in listing order. `spare` holds, in id order, the ids, nonces and hashes of every
// row as the reading found them, and nothing else; the listing's other arrays are written
// beside them and the two are traded, so that the next refresh writes into the memory of
// this one. Everything that can fail happens before `listing` changes: on an error it is
// left as it was.
void apply_listing_plan(ListingRows& listing, ListingRows& spare, const ListingPlan& plan,
                        FreshRows& fresh);

}  // namespace quivane
