/*
 * Turns an exception, with the causes nested in it, into sentences a user can read.
 * describe_failure is the centre: it runs first_explained, which tries the vault's own errors,
 * then SQLite, file system and memory errors, at one level before it unwraps the next.
 * explain_failure adds the library's text to that result and failure_message puts a command's
 * sentence in front, while explain_failure_in_french swaps that text for the paths found by
 * failure_paths. The functions share no mutable state; they tell errors apart by dynamic type and,
 * for VaultCorruptedError, also by its text.
 */
#include "user_error.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "errors.hpp"

namespace quivane {
namespace {

// These four sentences are shared by the errno and SQLite tables (NO_MEMORY also by
// std::bad_alloc), so the same trouble reads the same whichever layer reported it.
constexpr const char* NO_MEMORY = "La mémoire a manqué : ferme d'autres programmes puis réessaie.";
constexpr const char* ACCESS_DENIED =
    "L'accès est refusé : vérifie tes droits sur le fichier et sur son dossier.";
constexpr const char* DISK_FULL = "Le disque est plein : libère de la place puis réessaie.";
constexpr const char* DISK_ERROR =
    "Le disque a signalé une erreur de lecture ou d'écriture : vérifie-le puis réessaie.";

// `number` must be an errno value; as_file_error lets through the categories for which that holds.
// Unlisted numbers get the general sentence, so the result is never null.
const char* errno_sentence(int number) {
    switch (number) {
        case ENOENT:
            return "Un fichier ou un dossier est introuvable : vérifie qu'il n'a pas été déplacé "
                   "ou supprimé.";
        case EACCES:
        case EPERM:
            return ACCESS_DENIED;
        case EROFS:
            return "Le disque est en lecture seule : choisis un emplacement modifiable.";
        case ENOTDIR:
            return "Une partie du chemin n'est pas un dossier : vérifie l'emplacement.";
        case EISDIR:
            return "Un dossier porte ce nom : choisis un autre nom de fichier.";
        case ENOSPC:
        case EDQUOT:
            return DISK_FULL;
        case EIO:
            return DISK_ERROR;
        case EEXIST:
            return "Un fichier de ce nom existe déjà : choisis un autre nom.";
        case ELOOP:
            return "Un lien symbolique du chemin est refusé ou forme une boucle : vérifie "
                   "l'emplacement.";
        case ENAMETOOLONG:
            return "Le nom du fichier ou du chemin est trop long : choisis un nom plus court.";
        case EMFILE:
        case ENFILE:
            return "Trop de fichiers sont ouverts : ferme d'autres programmes puis réessaie.";
        case EBUSY:
        case ETXTBSY:
            return "Le fichier est occupé par un autre programme : ferme-le puis réessaie.";
        case ENOMEM:
            return NO_MEMORY;
        default:
            return "Une opération sur un fichier a échoué : vérifie l'emplacement puis réessaie.";
    }
}

const char* sqlite_sentence(int code) {
    // An extended SQLite code keeps its primary code in the low byte: SQLITE_IOERR_READ is 266,
    // and 266 & 0xFF gives 10, SQLITE_IOERR. Without the mask, extended codes would fall to the
    // default. A code of -1 becomes 255 and does end there.
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return VAULT_BUSY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return VAULT_UNREADABLE;
        case SQLITE_CANTOPEN:
            return "Le fichier n'a pas pu être ouvert : vérifie qu'il existe et que tu as le droit "
                   "d'écrire dans son dossier.";
        case SQLITE_READONLY:
            return "Le coffre est en lecture seule : rends le fichier et son dossier modifiables.";
        case SQLITE_FULL:
            return DISK_FULL;
        case SQLITE_IOERR:
            return DISK_ERROR;
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ACCESS_DENIED;
        case SQLITE_NOMEM:
            return NO_MEMORY;
        default:
            return "Le coffre a refusé l'opération : réessaie, puis rouvre le coffre si l'erreur "
                   "persiste.";
    }
}

// SQLite codes that say the file could not be reached or written, not that it is bad.
bool is_access_code(int code) {
    // Masked as in sqlite_sentence, so extended codes count too. Busy, locked, corrupt and
    // not-a-database codes give false, which leaves the vault's own sentence in place in
    // vault_failure.
    switch (code & 0xFF) {
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_NOMEM:
            return true;
        default:
            return false;
    }
}

// Gives `error` itself seen as a system error, or null; the pointer is good for as long as `error`
// lives. std::filesystem::filesystem_error passes as well, since it derives from
// std::system_error.
const std::system_error* as_file_error(const std::exception& error) {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    if (system == nullptr) {
        return nullptr;
    }
    const std::error_category& category = system->code().category();
    // Numbers of other categories are not errno values. A stream failure, for instance, carries
    // std::io_errc::stream, which is 1, and errno_sentence would read that as EPERM and speak of
    // denied access.
    if (category != std::generic_category() && category != std::system_category()) {
        return nullptr;
    }
    return system;
}

// A failure of the file system, SQLite or memory: a sentence of ours, the library's text as
// the cause.
std::optional<FailureExplanation> library_failure(const std::exception& error) {
    if (const auto* database = dynamic_cast<const SQLite::Exception*>(&error)) {
        return FailureExplanation{sqlite_sentence(database->getErrorCode()), error.what()};
    }
    if (const auto* file = as_file_error(error)) {
        return FailureExplanation{errno_sentence(file->code().value()), error.what()};
    }
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return FailureExplanation{NO_MEMORY, ""};
    }
    return std::nullopt;
}

// Whatever this accepts, library_failure can explain, and nested_access_failure relies on that.
// File errors count whatever their number; SQLite errors are sorted by code.
bool is_access_failure(const std::exception& error) {
    if (const auto* database = dynamic_cast<const SQLite::Exception*>(&error)) {
        return is_access_code(database->getErrorCode());
    }
    return as_file_error(error) != nullptr || dynamic_cast<const std::bad_alloc*>(&error);
}

// The cause nested in `error` that says the file could not be reached, if there is one.
std::optional<FailureExplanation> nested_access_failure(const std::exception& error) {
    // Looks one level down, not at the causes of the cause. rethrow_if_nested does nothing when
    // `error` carries no nested exception, and control then reaches the empty result. The
    // explanation owns its strings, so it outlives `cause`.
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        if (is_access_failure(cause)) {
            return library_failure(cause);
        }
    } catch (...) {
    }
    return std::nullopt;
}

// The vault's own errors, whose texts are French sentences already.
std::optional<FailureExplanation> vault_failure(const std::exception& error) {
    if (const auto* missing = dynamic_cast<const EntryNotFoundError*>(&error)) {
        return FailureExplanation{"La fiche numéro " + std::to_string(missing->entry_id()) +
                                      " n'existe plus : un autre programme l'a peut-être "
                                      "supprimée.",
                                  ""};
    }
    if (dynamic_cast<const VaultExistsError*>(&error) != nullptr) {
        // The error's text is used here as the place of the vault, inside a sentence, not as a
        // sentence of its own.
        return FailureExplanation{std::string("Un coffre existe déjà à ") + error.what() + ".", ""};
    }
    if (dynamic_cast<const VaultCorruptedError*>(&error) != nullptr) {
        // The opening calls every failure to read the file unreadable; one that only could
        // not reach it (rights, disk) leaves the file sound, and saying so tells what to do.
        if (std::string_view(error.what()) == VAULT_UNREADABLE) {
            if (auto access = nested_access_failure(error)) {
                return access;
            }
        }
        return FailureExplanation{error.what(), ""};
    }
    if (dynamic_cast<const WrongPasswordError*>(&error) != nullptr ||
        dynamic_cast<const VaultChangedError*>(&error) != nullptr ||
        dynamic_cast<const VaultBusyError*>(&error) != nullptr ||
        dynamic_cast<const VaultReplacedError*>(&error) != nullptr ||
        dynamic_cast<const VaultPathError*>(&error) != nullptr) {
        return FailureExplanation{error.what(), ""};
    }
    return std::nullopt;
}

// The outermost error that can be explained wins. A std::runtime_error around an SQLITE_BUSY error
// yields VAULT_BUSY, and the wrapper's text is dropped; a WrongPasswordError around the same cause
// keeps its own text.
std::optional<FailureExplanation> first_explained(const std::exception& error) {
    if (auto own = vault_failure(error)) {
        return own;
    }
    if (auto library = library_failure(error)) {
        return library;
    }
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        // Recursing inside the handler keeps `cause` alive while it is examined. The walk ends at
        // an error with nothing nested, or at a cause that is not a std::exception.
        return first_explained(cause);
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

// When no level is explained, the text comes from the outermost error, not from the deepest cause.
FailureExplanation describe_failure(const std::exception& error) {
    if (auto explained = first_explained(error)) {
        return *explained;
    }
    // None of the above: one of the program's own errors, whose text is written for the user.
    return FailureExplanation{error.what(), ""};
}

std::string explain_failure(const std::exception& error) {
    FailureExplanation explained = describe_failure(error);
    // An equal cause is dropped so that the same line is not shown twice.
    if (explained.cause.empty() || explained.cause == explained.sentence) {
        return std::move(explained.sentence);
    }
    return explained.sentence + "\n" + explained.cause;
}

std::string failure_message(std::string_view command_sentence, const std::exception& error,
                            std::string_view separator) {
    std::string message(command_sentence);
    // Nothing is added around `separator`: with "\n" the explanation starts on the next line, with
    // an empty one it follows directly.
    message += separator;
    message += explain_failure(error);
    return message;
}

namespace {

// The paths named by the first file system error in `error` or its causes.
std::vector<std::string> failure_paths(const std::exception& error) {
    // Tested before as_file_error, which would accept this type too: here the paths are held apart
    // from the text and need no parsing. An operation on one path leaves path2 empty, hence the
    // check below.
    if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        std::vector<std::string> paths;
        for (const auto* path : {&file->path1(), &file->path2()}) {
            if (!path->empty()) {
                paths.push_back(path->string());
            }
        }
        return paths;
    }
    // The program's own system errors name the path they failed on, before the system's text.
    if (const auto* system = as_file_error(error)) {
        const std::string text = system->what();
        // With the text "/a/b: Permission denied" and the message "Permission denied", the suffix
        // is ": Permission denied" and "/a/b" remains. A text made of the suffix alone, or without
        // it, gives no path.
        const std::string suffix = ": " + system->code().message();
        if (text.size() > suffix.size() && text.ends_with(suffix)) {
            return {text.substr(0, text.size() - suffix.size())};
        }
        // The search stops at the first file error even when it names no path; deeper causes are
        // not tried.
        return {};
    }
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        return failure_paths(cause);
    } catch (...) {
    }
    return {};
}

}  // namespace

std::string explain_failure_in_french(const std::exception& error) {
    std::string text = describe_failure(error).sentence;
    // This walk is separate from describe_failure's, so the sentence can come from an outer vault
    // error and the paths from a file error nested in it. SQLite errors add no path.
    const std::vector<std::string> paths = failure_paths(error);
    // Each path alone on its line: it reads, and copies, whole.
    for (const std::string& path : paths) {
        text += "\n" + path;
    }
    return text;
}

bool is_damaged_entry_failure(const std::exception& error) {
    // The type test matters as much as the prefix: the sentence for EntryNotFoundError opens with
    // the same words but concerns a missing entry. The prefix must match the text given to
    // VaultCorruptedError where it is thrown; rewording one alone makes this return false.
    if (dynamic_cast<const VaultCorruptedError*>(&error) != nullptr &&
        std::string_view(error.what()).starts_with("La fiche numéro ")) {
        return true;
    }
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        // A VaultCorruptedError with another text does not end the search; its causes are examined
        // too.
        return is_damaged_entry_failure(cause);
    } catch (...) {
    }
    return false;
}

}  // namespace quivane
