/*
 * Builds the French error sentences that need a run-time value, an entry's id or a path; the fixed
 * ones are constants in the header.
 */
#include "errors.hpp"

namespace quivane {

std::string damaged_entry_message(std::int64_t id) {
    return "La fiche numéro " + std::to_string(id) + " est endommagée.";
}

std::string not_a_vault_file_message(const std::string& path) {
    return path +
           " n'est pas un fichier : ce nom est pris par un dossier, un lien ou un fichier "
           "spécial. Déplace-le ou choisis un autre emplacement pour le coffre.";
}

}  // namespace quivane
