#include "listing_order.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>
#include <string_view>

namespace quivane {
namespace {

// Eight bytes of a text from `at` as one number in their order, zeros past its end: most
// comparisons of a sort end there, without following a pointer to the text.
std::uint64_t prefix_key(const std::string& text, std::size_t at) {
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

// Moves each element to its place: afterwards items[j] holds what items[order[j]] held.
template <typename T>
void permute(std::vector<T>& items, const std::vector<std::uint32_t>& order,
             std::vector<bool>& visited) noexcept {
    visited.assign(items.size(), false);
    for (std::size_t start = 0; start < items.size(); ++start) {
        if (visited[start] || order[start] == start) {
            continue;
        }
        T held = std::move(items[start]);
        std::size_t at = start;
        while (true) {
            visited[at] = true;
            const std::size_t from = order[at];
            if (from == start) {
                items[at] = std::move(held);
                break;
            }
            items[at] = std::move(items[from]);
            at = from;
        }
    }
}

// Ciphertexts of entries gone or read whole that may stay held before the blocks are
// compacted.
constexpr std::size_t COMPACT_SLACK = std::size_t{1} << 20;

// Room for the grown listing, and some more, so that the next additions move no entry.
template <typename T>
void make_room(std::vector<T>& items, std::size_t size) {
    if (items.capacity() < size) {
        items.reserve(size + size / 8 + 16);
    }
}

}  // namespace

std::vector<std::uint32_t> listing_order(const std::vector<std::string>& folded) {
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

namespace {

// Kept entries, in their listing order, are numbered first; fresh ones follow them.
struct Numbering {
    // For each position of the listing that stays, its number; unused for dropped ones.
    std::vector<std::uint32_t> kept_index;
    std::uint32_t kept = 0;
};

Numbering number_kept(const ListingPlan& plan, std::size_t known) {
    Numbering numbering;
    numbering.kept_index.resize(known);
    for (std::size_t position = 0; position < known; ++position) {
        if (!plan.dropped(position)) {
            numbering.kept_index[position] = numbering.kept++;
        }
    }
    return numbering;
}

// Whether the kept entry at `position` comes before the fresh entry `f` by (folded service,
// id).
bool kept_comes_first(const ListingRows& listing, std::size_t position, const FreshRows& fresh,
                      std::uint32_t f) {
    const int by_text = listing.folded_services[position].compare(fresh.folded_services[f]);
    return by_text < 0 || (by_text == 0 && listing.entries[position].id < fresh.ids[f]);
}

// The numbers of the entries in their final order: the kept ones and the fresh ones are each
// in listing order already, and are merged.
std::vector<std::uint32_t> merged_order(const ListingRows& listing, const ListingPlan& plan,
                                        const Numbering& numbering, const FreshRows& fresh) {
    const std::size_t known = listing.entries.size();
    const std::vector<std::uint32_t> fresh_order = listing_order(fresh.folded_services);
    std::vector<std::uint32_t> order;
    order.reserve(numbering.kept + fresh_order.size());
    std::size_t position = 0;
    std::size_t next_fresh = 0;
    while (true) {
        while (position < known && plan.dropped(position)) {
            ++position;
        }
        const bool kept_left = position < known;
        const bool fresh_left = next_fresh < fresh_order.size();
        if (!kept_left && !fresh_left) {
            return order;
        }
        if (kept_left &&
            (!fresh_left || kept_comes_first(listing, position, fresh, fresh_order[next_fresh]))) {
            order.push_back(numbering.kept_index[position++]);
        } else {
            order.push_back(numbering.kept + fresh_order[next_fresh++]);
        }
    }
}

// The listing position of each row of the plan, in id order.
std::vector<std::uint32_t> positions_by_id(const ListingPlan& plan, const Numbering& numbering,
                                           const std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t> final_position(order.size());
    for (std::size_t j = 0; j < order.size(); ++j) {
        final_position[order[j]] = static_cast<std::uint32_t>(j);
    }
    std::vector<std::uint32_t> by_id;
    by_id.reserve(order.size());
    for (const std::uint32_t row : plan.rows()) {
        const std::uint32_t index = (row & ListingPlan::FRESH) != 0
                                        ? numbering.kept + (row & ~ListingPlan::FRESH)
                                        : numbering.kept_index[row];
        by_id.push_back(final_position[index]);
    }
    return by_id;
}

// Makes `items` the kept items followed by `added`, then puts them in `order`. Allocates
// nothing when `items` has room for them all, and then cannot throw.
template <typename T>
void rebuild(std::vector<T>& items, std::vector<T>& added, const ListingPlan& plan,
             const Numbering& numbering, const std::vector<std::uint32_t>& order,
             std::vector<bool>& visited) {
    const std::size_t known = items.size();
    if (known == 0) {
        // A first listing takes the fresh entries' own array: no second one.
        items = std::move(added);
        permute(items, order, visited);
        return;
    }
    for (std::size_t p = 0; p < known; ++p) {
        if (!plan.dropped(p) && numbering.kept_index[p] != p) {
            items[numbering.kept_index[p]] = std::move(items[p]);
        }
    }
    items.erase(items.begin() + numbering.kept, items.end());
    items.insert(items.end(), std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    permute(items, order, visited);
}

// The fresh row `from` of a reading by service as an entry: its name, the rest read on use.
Entry named_entry(FreshRows& fresh, std::uint32_t from) noexcept {
    Entry entry;
    entry.service = std::move(fresh.services[from]);
    entry.id = fresh.ids[from];
    return entry;
}

// The entries of a first listing read by service, made in their final place: a 200-byte
// entry is not moved again. Allocates nothing: `placed` has room for them all.
void place_named_entries(std::vector<Entry>& placed, FreshRows& fresh,
                         const std::vector<std::uint32_t>& order) noexcept {
    for (const std::uint32_t from : order) {
        placed.push_back(named_entry(fresh, from));
    }
}

// The fresh entries of a reading by service as entries, before they join a listing.
void make_named_entries(FreshRows& fresh) {
    if (fresh.services.empty()) {
        return;
    }
    fresh.entries.reserve(fresh.services.size());
    for (std::uint32_t from = 0; from < fresh.services.size(); ++from) {
        fresh.entries.push_back(named_entry(fresh, from));
    }
    fresh.services.clear();
}

}  // namespace

void apply_listing_plan(ListingRows& listing, const ListingPlan& plan, FreshRows fresh) {
    const Numbering numbering = number_kept(plan, listing.entries.size());
    const std::vector<std::uint32_t> order = merged_order(listing, plan, numbering, fresh);
    std::vector<std::uint32_t> by_id = positions_by_id(plan, numbering, order);
    std::vector<bool> visited;
    visited.reserve(order.size());
    const bool place_named = listing.entries.empty() && !fresh.services.empty();
    std::vector<Entry> placed;
    if (place_named) {
        // With room for later additions, as the listing keeps this array.
        placed.reserve(order.size() + order.size() / 8 + 16);
    } else {
        make_named_entries(fresh);
    }
    if (!listing.entries.empty()) {
        make_room(listing.entries, order.size());
        make_room(listing.folded_services, order.size());
        make_room(listing.nonces, order.size());
        make_room(listing.unread, order.size());
    }
    // The fresh entries' ciphertexts keep their blocks, after the listing's.
    const auto block_shift = static_cast<std::uint32_t>(listing.sealed_blocks.size());
    listing.sealed_blocks.reserve(listing.sealed_blocks.size() + fresh.sealed_blocks.size());
    for (ListingRows::Unread& unread : fresh.unread) {
        if (unread.block != ListingRows::Unread::NONE) {
            unread.block += block_shift;
        }
    }

    // From here on nothing allocates and nothing throws.
    if (place_named) {
        place_named_entries(placed, fresh, order);
        listing.entries = std::move(placed);
    } else {
        rebuild(listing.entries, fresh.entries, plan, numbering, order, visited);
    }
    rebuild(listing.folded_services, fresh.folded_services, plan, numbering, order, visited);
    rebuild(listing.nonces, fresh.nonces, plan, numbering, order, visited);
    rebuild(listing.unread, fresh.unread, plan, numbering, order, visited);
    std::move(fresh.sealed_blocks.begin(), fresh.sealed_blocks.end(),
              std::back_inserter(listing.sealed_blocks));
    listing.by_id = std::move(by_id);
}

void compact_sealed_blocks(ListingRows& listing) {
    std::size_t live = 0;
    for (const ListingRows::Unread& unread : listing.unread) {
        if (unread.block != ListingRows::Unread::NONE) {
            live += unread.size;
        }
    }
    std::size_t held = 0;
    for (const Bytes& block : listing.sealed_blocks) {
        held += block.size();
    }
    if (held <= 2 * live + COMPACT_SLACK) {
        return;
    }
    Bytes compacted;
    compacted.reserve(live);
    for (const ListingRows::Unread& unread : listing.unread) {
        if (unread.block != ListingRows::Unread::NONE) {
            const Bytes& block = listing.sealed_blocks[unread.block];
            compacted.insert(compacted.end(), block.begin() + unread.at,
                             block.begin() + unread.at + unread.size);
        }
    }
    std::vector<Bytes> blocks;
    blocks.push_back(std::move(compacted));
    // From here on nothing allocates: the listing changes whole or not at all.
    std::uint32_t at = 0;
    for (ListingRows::Unread& unread : listing.unread) {
        if (unread.block != ListingRows::Unread::NONE) {
            unread.block = 0;
            unread.at = at;
            at += unread.size;
        }
    }
    listing.sealed_blocks = std::move(blocks);
}

}  // namespace quivane
