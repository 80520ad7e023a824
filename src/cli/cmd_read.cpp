/*
 * Runs the three commands that read entries: a full listing, a search by service name, and the
 * display of one entry. Listings travel as ListedRows, a count with two functions that fetch a
 * row's name or its whole entry by index, so an entry is read from the vault when the printer asks
 * for it. These functions hold references, so the vault, the listing and the positions must
 * outlive the rows. The full listing and the search end in the same printer, while a single entry
 * is printed field by field.
 */
#include <algorithm>
#include <charconv>
#include <ostream>

#include "cli/commands.hpp"
#include "cli/entry_lookup.hpp"
#include "cli/output.hpp"
#include "vault/service_search.hpp"
#include "vault/vault.hpp"

namespace quivane::cli {
namespace {

const OptionSpec JSON_OPTION{"json", 0, OptionSpec::Value::none, "", "sortie JSON"};
const OptionSpec LONG_OPTION{"long", 'l', OptionSpec::Value::none, "",
                             "ajoute l'identifiant, le site Web et l'expiration"};

void print_entries(Context& context, const Arguments& arguments, const ListedRows& rows) {
    // --long and the terminal width count only for text; JSON is given the rows alone.
    if (arguments.has("json")) {
        print_json(context.out, listing_json(rows));
    } else {
        print_listing(context.out, rows, arguments.has("long"), context.out_columns);
    }
}

// The entries of `listing` at `positions`, read from `vault` when more than their name is
// printed.
ListedRows rows_at(Vault& vault, Listing& listing, const std::vector<std::size_t>& positions) {
    // Maps a row number to a listing position: with positions {4, 9}, row 1 is the listing's entry
    // 9. positions is captured by reference, so a temporary vector must not be passed.
    return {positions.size(),
            [&listing, &positions](std::size_t i) -> std::string_view {
                return listing.service(positions[i]);
            },
            [&vault, &listing, &positions](std::size_t i) {
                return vault.listed_entry(listing, positions[i]);
            }};
}

int run_ls(Context& context, const Arguments& arguments) {
    const auto vault = open_vault(context, arguments);
    Listing listing = read_listing(*vault);
    print_entries(context, arguments,
                  {listing.size(),
                   [&listing](std::size_t i) -> std::string_view { return listing.service(i); },
                   [&](std::size_t i) { return vault->listed_entry(listing, i); }});
    return EXIT_OK;
}

int run_search(Context& context, const Arguments& arguments) {
    const auto vault = open_vault(context, arguments);
    const std::string& text = arguments.positionals.at(0);
    Listing listing = read_listing(*vault);
    // found holds plain indices into listing, so the listing must keep its order until the rows
    // are printed.
    const std::vector<std::size_t> found = FoldedNames(listing).matching(search_query(text));
    const ListedRows rows = rows_at(*vault, listing, found);
    if (found.empty()) {
        // As grep: nothing found is a status of its own, and said where a pipe does not read it.
        if (arguments.has("json")) {
            // A JSON reader still gets a document for an empty result; the status is EXIT_FAILED
            // all the same.
            print_entries(context, arguments, rows);
        }
        context.err << "Aucun service ne contient « " << text << " ».\n";
        return EXIT_FAILED;
    }
    print_entries(context, arguments, rows);
    return EXIT_OK;
}

void print_field(std::ostream& out, const std::string& label, const std::string& value) {
    constexpr std::size_t width = 14;
    // Counted in code points, so that an accented letter takes one place: "Mot de passe" has 12,
    // so 2 spaces follow. A label must not exceed 14, since the unsigned subtraction would wrap.
    const std::string padding(width - code_points(label), ' ');
    // Each line of a field carries its label: a line of a note never reads as another field,
    // and a grep for the label finds them all.
    std::size_t start = 0;
    std::size_t end = 0;
    // The test comes last so that an empty value still prints its label once. For "a", a newline
    // and "b", end is 1 and "a" is printed; then start is 2, find gives npos, and "b" is the last
    // line.
    do {
        end = value.find('\n', start);
        const std::string_view line = std::string_view(value).substr(start, end - start);
        // An empty line leaves no trailing spaces.
        out << label << (line.empty() ? "" : padding) << line << "\n";
        // After the last line end is npos and start wraps to 0, but the loop stops before using
        // it.
        start = end + 1;
    } while (end != std::string::npos);
}

int run_show(Context& context, const Arguments& arguments) {
    const auto vault = open_vault(context, arguments);
    const Entry entry = find_one_entry(*vault, arguments.positionals.at(0));
    const bool with_password = arguments.has("password");
    if (arguments.has("json")) {
        print_json(context.out, entry_json(entry, with_password, true));
        return EXIT_OK;
    }
    std::ostream& out = context.out;
    print_field(out, "ID", std::to_string(entry.id.value_or(0)));
    print_field(out, "Service", entry.service);
    print_field(out, "Identifiant", entry.login);
    // The mask has a fixed length, so it does not give away the password's; an empty password is
    // shown as empty.
    print_field(out, "Mot de passe",
                with_password || entry.password.empty() ? entry.password : "********");
    print_field(out, "Site Web", entry.url);
    print_field(out, "Expiration", entry.expiration);
    print_field(out, "Note", entry.note);
    return EXIT_OK;
}

}  // namespace

Command ls_command() {
    return {{"ls",
             "liste les services",
             "Liste les services dans l'ordre de la fenêtre, un par ligne. Sur un terminal, les\n"
             "champs de --long trop longs pour sa largeur sont coupés par « … ».",
             {},
             {LONG_OPTION, JSON_OPTION}},
            run_ls};
}

Command search_command() {
    return {{"search",
             "cherche les services qui contiennent TEXTE",
             "Liste les fiches dont le nom de service contient TEXTE, sans tenir compte des\n"
             "majuscules ni des accents, comme la recherche de la fenêtre. Quand aucune ne le\n"
             "contient, le dit sur la sortie d'erreur et finit avec le statut 1, comme grep.",
             {{"TEXTE", "le texte cherché"}},
             {LONG_OPTION, JSON_OPTION}},
            run_search};
}

// There is no --long here: show already prints the fields that it adds.
Command show_command() {
    return {{"show",
             "affiche une fiche",
             "Affiche les champs d'une fiche, désignée par son numéro ou par son nom de "
             "service.\nLe mot de passe est masqué sauf avec --password. Chaque ligne d'un champ "
             "porte\nson nom. Un nom exact l'emporte sur les noms plus longs qui le contiennent ;\n"
             "quand plusieurs fiches portent ce nom, leurs numéros sont listés et la commande\n"
             "échoue.",
             {{"SERVICE-OU-ID", "le nom du service ou le numéro de la fiche"}},
             {{"password", 0, OptionSpec::Value::none, "", "affiche le mot de passe en clair"},
              JSON_OPTION}},
            run_show};
}

}  // namespace quivane::cli
