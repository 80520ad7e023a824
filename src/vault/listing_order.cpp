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
    struct Key {
        std::uint64_t prefix;
        std::uint64_t next;
        std::uint32_t index;
    };
    std::vector<Key> keys(folded.size());
    for (std::size_t i = 0; i < folded.size(); ++i) {
        keys[i] =
            Key{prefix_key(folded[i], 0), prefix_key(folded[i], 8), static_cast<std::uint32_t>(i)};
    }
    // The index as the last key makes the order total, so an unstable sort gives the stable
    // order.
    std::sort(keys.begin(), keys.end(), [&folded](const Key& a, const Key& b) {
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

void apply_listing_plan(EntryListing& listing, const ListingPlan& plan, EntryListing fresh_rows) {
    const std::vector<Entry>& fresh = fresh_rows.entries;
    const std::vector<std::string>& folded = fresh_rows.folded_services;
    const std::size_t known = listing.entries.size();
    // Kept entries, in their listing order, are numbered first; fresh ones follow.
    std::vector<std::uint32_t> kept_index(known);
    std::uint32_t kept = 0;
    for (std::size_t position = 0; position < known; ++position) {
        if (!plan.dropped(position)) {
            kept_index[position] = kept++;
        }
    }
    const std::vector<std::uint32_t> fresh_order = listing_order(folded);
    const std::size_t total = kept + fresh.size();

    // Both runs are in listing order already: merge them by (folded service, id).
    std::vector<std::uint32_t> order;
    order.reserve(total);
    std::size_t position = 0;
    std::size_t next_fresh = 0;
    while (true) {
        while (position < known && plan.dropped(position)) {
            ++position;
        }
        if (position == known && next_fresh == fresh_order.size()) {
            break;
        }
        bool take_kept = next_fresh == fresh_order.size();
        if (position < known && !take_kept) {
            const std::uint32_t f = fresh_order[next_fresh];
            const int by_text = listing.folded_services[position].compare(folded[f]);
            take_kept = by_text < 0 || (by_text == 0 && listing.entries[position].id < fresh[f].id);
        }
        if (position < known && take_kept) {
            order.push_back(kept_index[position++]);
        } else {
            order.push_back(kept + fresh_order[next_fresh++]);
        }
    }
    std::vector<std::uint32_t> final_position(total);
    for (std::size_t j = 0; j < total; ++j) {
        final_position[order[j]] = static_cast<std::uint32_t>(j);
    }
    std::vector<std::uint32_t> by_id;
    by_id.reserve(total);
    for (const std::uint32_t row : plan.rows()) {
        const std::uint32_t index =
            (row & ListingPlan::FRESH) != 0 ? kept + (row & ~ListingPlan::FRESH) : kept_index[row];
        by_id.push_back(final_position[index]);
    }
    std::vector<bool> visited;
    visited.reserve(total);
    if (known > 0) {
        make_room(listing.entries, total);
        make_room(listing.folded_services, total);
        make_room(listing.nonces, total);
    }

    // From here on nothing allocates and nothing throws.
    const auto rebuild = [&](auto& items, auto& added) {
        if (known == 0) {
            // A first listing takes the fresh entries' own array: no second one.
            items = std::move(added);
            permute(items, order, visited);
            return;
        }
        for (std::size_t p = 0; p < known; ++p) {
            if (!plan.dropped(p) && kept_index[p] != p) {
                items[kept_index[p]] = std::move(items[p]);
            }
        }
        items.erase(items.begin() + kept, items.end());
        items.insert(items.end(), std::make_move_iterator(added.begin()),
                     std::make_move_iterator(added.end()));
        permute(items, order, visited);
    };
    rebuild(listing.entries, fresh_rows.entries);
    rebuild(listing.folded_services, fresh_rows.folded_services);
    rebuild(listing.nonces, fresh_rows.nonces);
    listing.by_id = std::move(by_id);
}

}  // namespace quivane
