/*
 * Answers the info command with a two-column table about one vault. run_info opens the vault,
 * takes a summary from it, and leaves the longer cells to small text helpers. A file size that
 * cannot be read becomes a word in the table instead of a failure.
 */
#include <ostream>

#include "cli/commands.hpp"
#include "cli/output.hpp"

namespace quivane::cli {
namespace {

std::string size_text(std::uintmax_t bytes) {
    constexpr std::uintmax_t KIB = 1024;
    if (bytes < KIB) {
        return std::to_string(bytes) + " octets";
    }
    // Adding half a unit before the division rounds to the nearest: 1536 bytes gives (1536 + 512)
    // / 1024 = 2 Kio. The unit is chosen before rounding, so 1048575 bytes prints as 1024 Kio, not
    // 1 Mio.
    const std::string whole = bytes < KIB * KIB
                                  ? std::to_string((bytes + KIB / 2) / KIB) + " Kio"
                                  : std::to_string((bytes + KIB * KIB / 2) / (KIB * KIB)) + " Mio";
    return whole + " (" + std::to_string(bytes) + " octets)";
}

// The key derivation's memory: 128 · r · N bytes.
std::string scrypt_text() {
    // The ULL factor comes first so that the product is computed in a wide unsigned type.
    const unsigned long long memory = 128ULL * SCRYPT_R * SCRYPT_N / (1024 * 1024);
    return "scrypt, N = " + std::to_string(SCRYPT_N) + ", r = " + std::to_string(SCRYPT_R) +
           ", p = " + std::to_string(SCRYPT_P) + " (" + std::to_string(memory) +
           " Mio) ; AES-256-GCM";
}

std::string backups_text(const Vault& vault) {
    const auto files = vault.backups();
    if (files.empty()) {
        return "aucune, dans " + vault.backup_directory().string();
    }
    // Relies on backups() giving the newest first; with a single backup both names are the same.
    return std::to_string(files.size()) + " dans " + vault.backup_directory().string() +
           " ; la plus récente " + files.front().path.filename().string() + ", la plus ancienne " +
           files.back().path.filename().string();
}

int run_info(Context& context, const Arguments& arguments) {
    const auto vault = open_vault(context, arguments);
    const Vault::Summary summary = vault->summary();
    std::error_code error;
    // The error_code overload reports a failure instead of throwing; bytes is used only when error
    // is clear.
    const auto bytes = std::filesystem::file_size(vault->path(), error);
    const std::vector<std::vector<std::string>> rows = {
        {"Fichier", std::filesystem::absolute(vault->path()).lexically_normal().string()},
        {"Taille", error ? "inconnue" : size_text(bytes)},
        {"Fiches", std::to_string(summary.entries)},
        {"Chiffrement", scrypt_text()},
        {"Dernière modification",
         summary.last_change.empty() ? "aucune fiche" : summary.last_change},
        {"Sauvegardes", backups_text(*vault)},
    };
    print_table(context.out, rows);
    return EXIT_OK;
}

}  // namespace

Command info_command() {
    return {{"info",
             "décrit le coffre",
             "Décrit le coffre : son fichier et sa taille, le nombre de fiches, les paramètres de\n"
             "dérivation de la clé, la dernière modification d'une fiche et les sauvegardes\n"
             "(nombre, la plus récente, la plus ancienne). Aucune fiche n'est déchiffrée.",
             {},
             {}},
            run_info};
}

}  // namespace quivane::cli
