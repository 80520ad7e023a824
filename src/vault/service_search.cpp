/*
 * Finds folded names that contain a query. matching() searches the joined text in one run and
 * turns hit offsets into positions through the ends, while matching_among() tests just the given
 * positions, to narrow an earlier result.
 */
#include "service_search.hpp"

#include <numeric>

#include "listing.hpp"
#include "normalize.hpp"

namespace quivane {

std::string search_query(std::string_view typed) {
    return normalize_text(typed);
}

FoldedNames::FoldedNames(const std::vector<std::string>& folded) {
    for (const std::string& name : folded) {
        own_.push_back(name);
    }
}

FoldedNames::FoldedNames(const Listing& listing) : listing_(&listing) {}

std::vector<std::size_t> FoldedNames::matching(std::string_view query) const {
    std::vector<std::size_t> found;
    if (query.empty()) {
        found.resize(size());
        std::iota(found.begin(), found.end(), std::size_t{0});
        return found;
    }
    const std::string_view text = block().text();
    const std::vector<std::uint32_t>& ends = block().ends();
    std::size_t position = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t hit = text.find(query, from);
        if (hit == std::string_view::npos) {
            break;
        }
        // Hits and ends both ascend, so position never moves back. An empty name ends where it
        // starts and is stepped over.
        while (ends[position] <= hit) {
            ++position;
        }
        // With names "ab" and "cd" the ends are 2 and 4: "bc" hits at 1 and would need to end by
        // 2, but ends at 3, so the search resumes at 2.
        if (hit + query.size() <= ends[position]) {
            found.push_back(position);
            from = ends[position];
        } else {
            from = hit + 1;
        }
    }
    return found;
}

std::vector<std::size_t> FoldedNames::matching_among(const std::vector<std::size_t>& among,
                                                     std::string_view query) const {
    std::vector<std::size_t> found;
    found.reserve(among.size());
    for (const std::size_t position : among) {
        if (name(position).find(query) != std::string_view::npos) {
            found.push_back(position);
        }
    }
    return found;
}

}  // namespace quivane
