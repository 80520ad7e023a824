/*
 * Checks a vault and reports the findings as text or JSON. run_check opens the vault, gathers the
 * file's integrity problems, the ids of damaged entries, the state of its backups and the conflict
 * copies, and only then prints, so both formats rest on the same results. Damage to the file or to
 * an entry sets the failing exit status; a backup that does not open, or a conflict copy, is
 * reported without changing it.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <future>
#include <ostream>
#include <thread>

#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "vault/backup_opening.hpp"
#include "vault/conflict_copies.hpp"

namespace quivane::cli {
namespace {

struct BackupState {
    std::filesystem::path path;
    bool opens = false;
    std::string problem;  // empty when it opens or only the password differs
};

// An unreadable backup comes back as data: open_backup hands over a stored exception, which is
// rethrown here only to read its message. One bad backup therefore does not stop the check of the
// others.
BackupState probe_backup(const std::filesystem::path& path, const std::string& password) {
    BackupState state{path};
    const OpenedBackup backup = open_backup(path, {password});
    state.opens = backup.vault != nullptr;
    if (backup.unreadable) {
        try {
            std::rethrow_exception(backup.unreadable);
        } catch (const std::exception& error) {
            state.problem = single_line(explain_failure(error));
        }
    }
    return state;
}

// Each opening costs one key derivation: they run side by side, a few at a time.
std::vector<BackupState> probe_backups(const std::vector<Vault::Backup>& files,
                                       const Secret& password, Progress& progress) {
    // hardware_concurrency may return 0 when the number is unknown. The minimum of 1 keeps the
    // loop below advancing, since this value is also its step.
    const std::size_t parallel = std::max(1U, std::thread::hardware_concurrency());
    std::vector<BackupState> states;
    for (std::size_t start = 0; start < files.size(); start += parallel) {
        std::vector<std::future<BackupState>> running;
        for (std::size_t i = start; i < std::min(files.size(), start + parallel); ++i) {
            // The async policy starts the work at once instead of leaving it until get().
            // Arguments are copied by default, so std::cref hands the password over by reference;
            // it stays valid because each batch is waited for before the function returns.
            running.push_back(std::async(std::launch::async, probe_backup, files[i].path,
                                         std::cref(password.str())));
        }
        // Results are taken in launch order, so they line up with the files. The next batch starts
        // once this one is done: 10 files with 4 threads run as 4, 4 and 2.
        for (auto& future : running) {
            states.push_back(future.get());
            progress.update(states.size());
        }
    }
    return states;
}

// The order of the tests carries the meaning: once opening has failed, an empty problem means that
// only the password differs.
std::string backup_verdict(const BackupState& state) {
    if (state.opens) {
        return "s'ouvre avec le mot de passe maître actuel";
    }
    if (state.problem.empty()) {
        return "ne s'ouvre pas avec le mot de passe maître actuel";
    }
    return "illisible : " + state.problem;
}

// A word for a POSIX shell, quoted only when it needs to be.
std::string shell_word(const std::string& text) {
    // An empty text is not plain, as the shell would drop it; it becomes a pair of quotes. A space
    // forces quotes too, so Mon coffre becomes 'Mon coffre'.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+=:,@%", c);
    });
    if (plain) {
        return text;
    }
    std::string quoted = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so an apostrophe closes them, is added with
        // a backslash, and opens them again: l'été becomes 'l'\''été'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A copy that a sync tool left beside the vault, with the command that merges it.
struct ConflictCopy {
    std::filesystem::path file;
    std::string command;
};

std::vector<ConflictCopy> find_conflict_copies(const Vault& vault, const Arguments& arguments) {
    // Either empty or starting with its own space, so it can be appended directly. The printed
    // merge then names the same vault as this run.
    const std::string vault_operand = arguments.vault ? " " + shell_word(*arguments.vault) : "";
    std::vector<ConflictCopy> copies;
    for (const auto& file : conflict_copies(vault.path())) {
        copies.push_back({file, "quivane-cli merge " + shell_word(file.string()) + vault_operand});
    }
    return copies;
}

void print_conflict_copies(std::ostream& out, const std::vector<ConflictCopy>& copies,
                           const Arguments& arguments) {
    out << "Copies en conflit : " << copies.size() << "\n";
    if (copies.empty()) {
        return;
    }
    std::vector<std::vector<std::string>> rows;
    for (const ConflictCopy& copy : copies) {
        rows.push_back({"  " + copy.file.filename().string(), copy.command});
    }
    print_table(out, rows);
    out << "Pour les fusionner toutes puis les mettre de côté : quivane-cli merge --conflicts"
        << (arguments.vault ? " " + shell_word(*arguments.vault) : "") << "\n";
}

void print_report(std::ostream& out, const std::vector<std::string>& integrity, std::size_t entries,
                  const std::vector<std::int64_t>& damaged,
                  const std::vector<BackupState>& backups) {
    out << "Intégrité du fichier : " << (integrity.empty() ? "correcte" : "ÉCHEC") << "\n";
    for (const std::string& problem : integrity) {
        out << "  " << problem << "\n";
    }
    out << "Fiches : " << entries << " lue(s), " << damaged.size() << " endommagée(s)\n";
    for (std::int64_t id : damaged) {
        out << "  " << damaged_entry_message(id) << "\n";
    }
    out << "Sauvegardes : " << backups.size() << "\n";
    std::vector<std::vector<std::string>> rows;
    for (const BackupState& state : backups) {
        rows.push_back({"  " + state.path.filename().string(), backup_verdict(state)});
    }
    print_table(out, rows);
}

Json report_json(const std::vector<std::string>& integrity, std::size_t entries,
                 const std::vector<std::int64_t>& damaged, const std::vector<BackupState>& backups,
                 const std::vector<ConflictCopy>& copies) {
    Json report;
    report["integrity"] = integrity.empty() ? "ok" : "error";
    report["integrity_problems"] = integrity;
    report["entries"] = entries;
    report["damaged_ids"] = damaged;
    // Set before the loop so that the key holds an empty array, and is not absent, when there is
    // no backup.
    report["backups"] = Json::array();
    for (const BackupState& state : backups) {
        Json backup;
        backup["file"] = state.path.string();
        backup["opens_with_current_password"] = state.opens;
        // Null when there is no problem text; a backup under another password thus has false above
        // and null here.
        backup["error"] = state.problem.empty() ? Json() : Json(state.problem);
        report["backups"].push_back(backup);
    }
    report["conflict_copies"] = Json::array();
    for (const ConflictCopy& copy : copies) {
        Json item;
        item["file"] = copy.file.string();
        item["merge_command"] = copy.command;
        report["conflict_copies"].push_back(item);
    }
    return report;
}

int run_check(Context& context, const Arguments& arguments) {
    Secret password;
    // The password is kept because probe_backups tries it on the backups later.
    const auto vault = open_vault(context, arguments, &password);
    const std::vector<std::string> integrity = vault->integrity_problems();
    std::size_t entries = 0;
    std::vector<std::int64_t> damaged;
    {
        Progress progress(context.err, context.progress, "Fiches", 0);
        // The callback is also the source of the number of entries. If it is not called, entries
        // stays 0.
        damaged = vault->damaged_entry_ids([&](std::size_t done, std::size_t total) {
            progress.update(done, total);
            entries = total;
        });
    }
    const auto files = vault->backups();
    std::vector<BackupState> backups;
    {
        Progress progress(context.err, context.progress, "Sauvegardes", files.size());
        backups = probe_backups(files, password, progress);
    }
    const auto copies = find_conflict_copies(*vault, arguments);
    if (arguments.has("json")) {
        print_json(context.out, report_json(integrity, entries, damaged, backups, copies));
    } else {
        print_report(context.out, integrity, entries, damaged, backups);
        print_conflict_copies(context.out, copies, arguments);
        if (!damaged.empty()) {
            context.out << repair_hint(arguments) << "\n";
        }
    }
    return integrity.empty() && damaged.empty() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

// The spec stops before takes_vault, which keeps its default of true, so an operand naming the
// vault is accepted.
Command check_command() {
    return {{"check",
             "vérifie le coffre et ses sauvegardes",
             "Vérifie l'intégrité du fichier (celle de SQLite), déchiffre chaque fiche et "
             "signale\ntoutes les fiches endommagées par leur numéro, puis liste les "
             "sauvegardes en disant\nsi chacune s'ouvre avec le mot de passe maître actuel. "
             "Le statut est 1 quand le\nfichier ou une fiche est endommagé. Nomme enfin "
             "chaque copie en conflit laissée\nà côté du coffre par un outil de "
             "synchronisation, avec la commande qui la fusionne.",
             {},
             {{"json", 0, OptionSpec::Value::none, "", "sortie JSON"}}},
            run_check};
}

}  // namespace quivane::cli
