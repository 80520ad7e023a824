/*
 * Turns what the user typed into one entry of the vault. A number is tried as an id first, then
 * the text is folded and compared with the service names, where equal names beat names that merely
 * contain it. Listing positions carry the result between these steps, and entries are read through
 * the vault only for the match or for the candidates of an ambiguity message. The lookup strictly
 * by id skips the listing and reads a single row.
 */
#include "cli/entry_lookup.hpp"

#include <charconv>

#include "cli/arguments.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "vault/service_search.hpp"
#include "vault/vault.hpp"

namespace quivane::cli {
namespace {

// The whole text must be a number: "12" gives 12, while "12a", " 12" and "+12" give nothing, as
// does a value too large for 64 bits. A minus sign is accepted.
std::optional<std::int64_t> parse_id(const std::string& text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return id;
}

[[noreturn]] void ambiguous(const std::string& designation, const std::vector<Entry>& found) {
    std::string message =
        "Plusieurs fiches correspondent à « " + designation + " » ; désigne-la par son numéro :";
    for (const Entry& entry : found) {
        message +=
            "\n  " + std::to_string(entry.id.value_or(0)) + "  " + single_line(entry.service);
        if (!entry.login.empty()) {
            message += " (" + single_line(entry.login) + ")";
        }
    }
    throw CommandFailure(message);
}

}  // namespace

Listing read_listing(Vault& vault) {
    Listing listing;
    vault.refresh_listing(listing);
    return listing;
}

Entry find_one_entry(Vault& vault, const std::string& designation) {
    Listing listing = read_listing(vault);
    // A number that is no entry's id falls through to the name search, so a service called "1234"
    // can still be found.
    if (const auto id = parse_id(designation)) {
        if (const auto position = listing.position_of(*id)) {
            return vault.listed_entry(listing, *position);
        }
    }
    const std::string wanted = search_query(designation);
    // The exact name wins over the longer ones that contain it: "Banque" is not ambiguous
    // beside "Banque Postale".
    std::vector<std::size_t> equal;
    std::vector<std::size_t> containing;
    for (const std::size_t position : FoldedNames(listing).matching(wanted)) {
        (listing.folded_service(position) == wanted ? equal : containing).push_back(position);
    }
    const auto& found = equal.empty() ? containing : equal;
    if (found.size() > 1) {
        std::vector<Entry> candidates;
        candidates.reserve(found.size());
        for (const std::size_t position : found) {
            candidates.push_back(vault.listed_entry(listing, position));
        }
        ambiguous(designation, candidates);
    }
    if (found.empty()) {
        throw CommandFailure("Aucune fiche ne correspond à « " + designation + " ».");
    }
    return vault.listed_entry(listing, found.front());
}

Entry find_entry_by_id(Vault& vault, const std::string& id_text) {
    const auto id = parse_id(id_text);
    if (!id) {
        throw UsageError("Numéro de fiche invalide : " + id_text);
    }
    const auto row = vault.read_entry_row(*id);
    if (!row) {
        throw CommandFailure("Aucune fiche ne porte le numéro " + id_text + ".");
    }
    // The row exists but its entry could not be read, which is a different failure from an unknown
    // id.
    if (!row->entry) {
        throw VaultCorruptedError(damaged_entry_message(*id));
    }
    return *row->entry;
}

}  // namespace quivane::cli
