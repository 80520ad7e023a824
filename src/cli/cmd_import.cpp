#include <sodium.h>

#include <algorithm>
#include <ostream>
#include <unordered_set>

#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/terminal.hpp"
#include "import/import_dispatch.hpp"
#include "import/import_formats.hpp"
#include "import/kdbx.hpp"
#include "vault/same_entry.hpp"

namespace quivane::cli {

// The readers of the import module, which this command drives.
using namespace quivane::import;
namespace {

// A row as the report names it.
struct RowName {
    std::size_t line;
    std::string text;
};

// Sorts the rows as they are read: a row that repeats an entry of the vault, or an earlier row
// of the file, is a duplicate (same_entry.hpp).
class Sorter {
  public:
    // The vault's entries are known by their digests alone, read one at a time.
    explicit Sorter(Vault& vault) {
        vault.for_each_entry([&](const Entry& entry) { known_.insert(same_entry_key(entry)); });
    }
    // Whether the row is new; a duplicate is kept for the report, with its place among the
    // rows read.
    bool is_new(const ImportRow& row) {
        ++rows_;
        if (known_.insert(same_entry_key(row.entry)).second) {
            return true;
        }
        duplicates.push_back({row.line, describe(row.entry)});
        duplicate_rows.push_back(rows_);
        return false;
    }

    static std::string describe(const Entry& entry) {
        std::string text = single_line(entry.service);
        if (!entry.login.empty()) {
            text += " (" + single_line(entry.login) + ")";
        }
        return text;
    }

    std::vector<RowName> duplicates;
    // The place of each duplicate among the rows read, from 1, ascending.
    std::vector<std::size_t> duplicate_rows;

  private:
    std::unordered_set<SameEntryKey, SameEntryKeyHash> known_;
    std::size_t rows_ = 0;
};

// A row laid out as print_table would, its number as wide as the widest of its list.
void print_row(std::ostream& out, const std::string& position, std::size_t widest,
               const RowName& row) {
    const std::string number = std::to_string(row.line);
    out << "  " << position << " " << number;
    if (!row.text.empty()) {
        out << std::string(widest - number.size() + 2, ' ') << row.text;
    }
    out << "\n";
}

// Without a copy of every row: a large file has many.
void print_rows(std::ostream& out, const std::string& title, const std::string& position,
                const std::vector<RowName>& rows) {
    out << title << " (" << rows.size() << ") :\n";
    std::size_t widest = 0;
    for (const RowName& row : rows) {
        widest = std::max(widest, std::to_string(row.line).size());
    }
    for (const RowName& row : rows) {
        print_row(out, position, widest, row);
    }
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

[[noreturn]] void fail_reading(const ImportError& error) {
    // What is wrong and where first, then the reassurance, then the reader's own words.
    std::string text = std::string(error.what()) + "\nRien n'a été importé.";
    if (!error.cause().empty()) {
        text += "\n" + error.cause();
    }
    throw CommandFailure(text);
}

// Entries handed to the vault at a time: enough to make each step cheap, few enough to hold.
constexpr std::size_t ADD_BATCH = 1000;

// The second reading, into the vault: the new rows go in by batches within one change, which
// is committed once the whole file is read. Gives the number of entries added.
std::size_t add_new_rows(Context& context, Vault& vault, const std::string& content,
                         const std::filesystem::path& file, const ImportOptions& options,
                         std::size_t total, Sorter& sorter) {
    Vault::Adding adding(vault);
    Progress progress(context.err, context.progress, "Import", total, std::chrono::seconds(1));
    std::vector<Entry> pending;
    std::size_t read = 0;
    const auto flush = [&] {
        adding.add(pending);
        pending.clear();
        progress.update(read);
    };
    read_import(content, file.string(), options, [&](ImportRow&& row) {
        ++read;
        if (sorter.is_new(row)) {
            pending.push_back(std::move(row.entry));
            if (pending.size() == ADD_BATCH) {
                flush();
            }
        }
    });
    flush();
    progress.finish();
    return adding.commit();
}

// The clear text of an import file is overwritten when the command is done with it.
struct WipedText {
    std::string text;
    ~WipedText() { sodium_memzero(text.data(), text.size()); }
};

// The XML of a KeePass database, opened in memory with its password (asked first, before the
// vault's) and key file. Nothing of it reaches the disk.
std::string open_kdbx(Context& context, const Arguments& arguments, const std::string& bytes,
                      const std::filesystem::path& file, ImportOptions& options) {
    import::KdbxKey key;
    if (const auto key_file = arguments.value("key-file")) {
        try {
            const std::string content = read_import_bytes(*key_file);
            key.key_file = Bytes(content.begin(), content.end());
        } catch (const ImportError&) {
            throw CommandFailure("Le fichier clé " + *key_file +
                                 " ne peut pas être lu ; rien n'a été importé.");
        }
    }
    const Secret password = context.terminal.secret("Mot de passe de la base KeePass");
    key.password = password.str();
    const auto span = as_bytes(bytes);
    options.format = "keepass-xml";
    options.database = std::string("base KeePass (KDBX ") +
                       (span.size() > 10 && span[10] == 4 ? "4" : "3.1") + ")";
    try {
        std::string xml = import::read_kdbx(span, key);
        sodium_memzero(key.password.data(), key.password.size());
        return checked_utf8(std::move(xml), file.string());
    } catch (const import::KdbxError& error) {
        sodium_memzero(key.password.data(), key.password.size());
        throw CommandFailure(file.string() + " : " + error.what());
    }
}

int run_import(Context& context, const Arguments& arguments) {
    const std::filesystem::path file = arguments.positionals.at(0);
    ImportOptions options = import_options(arguments);
    WipedText content;
    ImportBatch batch;
    try {
        // The file is read whole before the vault is opened: a fault costs no password. Its
        // entries are not kept; they are read again into the vault, batch by batch.
        content.text = read_import_bytes(file);
        if (import::looks_like_kdbx(as_bytes(content.text))) {
            content.text = open_kdbx(context, arguments, content.text, file, options);
        } else if (arguments.has("key-file")) {
            throw UsageError("--key-file ne sert qu'à une base KeePass (.kdbx).");
        } else {
            content.text = checked_utf8(std::move(content.text), file.string());
        }
        batch = read_import(content.text, file.string(), options, {});
    } catch (const ImportError& error) {
        fail_reading(error);
    } catch (const OptionError& error) {
        throw UsageError(error.what());
    }
    const auto vault = open_vault(context, arguments);
    Sorter sorter(*vault);
    std::ostream& out = context.out;
    out << "Format : " << batch.format << "\n";
    const bool dry_run = arguments.has("dry-run");
    std::size_t added = 0;
    if (dry_run) {
        if (!batch.columns.empty()) {
            out << "Colonnes :\n";
            std::vector<std::vector<std::string>> table;
            for (const auto& [field, names] : batch.columns) {
                table.push_back({"  " + field, names});
            }
            print_table(out, table);
        }
        // Sorted in one reading, printed in another: the new rows, a large file's most, are
        // never held.
        std::size_t widest = 0;
        read_import(content.text, file.string(), options, [&](ImportRow&& row) {
            if (sorter.is_new(row)) {
                ++added;
                widest = std::max(widest, std::to_string(row.line).size());
            }
        });
        out << "À importer (" << added << ") :\n";
        std::size_t read = 0;
        auto duplicate = sorter.duplicate_rows.begin();
        read_import(content.text, file.string(), options, [&](ImportRow&& row) {
            ++read;
            if (duplicate != sorter.duplicate_rows.end() && *duplicate == read) {
                ++duplicate;
            } else {
                print_row(out, batch.position, widest, {row.line, Sorter::describe(row.entry)});
            }
        });
    } else {
        try {
            added = add_new_rows(context, *vault, content.text, file, options, batch.rows, sorter);
        } catch (const std::exception& error) {
            throw CommandFailure("Impossible d'importer les fiches ; rien n'a été importé.", error);
        }
    }
    if (!sorter.duplicates.empty()) {
        print_rows(out, "Doublons ignorés", batch.position, sorter.duplicates);
    }
    if (!batch.skipped.empty()) {
        print_reasons(out, batch.position == "ligne" ? "Lignes ignorées" : "Fiches ignorées",
                      batch.position, batch.skipped);
    }
    if (!batch.split.empty()) {
        print_reasons(out, "Secrets mis en fiches à part", batch.position, batch.split);
    }
    if (!batch.left_out.empty()) {
        print_reasons(out, "Laissés de côté", batch.position, batch.left_out);
    }
    for (const std::string& notice : batch.notices) {
        out << notice << "\n";
    }
    out << (dry_run ? "À importer : " : "Importées : ") << added
        << ", doublons : " << sorter.duplicates.size() << ", ignorées : " << batch.skipped.size()
        << (dry_run ? ". Rien n'a été modifié.\n" : ".\n");
    return EXIT_OK;
}

}  // namespace

Command import_command() {
    return {{"import",
             "importe les fiches d'un autre gestionnaire",
             std::string(
                 "Importe les fiches de FICHIER en une seule opération, précédée d'une "
                 "seule sauvegarde :\ntout ou rien. Le format est reconnu à l'en-tête "
                 "sans --format : CSV de KeePassXC,\nde KeePass 2, de Bitwarden, de "
                 "1Password, de LastPass, de Proton Pass, de Dashlane,\nde Mots de passe "
                 "d'Apple (et Safari), de Firefox, de Chromium (et Edge, Brave,\nOpera, "
                 "Vivaldi), JSON non chiffré de Bitwarden, XML non chiffré de KeePass,\n"
                 "CSV et JSON de l'export de Quivane. Une base KeePass ou KeePassXC "
                 "(.kdbx) est\nouverte directement avec son mot de passe, demandé sans "
                 "écho, et son fichier clé\n(--key-file) : aucun fichier en clair "
                 "n'est écrit. Le séparateur (« , », « ; »\nou tabulation) est celui de "
                 "la ligne d'en-tête. Les champs sans place dans une fiche\n(groupe, "
                 "TOTP, champs personnalisés) vont dans la note, jamais un secret : un\n"
                 "champ masqué ou protégé, un code ou un mot de passe de plus devient une "
                 "fiche à part\n(« Service — Libellé ») et est nommé. Les fiches de la "
                 "corbeille sont ignorées. Une fiche de même service, identifiant et mot de passe\n"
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
              {"key-file", 0, OptionSpec::Value::required, "FICHIER",
               "base KeePass (.kdbx) : son fichier clé"},
              {"dry-run", 'n', OptionSpec::Value::none, "",
               "montre ce qui serait importé, sans rien modifier"}}},
            run_import};
}

}  // namespace quivane::cli
