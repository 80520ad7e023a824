#include <ostream>
#include <set>
#include <tuple>

#include "cli/commands.hpp"
#include "cli/import_dispatch.hpp"
#include "cli/import_formats.hpp"
#include "cli/output.hpp"
#include "vault/normalize.hpp"

namespace quivane::cli {
namespace {

// Entries that are the same login: folded service, login and password alike.
using Identity = std::tuple<std::string, std::string, std::string>;

Identity identity_of(const Entry& entry) {
    return {normalize_text(entry.service), entry.login, entry.password};
}

struct Sorted {
    std::vector<const ImportRow*> new_rows;
    std::vector<const ImportRow*> duplicates;
};

// A row that repeats an entry of the vault, or an earlier row of the file, is a duplicate.
Sorted sort_rows(const ImportBatch& batch, const std::vector<Entry>& existing) {
    std::set<Identity> known;
    for (const Entry& entry : existing) {
        known.insert(identity_of(entry));
    }
    Sorted sorted;
    for (const ImportRow& row : batch.rows) {
        if (known.insert(identity_of(row.entry)).second) {
            sorted.new_rows.push_back(&row);
        } else {
            sorted.duplicates.push_back(&row);
        }
    }
    return sorted;
}

std::string describe(const Entry& entry) {
    std::string text = single_line(entry.service);
    if (!entry.login.empty()) {
        text += " (" + single_line(entry.login) + ")";
    }
    return text;
}

void print_rows(std::ostream& out, const std::string& title, const std::string& position,
                const std::vector<const ImportRow*>& rows) {
    out << title << " (" << rows.size() << ") :\n";
    std::vector<std::vector<std::string>> table;
    for (const ImportRow* row : rows) {
        table.push_back({"  " + position + " " + std::to_string(row->line), describe(row->entry)});
    }
    print_table(out, table);
}

void print_reasons(std::ostream& out, const std::string& title, const std::string& position,
                   const std::vector<SkippedRow>& rows) {
    out << title << " (" << rows.size() << ") :\n";
    std::vector<std::vector<std::string>> table;
    for (const SkippedRow& row : rows) {
        table.push_back({"  " + position + " " + std::to_string(row.line), row.reason});
    }
    print_table(out, table);
}

ImportOptions import_options(const Arguments& arguments) {
    ImportOptions options{arguments.value("format").value_or(""), arguments.value("map"), {}};
    if (const auto separator = arguments.value("separator")) {
        if (*separator == "tab" || *separator == "\\t" || *separator == "\t") {
            options.separator = '\t';
        } else if (*separator == "," || *separator == ";") {
            options.separator = separator->front();
        } else {
            throw UsageError("Séparateur inconnu : " + *separator + " (« , », « ; » ou tab).");
        }
    }
    return options;
}

int run_import(Context& context, const Arguments& arguments) {
    const std::filesystem::path file = arguments.positionals.at(0);
    ImportBatch batch;
    try {
        // The file is read whole before the vault is opened: a fault costs no password.
        batch = read_import_file(file, import_options(arguments));
    } catch (const ImportError& error) {
        // What is wrong and where first, then the reassurance, then the reader's own words.
        std::string text = std::string(error.what()) + "\nRien n'a été importé.";
        if (!error.cause().empty()) {
            text += "\n" + error.cause();
        }
        throw CommandFailure(text);
    }
    const auto vault = open_vault(context, arguments);
    const Sorted sorted = sort_rows(batch, vault->list_entries());
    std::ostream& out = context.out;
    out << "Format : " << batch.format << "\n";
    const bool dry_run = arguments.has("dry-run");
    if (dry_run && !batch.columns.empty()) {
        out << "Colonnes :\n";
        std::vector<std::vector<std::string>> table;
        for (const auto& [field, names] : batch.columns) {
            table.push_back({"  " + field, names});
        }
        print_table(out, table);
    }
    if (dry_run) {
        print_rows(out, "À importer", batch.position, sorted.new_rows);
    }
    if (!sorted.duplicates.empty()) {
        print_rows(out, "Doublons ignorés", batch.position, sorted.duplicates);
    }
    if (!batch.skipped.empty()) {
        print_reasons(out, "Lignes ignorées", batch.position, batch.skipped);
    }
    if (!batch.left_out.empty()) {
        print_reasons(out, "Laissés de côté", batch.position, batch.left_out);
    }
    if (!dry_run && !sorted.new_rows.empty()) {
        std::vector<Entry> entries;
        entries.reserve(sorted.new_rows.size());
        for (const ImportRow* row : sorted.new_rows) {
            entries.push_back(row->entry);
        }
        try {
            vault->add_entries(entries);
        } catch (const std::exception& error) {
            throw CommandFailure("Impossible d'importer les fiches ; rien n'a été importé.", error);
        }
    }
    out << (dry_run ? "À importer : " : "Importées : ") << sorted.new_rows.size()
        << ", doublons : " << sorted.duplicates.size() << ", ignorées : " << batch.skipped.size()
        << (dry_run ? ". Rien n'a été modifié.\n" : ".\n");
    return EXIT_OK;
}

}  // namespace

Command import_command() {
    return {{"import",
             "importe les fiches d'un autre gestionnaire",
             std::string("Importe les fiches de FICHIER en une seule opération, précédée d'une "
                         "seule sauvegarde :\ntout ou rien. Le format est reconnu à l'en-tête "
                         "sans --format : CSV de KeePassXC,\nde KeePass 2, de Bitwarden, de "
                         "1Password, de LastPass, de Proton Pass, de Dashlane,\nde Mots de passe "
                         "d'Apple (et Safari), de Firefox, de Chromium (et Edge, Brave,\nOpera, "
                         "Vivaldi), JSON non chiffré de Bitwarden, XML non chiffré de KeePass,\n"
                         "CSV et JSON de l'export de Quivane. Le séparateur (« , », « ; » ou "
                         "tabulation)\nest celui de la ligne d'en-tête. Les champs sans place "
                         "dans une fiche (groupe, TOTP,\nchamps personnalisés) vont dans la note, "
                         "jamais un mot de passe : un autre secret\n(champ masqué, code d'une "
                         "carte) est laissé de côté et nommé. Les fiches de la\ncorbeille sont "
                         "ignorées. Une fiche de même service, identifiant et mot de passe\n"
                         "qu'une fiche existante est ignorée.\n\n"
                         "Formats : ") +
                 IMPORT_FORMATS + ".",
             {{"FICHIER", "le fichier exporté par l'autre gestionnaire"}},
             {{"format", 'f', OptionSpec::Value::required, "FORMAT",
               "le format du fichier, quand l'en-tête ne suffit pas"},
              {"map", 0, OptionSpec::Value::required, "CHAMP=COLONNE,...",
               "CSV générique : service=…,login=…,password=…,url=…,expiration=…,note=…,"
               "ignore=… ; une colonne de mots de passe doit y être nommée"},
              {"separator", 0, OptionSpec::Value::required, "SÉPARATEUR",
               "CSV : « , », « ; » ou tab (par défaut : celui de la ligne d'en-tête)"},
              {"dry-run", 'n', OptionSpec::Value::none, "",
               "montre ce qui serait importé, sans rien modifier"}}},
            run_import};
}

}  // namespace quivane::cli
