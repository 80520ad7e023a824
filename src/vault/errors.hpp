#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quivane {

// The master password does not open the vault's check record.
class WrongPasswordError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The vault file, or one entry of it, cannot be read.
class VaultCorruptedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file at the path is sealed under other key material than the one this program opened:
// another program changed the master password, or chose it again (a new salt). The key held
// here no longer seals what the file holds, and a write under it would be lost.
class VaultChangedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Another program holds the vault's database locked.
class VaultBusyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file at the vault's path is no longer the one this program opened: another program
// replaced, moved or deleted it. A write is refused rather than made into a file that is not
// at the path.
class VaultReplacedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Something that is not a regular file (a folder, a FIFO, a device, a dangling link) bears the
// vault's name: there is no vault to open, and none can be created there.
class VaultPathError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// `create` found a file where the vault should go; the text is that path.
class VaultExistsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// No row holds the entry; the text is the id in decimal.
class EntryNotFoundError : public std::runtime_error {
  public:
    explicit EntryNotFoundError(std::int64_t id)
        : std::runtime_error(std::to_string(id)), entry_id_(id) {}
    std::int64_t entry_id() const noexcept { return entry_id_; }

  private:
    std::int64_t entry_id_;
};

// The entry's row is no longer the one the caller read: another program changed or removed it
// since. Nothing was written.
class EntryChangedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    EntryChangedError(const std::string& text, bool removed)
        : std::runtime_error(text), removed_(removed) {}
    // Whether no row holds the entry any more, rather than another version of it.
    bool removed() const noexcept { return removed_; }

  private:
    bool removed_ = false;
};

// A repair found a row no longer as it was when judged damaged: another program removed,
// replaced or repaired it in the meantime. The text says which row.
class DamagedRowChangedError : public std::runtime_error {
  public:
    explicit DamagedRowChangedError(std::int64_t id)
        : std::runtime_error("La fiche numéro " + std::to_string(id) +
                             " a changé depuis la vérification : relance la réparation.") {}
};

// The usage error of every operation that needs the open vault.
inline constexpr const char* VAULT_NOT_OPEN = "Le coffre n'est pas ouvert.";
inline constexpr const char* EMPTY_MASTER_PASSWORD =
    "Le mot de passe maître ne peut pas être vide.";
inline constexpr const char* VAULT_UNREADABLE = "Le coffre est illisible ou endommagé.";
inline constexpr const char* UNKNOWN_VERSION = "Version de coffre inconnue.";
inline constexpr const char* WRONG_PASSWORD = "Mot de passe incorrect.";
inline constexpr const char* INTEGRITY_FAILED = "Le contrôle d'intégrité du coffre a échoué.";
inline constexpr const char* ENTRY_WITHOUT_ID =
    "Une fiche sans identifiant ne peut pas être modifiée.";
inline constexpr const char* VAULT_CHANGED =
    "Le coffre a été remplacé par une version fermée sous une autre clé : son mot de passe "
    "maître a changé, ou il a été choisi de nouveau. Réessaie avec son mot de passe maître "
    "actuel.";
inline constexpr const char* VAULT_BUSY = "Le coffre est utilisé par un autre programme.";
inline constexpr const char* VAULT_REPLACED =
    "Le coffre a été remplacé, déplacé ou supprimé par un autre programme. Réessaie ; s'il a été "
    "déplacé ou supprimé, remets-le d'abord à sa place.";
inline constexpr const char* ENTRY_CHANGED_ELSEWHERE =
    "La fiche a été modifiée par un autre programme depuis qu'elle a été lue : rien n'a été "
    "écrit. Réessaie sur sa version actuelle.";
inline constexpr const char* ENTRY_REMOVED_ELSEWHERE =
    "La fiche a été supprimée par un autre programme depuis qu'elle a été lue : rien n'a été "
    "écrit.";
inline constexpr const char* ENTRY_CHANGED_SINCE_LISTED =
    "La fiche a été modifiée par un autre programme depuis que la liste a été lue : recharge "
    "la liste pour voir sa version actuelle.";
inline constexpr const char* ENTRY_REMOVED_SINCE_LISTED =
    "La fiche a été supprimée par un autre programme depuis que la liste a été lue.";
inline constexpr const char* COPY_OVER_OPEN_VAULT =
    "Une copie ne peut pas remplacer le coffre ouvert.";

std::string damaged_entry_message(std::int64_t id);
// The sentence of VaultPathError for `path`.
std::string not_a_vault_file_message(const std::string& path);

}  // namespace quivane
