#include <ostream>

#include "cli/commands.hpp"
#include "cli/private_output.hpp"
#include "cli/terminal.hpp"
#include "files/private_files.hpp"
#include "import/export_format.hpp"
#include "vault/same_file.hpp"

namespace quivane::cli {

using import::ExportFormat;
using import::ExportWriter;
namespace {

// The format named by --format, else by the file's extension, else CSV.
std::string export_format(const Arguments& arguments, const std::filesystem::path& destination) {
    if (const auto format = arguments.value("format")) {
        if (*format != "csv" && *format != "json") {
            throw UsageError("Format d'export inconnu : " + *format + " (csv ou json).");
        }
        return *format;
    }
    return destination.extension() == ".json" ? "json" : "csv";
}

// The passwords go out in clear: a mistyped folder must not become a new folder that holds
// them where the user would not look. Asked before the master password.
void require_folder(const std::filesystem::path& destination) {
    const std::filesystem::path folder = destination.parent_path();
    std::error_code error;
    if (!folder.empty() &&
        std::filesystem::status(folder, error).type() == std::filesystem::file_type::not_found) {
        throw CommandFailure("Le dossier " + folder.string() + " n'existe pas.");
    }
}

int run_export(Context& context, const Arguments& arguments) {
    const std::filesystem::path destination = arguments.positionals.at(0);
    const std::string format = export_format(arguments, destination);
    require_folder(destination);
    const auto vault = open_vault(context, arguments);
    std::size_t count = 0;
    try {
        // Renamed over the destination: over the open vault it would destroy every entry.
        if (is_same_file(destination, vault->path())) {
            throw std::invalid_argument(COPY_OVER_OPEN_VAULT);
        }
        // Decrypted and written one entry at a time: the export of a large vault never holds
        // its entries, nor its text, whole. Reading and decrypting is most of its time.
        Progress progress(context.err, context.progress, "Export", 0, std::chrono::seconds(1));
        write_private_file_in_pieces(destination, [&](const PieceWriter& write) {
            ExportWriter writer(format == "json" ? ExportFormat::json : ExportFormat::csv, write);
            vault->for_each_entry(
                [&](const Entry& entry) {
                    writer.add(entry);
                    ++count;
                },
                [&](std::size_t done, std::size_t total) { progress.update(done, total); });
            writer.finish();
        });
    } catch (const std::exception& error) {
        throw CommandFailure("Impossible d'exporter les fiches.", error);
    }
    context.out << count << " fiche(s) exportée(s) dans " << destination.string()
                << ".\nCe fichier contient les mots de passe en clair : garde-le en lieu sûr.\n";
    return EXIT_OK;
}

}  // namespace

Command export_command() {
    return {{"export",
             "exporte toutes les fiches en CSV ou en JSON",
             "Écrit toutes les fiches, mots de passe en clair, dans FICHIER : en CSV (colonnes\n"
             "service,login,password,url,expiration,note) ou en JSON (une liste d'objets aux "
             "six\nmembres). Le fichier est créé lisible par toi seul (0600) et écrit en entier "
             "ou\npas du tout, dans un dossier qui existe déjà.",
             {{"FICHIER", "le fichier à écrire"}},
             {{"format", 'f', OptionSpec::Value::required, "FORMAT",
               "csv ou json (par défaut : json pour un nom en .json, sinon csv)"}}},
            run_export};
}

}  // namespace quivane::cli
