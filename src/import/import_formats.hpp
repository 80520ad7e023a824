#pragma once

#include <optional>
#include <string>

#include "import/import_batch.hpp"

namespace quivane::import {

// The --format names that the import knows, for the help and its errors.
inline constexpr const char* IMPORT_FORMATS =
    "kdbx, keepassxc, keepass, bitwarden, 1password, lastpass, proton, dashlane, dashlane-notes, "
    "apple, firefox, "
    "chromium, bitwarden-json, keepass-xml, csv (celui de l'export), json (celui de l'export), "
    "generic (avec "
    "--map)";

// Each reader hands the entries of `content` to `sink` as it reads them and gives what else it
// found; ImportError at the file's first fault.

// CSV: `options.format` names one of the CSV formats, or is empty to recognise it from the
// header.
ImportBatch read_csv_file(const std::string& content, const std::string& file,
                          const ImportOptions& options, RowSink sink);

// KeePass 2 / KeePassXC unencrypted XML export, or the XML of a KeePass database (`database`
// names its format; "" for an export); groups flattened into the note.
ImportBatch read_keepass_xml(const std::string& content, const std::string& file,
                             const std::string& database, RowSink sink);

// Bitwarden's unencrypted JSON export: logins, secure notes, cards, identities and SSH keys.
// An encrypted export is refused.
ImportBatch read_bitwarden_json(const std::string& content, const std::string& file, RowSink sink);

// This tool's own JSON export.
ImportBatch read_own_json(const std::string& content, const std::string& file, RowSink sink);

}  // namespace quivane::import
