/*
 * Maps the column headers of CSV exports from several password managers, and of this program's own
 * CSV, to the fields of an entry. Each format pairs a signature, the headers that tell it apart,
 * with a target per column, and some columns, such as folder with Dossier, also carry a French
 * label. Nothing is parsed here: the one function builds the table on its first call and then
 * hands out the same object.
 */
#include "cli/csv_formats.hpp"

namespace quivane::cli {
namespace {

// A flag's values that mean no: nothing worth a line in the note.
const std::vector<const char*> NO = {"", "0", "false", "False", "FALSE"};

}  // namespace

const std::vector<CsvFormat>& csv_formats() {
    // No signature is contained in another: Firefox needs guid and Chromium needs name, though
    // both share url, username and password. A new format should keep that, or one format's plain
    // header would fit two entries. Headers are spelled in lower case here. NO must be constructed
    // before the first call, since two 1Password columns use it.
    static const std::vector<CsvFormat> formats = {
        {"csv",
         "CSV de Quivane",
         {"service", "login", "password", "url", "expiration", "note"},
         {{"service", Target::service},
          {"login", Target::login},
          {"password", Target::password},
          {"url", Target::url},
          {"expiration", Target::expiration},
          {"note", Target::note}}},
        {"bitwarden",
         "CSV de Bitwarden",
         {"folder", "type", "name", "login_uri", "login_username", "login_password"},
         {{"name", Target::service},
          {"login_username", Target::login},
          {"login_password", Target::password},
          {"login_uri", Target::urls},
          {"notes", Target::note},
          {"folder", Target::note, "Dossier"},
          {"fields", Target::note, "Champs"},
          {"login_totp", Target::note, "TOTP"},
          {"favorite", Target::ignore},
          {"reprompt", Target::ignore},
          {"type", Target::ignore}}},
        {"keepassxc",
         "CSV de KeePassXC",
         {"group", "title", "username", "password", "url", "notes"},
         {{"title", Target::service},
          {"username", Target::login},
          {"password", Target::password},
          {"url", Target::url},
          {"notes", Target::note},
          {"group", Target::folder, "Groupe"},
          {"totp", Target::note, "TOTP"},
          {"icon", Target::ignore},
          {"last modified", Target::ignore},
          {"created", Target::ignore}}},
        {"1password",
         "CSV de 1Password",
         {"title", "url", "username", "password", "otpauth", "archived"},
         {{"title", Target::service},
          {"url", Target::url},
          {"username", Target::login},
          {"password", Target::password},
          {"notes", Target::note},
          {"otpauth", Target::note, "TOTP"},
          {"tags", Target::note, "Étiquettes"},
          {"favorite", Target::note, "Favori", NO},
          {"archived", Target::note, "Archivée", NO}}},
        {"firefox",
         "CSV de Firefox",
         {"url", "username", "password", "guid"},
         {{"url", Target::url},
          {"username", Target::login},
          {"password", Target::password},
          {"httprealm", Target::ignore},
          {"formactionorigin", Target::ignore},
          {"guid", Target::ignore},
          {"timecreated", Target::ignore},
          {"timelastused", Target::ignore},
          {"timepasswordchanged", Target::ignore}}},
        {"chromium",
         "CSV de Chromium",
         {"name", "url", "username", "password"},
         {{"name", Target::service},
          {"url", Target::url},
          {"username", Target::login},
          {"password", Target::password},
          {"note", Target::note}}},
    };
    return formats;
}

}  // namespace quivane::cli
