/*
 * Shows the earlier versions of one entry, or puts one of them back. The entry is found by its id,
 * then its history is read, and a version's place in that list gives its number: index 0 is
 * version 1, both on display and for --restore. A restore is handled first and returns, so --json
 * and --password change nothing when given with it. Without it the list goes out as JSON or as
 * text.
 */
#include <charconv>
#include <ostream>

#include "cli/commands.hpp"
#include "cli/entry_lookup.hpp"
#include "cli/output.hpp"

namespace quivane::cli {
namespace {

// The version number a user gives: 1 for the newest earlier version.
std::size_t parse_version(const std::string& text, std::size_t count) {
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number: "2x" stops before the end, while "-1", "" and a value too
    // large for size_t give an error. 0 parses but is refused, as the subtraction below would wrap
    // around.
    if (error != std::errc() || end != text.data() + text.size() || number < 1) {
        throw UsageError("Numéro de version invalide : " + text + ".");
    }
    // A well-formed number outside the history is a failure of the command, not of its usage. With
    // no versions at all, any number ends here.
    if (number > count) {
        throw CommandFailure("La fiche n'a pas de version " + text + " (elle en a " +
                             std::to_string(count) + ").");
    }
    // From the user's count to an index: "1" gives 0, and with three versions "3" gives 2.
    return number - 1;
}

// The mask has a fixed width, so it shows neither the length of a password nor whether it is
// empty.
void print_version(std::ostream& out, std::size_t number, const EntryVersion& version,
                   bool with_password) {
    const Entry& entry = version.entry;
    out << number << ". mise de côté le " << version.at << " (UTC)\n";
    out << "   service : " << single_line(entry.service) << "\n";
    out << "   identifiant : " << single_line(entry.login) << "\n";
    out << "   mot de passe : " << (with_password ? single_line(entry.password) : "••••••") << "\n";
    out << "   site Web : " << single_line(entry.url) << "\n";
    out << "   expiration : " << single_line(entry.expiration) << "\n";
    out << "   note : " << single_line(entry.note) << "\n";
}

int run_history(Context& context, const Arguments& arguments) {
    const auto vault = open_vault(context, arguments);
    const Entry entry = find_entry_by_id(*vault, arguments.positionals.at(0));
    const std::vector<EntryVersion> versions =
        failing_as("Impossible de lire l'historique de la fiche.",
                   [&] { return vault->entry_history(*entry.id); });
    if (const auto restore = arguments.value("restore")) {
        // Checked against the list just read, before the vault is asked to change anything.
        const std::size_t index = parse_version(*restore, versions.size());
        failing_as("La version n'a pas été rétablie.",
                   [&] { vault->restore_version(*entry.id, index); });
        context.out << "Version " << *restore << " rétablie ; le contenu remplacé est "
                    << "désormais la version 1. Une sauvegarde de l'état précédent a été "
                       "conservée.\n";
        return EXIT_OK;
    }
    // Comes before the test for an empty history, so a script gets an empty array rather than a
    // sentence. The items carry no number: the first is version 1.
    if (arguments.has("json")) {
        Json list = Json::array();
        for (const EntryVersion& version : versions) {
            Json item = entry_json(version.entry, arguments.has("password"), true);
            item["set_aside_at"] = version.at;
            list.push_back(item);
        }
        print_json(context.out, list);
        return EXIT_OK;
    }
    if (versions.empty()) {
        context.out << "Aucune version antérieure de la fiche « " << single_line(entry.service)
                    << " ».\n";
        return EXIT_OK;
    }
    context.out << "Versions antérieures de la fiche « " << single_line(entry.service)
                << " », de la plus récente à la plus ancienne :\n";
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // Numbered from 1 so that the number shown is the one --restore takes.
        print_version(context.out, i + 1, versions[i], arguments.has("password"));
    }
    return EXIT_OK;
}

}  // namespace

// The number of versions kept and the backup are promised in this text but carried out by the
// vault, so the two must be changed together.
Command history_command() {
    return {{"history",
             "montre les versions antérieures d'une fiche, en rétablit une",
             "Montre les versions antérieures de la fiche numéro ID, la plus récente d'abord,\n"
             "avec la date (UTC) à laquelle chacune a été mise de côté : toute valeur qu'une\n"
             "fusion a remplacée ou écartée y est gardée, chiffrée, dans le coffre (les dix\n"
             "dernières versions). Les mots de passe n'apparaissent qu'avec --password.\n"
             "Avec --restore N, la version N redevient le contenu de la fiche, comme une\n"
             "modification : une sauvegarde de l'état précédent est conservée et le contenu\n"
             "remplacé devient la version 1.",
             {{"ID", "le numéro de la fiche (voir « ls --long » ou « show »)"}},
             {{"password", 0, OptionSpec::Value::none, "", "montre les mots de passe"},
              {"restore", 0, OptionSpec::Value::required, "N", "rétablit la version N"},
              {"json", 0, OptionSpec::Value::none, "", "sortie JSON"}}},
            run_history};
}

}  // namespace quivane::cli
