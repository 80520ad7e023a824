#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "entry.hpp"

namespace quivane {

// The rules that the entry dialog and quivane-cli apply to what the user typed before the vault,
// which stores any text, sees it: written here once for both.

inline constexpr const char* SERVICE_REQUIRED = "Le nom du service est obligatoire.";

// `text` without the white space of every kind at both ends: spaces of every width, no-break
// spaces, tabs, line breaks and the line and paragraph separators. UTF-8 in and out; an invalid
// sequence becomes U+FFFD.
std::string trimmed_text(std::string_view text);

// A field shown on one line (a table's cell, a report's line): line breaks and tabs become spaces.
std::string single_line(std::string_view text);

// The entry dialog's rules: the service, the web address and the expiration are trimmed; the
// login, the password and the note stay exactly as typed. Gives SERVICE_REQUIRED when the
// trimmed service is empty, and then leaves `entry` as it was; nullptr when it may be stored.
const char* apply_entry_rules(Entry& entry);

// Where a new master password is chosen: the unlock screen's creation layout asks for fewer
// characters than the master password dialog, whose rule quivane-cli keeps for both.
enum class NewMasterPassword { first, change };

inline constexpr std::size_t FIRST_MASTER_MINIMUM = 4;
inline constexpr std::size_t CHANGED_MASTER_MINIMUM = 8;
inline constexpr const char* FIRST_MASTER_TOO_SHORT =
    "Choisis un mot de passe d'au moins quatre caractères.";
inline constexpr const char* CHANGED_MASTER_TOO_SHORT =
    "Choisis un mot de passe maître d'au moins huit caractères.";
inline constexpr const char* PASSWORDS_DIFFER = "Les deux mots de passe sont différents.";

// Whether `text` is well-formed UTF-8: what quivane-cli reads as a master password must be, for
// the window types only Unicode text and could never open the vault under other bytes.
bool is_valid_utf8(std::string_view text);

// The refusal of a new master password typed twice, or nullptr when it is accepted: too short
// first (Unicode characters counted, not bytes; spaces count and nothing is trimmed), then the
// confirmation different.
const char* new_master_password_refusal(std::string_view password, std::string_view confirmation,
                                        NewMasterPassword where);

}  // namespace quivane
