#include <algorithm>
#include <ostream>

#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "vault/backup_opening.hpp"

namespace quivane::cli {
namespace {

// What becomes of one damaged row: put back from `backup`, or removed when none has it.
struct Plan {
    Vault::RowRepair repair;
    std::filesystem::path backup;
};

// The backups, opened one at a time from the newest: each opening costs a key derivation, and
// most repairs are done by the first one.
class BackupSearch {
  public:
    BackupSearch(const Secret& password, const Secret& older)
        : password_(password), older_(older) {}

    // The backup `path` opened with the current master password, else with the older one;
    // nothing when neither opens it.
    std::unique_ptr<Vault> open(const std::filesystem::path& path) {
        OpenedBackup backup = open_backup(path, {password_.str(), older_.str()});
        if (!backup.vault) {
            ++(backup.unreadable ? unreadable : locked);
        }
        return std::move(backup.vault);
    }

    std::size_t locked = 0;      // under another master password
    std::size_t unreadable = 0;  // not a vault, or damaged beyond opening

  private:
    const Secret& password_;
    const Secret& older_;
};

std::vector<Plan> plan_repairs(Context& context, Vault& vault,
                               const std::vector<std::int64_t>& damaged, BackupSearch& search) {
    std::vector<Plan> plans;
    for (const std::int64_t id : damaged) {
        const auto row = vault.read_entry_row(id);
        plans.push_back({{id, row ? row->created_at : std::string(), std::nullopt, ""}, {}});
    }
    const auto files = vault.backups();
    Progress progress(context.err, context.progress, "Sauvegardes", files.size());
    std::size_t looked = 0;
    for (const auto& file : files) {
        const auto open_plans = std::count_if(
            plans.begin(), plans.end(), [](const Plan& plan) { return !plan.repair.restored; });
        if (open_plans == 0) {
            break;
        }
        progress.update(looked++);
        const auto backup = search.open(file.path);
        if (!backup) {
            continue;
        }
        for (Plan& plan : plans) {
            if (plan.repair.restored) {
                continue;
            }
            // The same entry, not a later one that took its number: the creation time says so.
            const auto row = backup->read_entry_row(plan.repair.id);
            if (row && row->entry && row->created_at == plan.repair.created_at) {
                plan.repair.restored = row->entry;
                plan.repair.restored_updated_at = row->updated_at;
                plan.backup = file.path;
            }
        }
    }
    return plans;
}

const char* const NO_BACKUP = "aucune sauvegarde lisible ne contient cette fiche";

// Why a row is to be removed. Backups that stayed shut may hold it: when they were not tried
// with an older master password, the row goes although one of them may still hold it, and the
// plan says so on the row's own line.
std::string removal_reason(const BackupSearch& search, bool older_given) {
    if (search.locked == 0 || older_given) {
        return NO_BACKUP;
    }
    return "aucune sauvegarde ouverte ne la contient, mais " + std::to_string(search.locked) +
           " sous un ancien mot de passe maître le peuvent (--from-password les ouvre)";
}

void print_plan(std::ostream& out, const std::vector<Plan>& plans, const std::string& removal) {
    out << "Fiches endommagées : " << plans.size() << "\n";
    std::vector<std::vector<std::string>> rows;
    for (const Plan& plan : plans) {
        const std::string id = "  " + std::to_string(plan.repair.id);
        if (plan.repair.restored) {
            rows.push_back({id, "à rétablir depuis " + plan.backup.filename().string() + " (" +
                                    plan.repair.restored->service + ")"});
        } else {
            rows.push_back({id, "à supprimer : " + removal});
        }
    }
    print_table(out, rows);
}

void print_done(std::ostream& out, const std::vector<Plan>& plans) {
    for (const Plan& plan : plans) {
        out << "Fiche numéro " << plan.repair.id;
        if (plan.repair.restored) {
            out << " rétablie depuis " << plan.backup.filename().string() << " ("
                << single_line(plan.repair.restored->service) << ").\n";
        } else {
            out << " supprimée : " << NO_BACKUP << ".\n";
        }
    }
    out << "Une sauvegarde de l'état précédent a été conservée.\n";
}

// Said when a row is to be removed while some backups stayed shut: one of them may hold it.
void print_locked_backups(std::ostream& out, const std::vector<Plan>& plans,
                          const BackupSearch& search, bool older_given) {
    const bool removes = std::any_of(plans.begin(), plans.end(),
                                     [](const Plan& plan) { return !plan.repair.restored; });
    if (!removes || search.locked == 0) {
        return;
    }
    out << search.locked << " sauvegarde(s) ne s'ouvrent pas avec "
        << (older_given ? "ces mots de passe." : "le mot de passe maître actuel.");
    if (!older_given) {
        out << " Si elles sont sous un ancien\nmot de passe maître, ajoute --from-password pour "
               "le donner.";
    }
    out << "\n";
}

bool confirmed(Context& context) {
    if (!context.terminal.interactive()) {
        throw CommandFailure(
            "Réparation non confirmée : ajoute --yes quand l'entrée standard n'est pas un "
            "terminal.");
    }
    std::string answer = context.terminal.line("Réparer le coffre ainsi ? (o/N)");
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "o" || answer == "oui" || answer == "y" || answer == "yes";
}

std::vector<std::int64_t> find_damaged(Context& context, Vault& vault) {
    Progress progress(context.err, context.progress, "Fiches", 0);
    return vault.damaged_entry_ids(
        [&](std::size_t done, std::size_t total) { progress.update(done, total); });
}

int run_repair(Context& context, const Arguments& arguments) {
    Secret password;
    const auto vault = open_vault(context, arguments, &password);
    Secret older;
    if (arguments.has("from-password")) {
        older = ask_master_password(context, "Ancien mot de passe maître");
    }
    const std::vector<std::int64_t> damaged = find_damaged(context, *vault);
    if (damaged.empty()) {
        context.out << "Aucune fiche endommagée : rien à réparer.\n";
        return EXIT_OK;
    }
    BackupSearch search(password, older);
    const std::vector<Plan> plans = plan_repairs(context, *vault, damaged, search);
    print_plan(context.out, plans, removal_reason(search, !older.str().empty()));
    print_locked_backups(context.out, plans, search, !older.str().empty());
    if (arguments.has("dry-run")) {
        context.out << "Simulation : le coffre n'a pas été modifié.\n";
        return EXIT_OK;
    }
    if (!arguments.has("yes") && !confirmed(context)) {
        throw CommandFailure("Réparation annulée.");
    }
    std::vector<Vault::RowRepair> repairs;
    for (const Plan& plan : plans) {
        repairs.push_back(plan.repair);
    }
    failing_as("Le coffre n'a pas pu être réparé.", [&] { vault->repair_entries(repairs); });
    print_done(context.out, plans);
    return EXIT_OK;
}

}  // namespace

Command repair_command() {
    return {{"repair",
             "remet en état les fiches endommagées",
             "Rétablit chaque fiche endommagée depuis la plus récente sauvegarde où elle (même\n"
             "numéro, même date de création) se lit avec le mot de passe maître actuel, ou avec\n"
             "l'ancien que --from-password demande ; une fiche qu'aucune sauvegarde ne contient\n"
             "est supprimée. Tout est fait en une seule opération, précédée d'une seule\n"
             "sauvegarde, et chaque fiche est nommée avec ce qui en a été fait.",
             {},
             {{"dry-run", 'n', OptionSpec::Value::none, "",
               "montre ce qui serait fait, sans rien modifier"},
              {"yes", 'y', OptionSpec::Value::none, "", "répare sans demander de confirmation"},
              {"from-password", 0, OptionSpec::Value::none, "",
               "demande aussi un ancien mot de passe maître, sans écho, pour les sauvegardes "
               "faites avant son changement"}}},
            run_repair};
}

}  // namespace quivane::cli
