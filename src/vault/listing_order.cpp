#include "listing_order.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace quivane {
namespace {

// Eight bytes of a text from `at` as one number in their order, zeros past its end: most
// comparisons of a sort end there, without following a pointer to the text.
std::uint64_t prefix_key(std::string_view text, std::size_t at) {
    unsigned char bytes[8] = {};
    if (text.size() > at) {
        std::memcpy(bytes, text.data() + at, std::min<std::size_t>(text.size() - at, 8));
    }
    std::uint64_t key = 0;
    for (unsigned char byte : bytes) {
        key = key << 8 | byte;
    }
    return key;
}

}  // namespace

std::vector<std::uint32_t> listing_order(const NameBlock& folded) {
    // The first sixteen bytes: names that share a common first word ("service ...") still
    // differ there.
    struct SortKey {
        std::uint64_t prefix;
        std::uint64_t next;
        std::uint32_t index;
    };
    std::vector<SortKey> keys(folded.size());
    for (std::size_t i = 0; i < folded.size(); ++i) {
        keys[i] = SortKey{prefix_key(folded[i], 0), prefix_key(folded[i], 8),
                          static_cast<std::uint32_t>(i)};
    }
    // The index as the last key makes the order total, so an unstable sort gives the stable
    // order.
    std::sort(keys.begin(), keys.end(), [&folded](const SortKey& a, const SortKey& b) {
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        if (a.next != b.next) {
            return a.next < b.next;
        }
        const int by_text = folded[a.index].compare(folded[b.index]);
        return by_text != 0 ? by_text < 0 : a.index < b.index;
    });
    std::vector<std::uint32_t> order(folded.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        order[i] = keys[i].index;
    }
    return order;
}

std::vector<std::uint32_t> listing_order(const std::vector<std::string>& folded) {
    NameBlock block;
    for (const std::string& name : folded) {
        block.push_back(name);
    }
    return listing_order(block);
}

namespace {

// Where the listing's entries go: for each position of the listing, its new one (unused for
// those dropped), and for each fresh row in id order, its position.
struct NewPositions {
    std::vector<std::uint32_t> of_kept;
    std::vector<std::uint32_t> of_fresh;
};

// Whether the listed entry at `position` comes before the fresh row `f` by (folded service,
// id).
bool listed_comes_first(const ListingRows& listing, std::size_t position, const FreshRows& fresh,
                        std::uint32_t f) {
    const int by_text = listing.folded_services[position].compare(fresh.folded_services[f]);
    return by_text < 0 || (by_text == 0 && listing.listed_ids[position] < fresh.ids[f]);
}

// Appends to `out` the entries of `listing` at positions [first, last) that the plan keeps, a
// run of neighbours at a time.
void copy_kept(const ListingRows& listing, const ListingPlan& plan, std::size_t first,
               std::size_t last, ListingRows& out, NewPositions& positions) {
    std::size_t begin = first;
    while (begin < last) {
        if (plan.dropped(begin)) {
            ++begin;
            continue;
        }
        std::size_t end = begin + 1;
        while (end < last && !plan.dropped(end)) {
            ++end;
        }
        for (std::size_t p = begin; p < end; ++p) {
            positions.of_kept[p] = static_cast<std::uint32_t>(out.listed_ids.size() + p - begin);
        }
        out.listed_ids.insert(out.listed_ids.end(), listing.listed_ids.begin() + begin,
                              listing.listed_ids.begin() + end);
        out.services.append_run(listing.services, begin, end);
        out.folded_services.append_run(listing.folded_services, begin, end);
        begin = end;
    }
}

void reserve_like(ListingRows& out, const ListingRows& listing, const FreshRows& fresh) {
    const std::size_t names = listing.listed_ids.size() + fresh.size();
    make_room(out.listed_ids, names);
    out.services.make_room(names, listing.services.text().size() + fresh.services.text().size());
    out.folded_services.make_room(
        names, listing.folded_services.text().size() + fresh.folded_services.text().size());
    make_room(out.by_id, names);
}

// Merges the kept entries, in their listing order already, with the fresh rows in `order`.
NewPositions merge_into(ListingRows& out, const ListingRows& listing, const ListingPlan& plan,
                        const FreshRows& fresh, const std::vector<std::uint32_t>& order) {
    const std::size_t known = listing.listed_ids.size();
    NewPositions positions;
    positions.of_kept.resize(known);
    positions.of_fresh.resize(fresh.size());
    std::size_t next_listed = 0;
    for (const std::uint32_t f : order) {
        // The listed entries before this fresh row: the first that comes after it, found by
        // halving among those not yet copied.
        std::size_t low = next_listed;
        std::size_t high = known;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (listed_comes_first(listing, middle, fresh, f)) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        copy_kept(listing, plan, next_listed, low, out, positions);
        next_listed = low;
        positions.of_fresh[f] = static_cast<std::uint32_t>(out.listed_ids.size());
        out.listed_ids.push_back(fresh.ids[f]);
        out.services.push_back(fresh.services[f]);
        out.folded_services.push_back(fresh.folded_services[f]);
    }
    copy_kept(listing, plan, next_listed, known, out, positions);
    return positions;
}

}  // namespace

void apply_listing_plan(ListingRows& listing, ListingRows& spare, const ListingPlan& plan,
                        FreshRows& fresh) {
    const std::vector<std::uint32_t> order = listing_order(fresh.folded_services);
    reserve_like(spare, listing, fresh);
    const NewPositions positions = merge_into(spare, listing, plan, fresh, order);
    for (const std::uint32_t row : plan.rows()) {
        spare.by_id.push_back((row & ListingPlan::FRESH) != 0
                                  ? positions.of_fresh[row & ~ListingPlan::FRESH]
                                  : positions.of_kept[row]);
    }
    // Nothing below can fail.
    std::swap(listing, spare);
    spare.clear();
    if (spare.listed_ids.capacity() < fresh.ids.capacity()) {
        // A first listing's fresh rows are as many as the listing's: their arrays serve the
        // next refresh.
        spare.listed_ids = std::move(fresh.ids);
        spare.services = std::move(fresh.services);
        spare.folded_services = std::move(fresh.folded_services);
        spare.clear();
    }
}

}  // namespace quivane
