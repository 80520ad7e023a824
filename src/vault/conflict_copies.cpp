/*
 * Recognises, lists and names the copies that sync conflicts leave beside a vault.
 * is_conflict_copy_name cuts the vault's stem and extension off a name and matches what is left
 * against conflict_marker; conflict_copies applies it to the vault's folder. The two moving
 * functions try numbered names until a rename that replaces nothing succeeds. The name
 * keep_as_conflict_copy builds must keep matching conflict_marker, or conflict_copies would no
 * longer find the file.
 */
#include "conflict_copies.hpp"

#include <algorithm>
#include <ctime>
#include <regex>
#include <string>
#include <system_error>

#include "file_util.hpp"

namespace quivane {
namespace {

// What the tools put between the vault's name and its extension. Dropbox numbers a second
// copy of the same day " (1)" inside the brackets; Nextcloud leaves the time out at times.
const std::regex& conflict_marker() {
    // Compiled on first use and then shared. Each alternative covers the whole marker, with its
    // leading dot or space; the last one is the form keep_as_conflict_copy writes.
    static const std::regex marker(
        R"(\.sync-conflict-\d{8}-\d{6}-[0-9A-Z]{7})"
        R"(| \((?:.+ )?conflicted copy \d{4}-\d{2}-\d{2}(?: \d{6})?(?: \(\d+\))?\))"
        R"(| \(copie en conflit de .+ \d{4}-\d{2}-\d{2}(?: \d{6})?(?: \(\d+\))?\))"
        R"(| \(SFConflict [^ ()]+ \d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\))"
        R"(| \(copie en conflit \d{4}-\d{2}-\d{2} \d{6}(?: \(\d+\))?\))",
        std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    return marker;
}

std::filesystem::path resolved(const std::filesystem::path& vault) {
    std::error_code error;
    // Tolerates a path whose last parts do not exist; on any other error the path is used as
    // given.
    auto file = std::filesystem::weakly_canonical(vault, error);
    return error ? vault : file;
}

}  // namespace

bool is_conflict_copy_name(std::string_view vault_name, std::string_view name) {
    const std::filesystem::path vault{std::string(vault_name)};
    const std::string stem = vault.stem().string();
    const std::string extension = vault.extension().string();
    // The name must be longer than stem and extension together, which rules out the vault itself
    // and keeps the two from overlapping. For "coffre.quivane" that means more than 6 + 8
    // characters.
    if (name.size() <= stem.size() + extension.size() || !name.starts_with(stem) ||
        !name.ends_with(extension)) {
        return false;
    }
    const std::string middle(
        name.substr(stem.size(), name.size() - stem.size() - extension.size()));
    return std::regex_match(middle, conflict_marker());
}

std::vector<std::filesystem::path> conflict_copies(const std::filesystem::path& vault) {
    const auto file = resolved(vault);
    const std::string vault_name = file.filename().string();
    std::vector<std::filesystem::path> copies;
    std::error_code error;
    // An error ends the listing without a throw: the copies found so far are returned, or none if
    // the folder could not be opened.
    for (auto it = std::filesystem::directory_iterator(file.parent_path(), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code type_error;
        if (is_conflict_copy_name(vault_name, it->path().filename().string()) &&
            it->is_regular_file(type_error)) {
            copies.push_back(it->path());
        }
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(copies.begin(), copies.end());
    return copies;
}

std::filesystem::path set_aside_conflict_copy(const std::filesystem::path& copy,
                                              const std::filesystem::path& backups) {
    make_private_folders(backups);
    const std::string stem = copy.stem().string();
    const std::string extension = copy.extension().string();
    constexpr int NAMES_TRIED = 1000;
    for (int number = 1; number <= NAMES_TRIED; ++number) {
        // For "a.quivane" the first try is "a.quivane" itself, the second "a (2).quivane".
        const std::string name =
            number == 1 ? stem + extension : stem + " (" + std::to_string(number) + ")" + extension;
        const auto destination = backups / name;
        if (durable_rename_no_replace(copy, destination)) {
            return destination;
        }
    }
    throw std::filesystem::filesystem_error("aucun nom libre dans le dossier des sauvegardes", copy,
                                            backups, std::make_error_code(std::errc::file_exists));
}

std::filesystem::path keep_as_conflict_copy(const std::filesystem::path& item,
                                            const std::filesystem::path& vault) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // Taken once before the loop, so the tries differ only in their number.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &local);
    const std::string stem = vault.stem().string() + " (copie en conflit " + stamp;
    constexpr int NAMES_TRIED = 1000;
    for (int number = 1; number <= NAMES_TRIED; ++number) {
        // Closes the bracket opened in stem, with the number inside it: a second try ends in
        // "101500 (2)).quivane", which conflict_marker accepts.
        const std::string tail = number == 1 ? ")" : " (" + std::to_string(number) + "))";
        const auto destination = vault.parent_path() / (stem + tail + vault.extension().string());
        if (durable_rename_no_replace(item, destination)) {
            return destination;
        }
    }
    throw std::filesystem::filesystem_error("aucun nom libre pour la copie en conflit", item, vault,
                                            std::make_error_code(std::errc::file_exists));
}

std::string kept_copy_message(const std::string& name) {
    return "Un autre programme a remplacé le coffre pendant l'enregistrement : l'autre version est "
           "gardée à côté sous le nom « " +
           name + " », et « quivane-cli merge --conflicts » la fusionne.";
}

}  // namespace quivane
