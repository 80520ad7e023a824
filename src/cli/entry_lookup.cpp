#include "cli/entry_lookup.hpp"

#include <charconv>

#include "cli/arguments.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "vault/service_search.hpp"
#include "vault/vault.hpp"

namespace quivane::cli {
namespace {

std::optional<std::int64_t> parse_id(const std::string& text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return id;
}

const Entry* with_id(const std::vector<Entry>& entries, std::int64_t id) {
    for (const Entry& entry : entries) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

[[noreturn]] void ambiguous(const std::string& designation,
                            const std::vector<const Entry*>& found) {
    std::string message =
        "Plusieurs fiches correspondent à « " + designation + " » ; désigne-la par son numéro :";
    for (const Entry* entry : found) {
        message +=
            "\n  " + std::to_string(entry->id.value_or(0)) + "  " + single_line(entry->service);
        if (!entry->login.empty()) {
            message += " (" + single_line(entry->login) + ")";
        }
    }
    throw CommandFailure(message);
}

}  // namespace

EntryListing read_listing(Vault& vault) {
    EntryListing listing;
    vault.refresh_listing(listing);
    return listing;
}

Entry find_one_entry(const EntryListing& listing, const std::string& designation) {
    const std::vector<Entry>& entries = listing.entries;
    if (const auto id = parse_id(designation)) {
        if (const Entry* entry = with_id(entries, *id)) {
            return *entry;
        }
    }
    const std::string wanted = search_query(designation);
    // The exact name wins over the longer ones that contain it: "Banque" is not ambiguous
    // beside "Banque Postale".
    std::vector<const Entry*> equal;
    std::vector<const Entry*> containing;
    for (const std::size_t position : FoldedNames(listing.folded_services).matching(wanted)) {
        const Entry* entry = &entries[position];
        (listing.folded_services[position] == wanted ? equal : containing).push_back(entry);
    }
    const auto& found = equal.empty() ? containing : equal;
    if (found.size() > 1) {
        ambiguous(designation, found);
    }
    if (found.empty()) {
        throw CommandFailure("Aucune fiche ne correspond à « " + designation + " ».");
    }
    return *found.front();
}

Entry find_entry_by_id(const std::vector<Entry>& entries, const std::string& id_text) {
    const auto id = parse_id(id_text);
    if (!id) {
        throw UsageError("Numéro de fiche invalide : " + id_text);
    }
    const Entry* entry = with_id(entries, *id);
    if (entry == nullptr) {
        throw CommandFailure("Aucune fiche ne porte le numéro " + id_text + ".");
    }
    return *entry;
}

}  // namespace quivane::cli
