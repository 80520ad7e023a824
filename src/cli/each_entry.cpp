/*
 * Walks a vault's listing by filling one entry, handing it to the visitor and blanking it before
 * the next is filled.
 */
#include "cli/each_entry.hpp"

namespace quivane::cli {

EntryWalk::EntryWalk(Vault& vault) : vault_(vault) {
    vault_.refresh_listing(listing_, EntryListing::Fields::service);
}

void EntryWalk::each(const std::function<void(const Entry&)>& visit,
                     const std::function<void(std::size_t, std::size_t)>& progress) {
    const std::size_t total = listing_.entries.size();
    for (std::size_t position = 0; position < total; ++position) {
        vault_.fill_entry(listing_, position);
        visit(listing_.entries[position]);
        listing_.entries[position] = Entry{};
        if (progress && (position + 1) % 1024 == 0) {
            progress(position + 1, total);
        }
    }
    // The closing call comes even for an empty vault, as (0, 0), and repeats the total when that
    // is a multiple of 1024.
    if (progress) {
        progress(total, total);
    }
}

}  // namespace quivane::cli
