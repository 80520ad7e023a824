#include "service_search.hpp"

#include <numeric>

#include "listing.hpp"
#include "normalize.hpp"

namespace quivane {

std::string search_query(std::string_view typed) {
    return normalize_text(typed);
}

FoldedNames::FoldedNames(const std::vector<std::string>& folded) {
    std::size_t size = 0;
    for (const std::string& name : folded) {
        size += name.size();
    }
    text_.reserve(size);
    ends_.reserve(folded.size());
    for (const std::string& name : folded) {
        text_ += name;
        ends_.push_back(text_.size());
    }
}

FoldedNames::FoldedNames(const Listing& listing) {
    std::size_t size = 0;
    for (std::size_t position = 0; position < listing.size(); ++position) {
        size += listing.folded_service(position).size();
    }
    text_.reserve(size);
    ends_.reserve(listing.size());
    for (std::size_t position = 0; position < listing.size(); ++position) {
        text_ += listing.folded_service(position);
        ends_.push_back(text_.size());
    }
}

std::string_view FoldedNames::name(std::size_t position) const {
    const std::size_t begin = position == 0 ? 0 : ends_[position - 1];
    return std::string_view(text_).substr(begin, ends_[position] - begin);
}

std::vector<std::size_t> FoldedNames::matching(std::string_view query) const {
    std::vector<std::size_t> found;
    if (query.empty()) {
        found.resize(size());
        std::iota(found.begin(), found.end(), std::size_t{0});
        return found;
    }
    const std::string_view text(text_);
    std::size_t position = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t hit = text.find(query, from);
        if (hit == std::string_view::npos) {
            break;
        }
        while (ends_[position] <= hit) {
            ++position;
        }
        if (hit + query.size() <= ends_[position]) {
            found.push_back(position);
            from = ends_[position];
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
