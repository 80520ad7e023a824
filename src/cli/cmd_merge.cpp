/*
 * Merges another vault file, or the conflict copies found beside the vault, into the open vault
 * and reports the outcome. run_merge sorts out the operands, opens the vault and keeps its master
 * password, which is tried on the other file before a second one is asked for. The single merge
 * and the loop over copies both go through merge_file, so they share its checks and error
 * messages. Text is printed after each merge, while JSON is gathered and printed once at the end.
 */
#include <ostream>

#include "cli/commands.hpp"
#include "cli/merge_report.hpp"
#include "vault/conflict_copies.hpp"
#include "vault/same_file.hpp"

namespace quivane::cli {
namespace {

struct MergeOptions {
    // Reaches the merge itself and the printed report, and also keeps conflict copies from being
    // set aside.
    bool dry_run = false;
    // Affects the report only, not the merge.
    bool with_password = false;
};

// Opens the other file with the vault's master password, or, when that is not its own, with
// the one asked for it; gives the password that opened it.
Secret open_other(Context& context, Vault& other, const Secret& master) {
    const std::string name = other.path().filename().string();
    try {
        other.open(master.str());
        // master belongs to the caller, so the result is a new Secret built from its text.
        return Secret(master.str());
    } catch (const WrongPasswordError&) {
    } catch (const std::exception& error) {
        // A failure other than a wrong password ends here, since asking for another one could not
        // help.
        throw CommandFailure("Impossible d'ouvrir " + other.path().string() + ".", error);
    }
    // Asked once: a wrong password here is a failure like the rest, with no second prompt.
    Secret password = ask_master_password(context, "Mot de passe maître de " + name);
    try {
        other.open(password.str());
    } catch (const std::exception& error) {
        throw CommandFailure("Impossible d'ouvrir " + other.path().string() + ".", error);
    }
    return password;
}

// Whether every entry of `vault` reads; any failure, whatever it is, says no.
bool entries_read_whole(Vault& vault) {
    try {
        // The result is dropped: what matters is whether the read throws.
        vault.list_stored();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

MergeOutcome merge_file(Context& context, Vault& vault, const Secret& master,
                        const std::filesystem::path& file, const MergeOptions& options) {
    // Checked before the other file is opened, so that no password is asked for a merge that
    // cannot happen.
    if (is_same_file(vault.path(), file)) {
        throw CommandFailure("Un coffre ne peut pas être fusionné avec lui-même.");
    }
    Vault other(file);
    if (const auto problem = other.path_problem()) {
        throw CommandFailure(*problem);
    }
    if (!other.exists()) {
        throw CommandFailure("Aucun fichier n'existe à " + file.string() + ".");
    }
    const Secret other_password = open_other(context, other, master);
    try {
        // These views point into master and other_password, which both outlive the merge. The
        // second is added only when it differs, so a shared password is listed once.
        std::vector<std::string_view> passwords = {master.str()};
        if (other_password.str() != master.str()) {
            passwords.push_back(other_password.str());
        }
        return merge_open_vault(vault, other, passwords, options.dry_run);
    } catch (const std::exception& error) {
        // A damaged entry may be on either side, so the vault is read again in full to find out
        // which. If it reads, the message names the other file; if it does not, or the failure is
        // of another kind, the file is left out.
        if (is_damaged_entry_failure(error) && entries_read_whole(vault)) {
            // The vault's own entries read: the damaged one is the other file's.
            throw CommandFailure("Rien n'a été fusionné.", error, file);
        }
        throw CommandFailure("Rien n'a été fusionné.", error);
    }
}

void tell(Context& context, const MergeOutcome& outcome, const MergeOptions& options) {
    print_merge(context.out, outcome, options.with_password, options.dry_run);
    MergeCounts counts;
    counts.add(outcome.report);
    print_counts(context.out, "", counts, options.dry_run);
}

int merge_conflict_copies(Context& context, Vault& vault, const Secret& master,
                          const MergeOptions& options, bool json) {
    // The list is taken once, before the loop starts moving copies away.
    const auto copies = conflict_copies(vault.path());
    MergeCounts total;
    // Starts as an array, so that without copies the JSON holds an empty list.
    Json reports = Json::array();
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // A failure here leaves the loop by exception. Copies handled before it stay merged and
        // set aside, later ones are not reached, and in JSON mode nothing has been printed yet.
        MergeOutcome outcome = merge_file(context, vault, master, copies[i], options);
        if (!options.dry_run) {
            // Merged: out of the way, so that the next merge does not take it again.
            // Each is a whole vault: only the newest set aside stay, as backups.
            outcome.set_aside = set_aside_merged_copy(vault, copies[i]);
        }
        total.add(outcome.report);
        if (json) {
            reports.push_back(merge_json(outcome, options.with_password));
        } else {
            context.out << (i == 0 ? "" : "\n");
            tell(context, outcome, options);
        }
    }
    if (json) {
        Json object;
        object["copies"] = reports;
        object["counts"] = counts_json(total);
        print_json(context.out, object);
    } else if (copies.empty()) {
        context.out << "Aucune copie en conflit à côté de " << vault.path().string() << ".\n";
    } else if (copies.size() > 1) {
        // Printed for two copies or more: with one, the total would repeat what tell has just
        // printed.
        print_counts(context.out, "\nEn tout, " + std::to_string(copies.size()) + " copies. ",
                     total, options.dry_run);
    }
    return EXIT_OK;
}

int run_merge(Context& context, const Arguments& given) {
    // A copy, because --conflicts may move the operand into arguments.vault before open_vault
    // reads it.
    Arguments arguments = given;
    const bool conflicts = arguments.has("conflicts");
    if (conflicts && !arguments.positionals.empty()) {
        // Without a file to merge, the one operand names the vault.
        if (arguments.vault) {
            throw UsageError("Argument en trop : " + *arguments.vault);
        }
        // With --conflicts and the operand a.db, vault becomes a.db and positionals ends up empty.
        arguments.vault = arguments.positionals.front();
        arguments.positionals.clear();
    }
    if (!conflicts && arguments.positionals.empty()) {
        throw UsageError("Argument manquant : AUTRE");
    }
    const MergeOptions options{arguments.has("dry-run"), arguments.has("password")};
    const bool json = arguments.has("json");
    // Filled in by open_vault, so that the same password can be tried on the other file.
    Secret master;
    const auto vault = open_vault(context, arguments, &master);
    if (conflicts) {
        return merge_conflict_copies(context, *vault, master, options, json);
    }
    // front() is valid here: without --conflicts, an empty operand list has already been refused.
    const MergeOutcome outcome =
        merge_file(context, *vault, master, arguments.positionals.front(), options);
    if (json) {
        print_json(context.out, merge_json(outcome, options.with_password));
    } else {
        tell(context, outcome, options);
    }
    return EXIT_OK;
}

}  // namespace

// AUTRE carries false because --conflicts works without it; run_merge itself refuses its absence
// in the other case.
Command merge_command() {
    return {{"merge",
             "fusionne un autre fichier du coffre, fiche par fiche",
             "Fusionne AUTRE (une copie en conflit, une sauvegarde, la copie d'un autre "
             "appareil)\ndans le coffre, fiche par fiche, en une seule opération précédée "
             "d'une seule\nsauvegarde. Le mot de passe maître du coffre est demandé d'abord, "
             "celui d'AUTRE\nseulement quand ce n'est pas le même.\n\n"
             "L'ancêtre commun est la sauvegarde la plus récente (dans « Sauvegardes » à côté\n"
             "de l'un ou l'autre fichier) dont les deux descendent. Avec lui, une fiche "
             "supprimée\nd'un côté et inchangée de l'autre reste supprimée, une modification "
             "l'emporte sur\nune fiche inchangée ; modifiée des deux côtés, la version la plus "
             "récente est gardée\net l'autre listée ; supprimée d'un côté et modifiée de "
             "l'autre, elle est conservée.\nSans ancêtre, rien n'est supprimé et une fiche de "
             "même service, identifiant et mot\nde passe qu'une fiche du coffre n'est pas "
             "ajoutée. Le compte rendu finit par les\nnombres de fiches ajoutées, mises à jour, "
             "conservées, supprimées et de conflits.\n\n"
             "Les fichiers écrits par cette version portent en plus, chiffrés, l'identité de "
             "chaque\nfiche, la trace des suppressions, la date de chaque champ et celle du mot "
             "de passe\nmaître : la fusion s'en sert au lieu d'un ancêtre, champ par champ. Un "
             "champ modifié\ndes deux côtés prend la valeur la plus récente ; toute valeur "
             "remplacée ou écartée\nva dans l'historique de la fiche (voir history). Le coffre "
             "finit sous le mot de\npasse maître défini le plus récemment, celui de l'une ou "
             "l'autre copie.\n\n"
             "Avec --conflicts, chaque copie en conflit laissée à côté du coffre par un outil "
             "de\nsynchronisation (Syncthing, Nextcloud, Dropbox, Seafile) est fusionnée à son "
             "tour,\npuis mise de côté dans « Sauvegardes », où les 10 plus récentes sont "
             "gardées.",
             {{"AUTRE", "le fichier à fusionner dans le coffre (sauf avec --conflicts)", false}},
             {{"conflicts", 0, OptionSpec::Value::none, "",
               "fusionne toutes les copies en conflit à côté du coffre"},
              {"dry-run", 'n', OptionSpec::Value::none, "",
               "montre ce que la fusion ferait, sans rien modifier"},
              {"password", 0, OptionSpec::Value::none, "",
               "montre les mots de passe des versions en conflit"},
              {"json", 0, OptionSpec::Value::none, "", "sortie JSON"}}},
            run_merge};
}

}  // namespace quivane::cli
