// What a user reads about a failure: a French sentence first, whatever the failure's own text,
// and the system's or library's text after it.

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <new>

#include "../without_mode_overrides.hpp"
#include "vault/errors.hpp"
#include "vault/file_util.hpp"
#include "vault/user_error.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// Throws `outer` with the exception that `inner` throws nested in it.
template <typename Outer>
void nested(const std::function<void()>& inner, Outer outer) {
    // throw_with_nested stores the exception being handled, so it has to be called inside the
    // catch block. What it throws derives from Outer, so handlers for Outer and its bases still
    // catch it. If inner throws nothing, neither does this function, and explained() reports that.
    try {
        inner();
    } catch (...) {
        std::throw_with_nested(outer);
    }
}

// Runs a failing action and returns what describe_failure makes of its exception. Catching by
// reference keeps the real type, and with it the nested exception. Something not derived from
// std::exception passes through to the test framework.
FailureExplanation explained(const std::function<void()>& fail) {
    try {
        fail();
    } catch (const std::exception& error) {
        return describe_failure(error);
    }
    // Reached only when the action returned normally. The failure is recorded without stopping,
    // and the empty result then fails the caller's comparisons too.
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// Makes an action to be run later, so the number is captured by value. The generic category reads
// it as an errno value, and the path becomes part of the exception's text, where the cases look
// for it.
std::function<void()> errno_failure(int number) {
    return [number] {
        throw fs::filesystem_error("cannot create directory", fs::path("/x/Sauvegardes"),
                                   std::error_code(number, std::generic_category()));
    };
}

// Only the pointer is captured, so the text must outlive the returned action; the callers pass
// string literals.
std::function<void()> sqlite_failure(const char* text, int code) {
    return [text, code] { throw SQLite::Exception(text, code); };
}

TEST(UserErrorTest, EachKindOfFailureStartsWithItsFrenchSentence) {
    // The failure is held as an action and not as an exception object, because nested exceptions
    // only come about by throwing.
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string sentence;
        std::string cause;  // a part of the cause; empty when there must be none
    };
    // The table goes from system errors to database errors, then to the vault's own errors and
    // nested ones. Two database cases use extended codes, whose low byte is the primary code:
    // SQLITE_READONLY_DIRECTORY is 1544, and 1544 & 255 is 8, SQLITE_READONLY. They must get the
    // sentence of that primary code. SQLITE_BUSY and SQLITE_LOCKED share one sentence, as do
    // SQLITE_CORRUPT and SQLITE_NOTADB.
    const Case cases[] = {
        {"missing", errno_failure(ENOENT),
         "Un fichier ou un dossier est introuvable : vérifie qu'il n'a pas été déplacé ou "
         "supprimé.",
         "No such file or directory"},
        {"denied", errno_failure(EACCES),
         "L'accès est refusé : vérifie tes droits sur le fichier et sur son dossier.",
         "Permission denied"},
        {"not permitted", errno_failure(EPERM),
         "L'accès est refusé : vérifie tes droits sur le fichier et sur son dossier.",
         "not permitted"},
        {"read-only disk", errno_failure(EROFS),
         "Le disque est en lecture seule : choisis un emplacement modifiable.", "Read-only"},
        {"not a folder", errno_failure(ENOTDIR),
         "Une partie du chemin n'est pas un dossier : vérifie l'emplacement.", "Not a directory"},
        {"disk full", errno_failure(ENOSPC),
         "Le disque est plein : libère de la place puis réessaie.", "No space left"},
        {"quota", errno_failure(EDQUOT), "Le disque est plein : libère de la place puis réessaie.",
         "quota"},
        {"disk error", errno_failure(EIO),
         "Le disque a signalé une erreur de lecture ou d'écriture : vérifie-le puis réessaie.",
         "Input/output error"},
        {"taken name", errno_failure(EEXIST),
         "Un fichier de ce nom existe déjà : choisis un autre nom.", "File exists"},
        {"link loop", errno_failure(ELOOP),
         "Un lien symbolique du chemin est refusé ou forme une boucle : vérifie l'emplacement.",
         "symbolic links"},
        {"long name", errno_failure(ENAMETOOLONG),
         "Le nom du fichier ou du chemin est trop long : choisis un nom plus court.",
         "File name too long"},
        {"other errno", errno_failure(EXDEV),
         "Une opération sur un fichier a échoué : vérifie l'emplacement puis réessaie.",
         "/x/Sauvegardes"},
        {"system error",
         [] { throw std::system_error(EACCES, std::system_category(), "/x/copie.quivane"); },
         "L'accès est refusé : vérifie tes droits sur le fichier et sur son dossier.",
         "/x/copie.quivane: Permission denied"},
        {"cannot open", sqlite_failure("unable to open database file", SQLITE_CANTOPEN),
         "Le fichier n'a pas pu être ouvert : vérifie qu'il existe et que tu as le droit "
         "d'écrire dans son dossier.",
         "unable to open database file"},
        {"read-only vault",
         sqlite_failure("attempt to write a readonly database", SQLITE_READONLY_DIRECTORY),
         "Le coffre est en lecture seule : rends le fichier et son dossier modifiables.",
         "attempt to write a readonly database"},
        {"vault disk full", sqlite_failure("database or disk is full", SQLITE_FULL),
         "Le disque est plein : libère de la place puis réessaie.", "database or disk is full"},
        {"vault disk error", sqlite_failure("disk I/O error", SQLITE_IOERR_WRITE),
         "Le disque a signalé une erreur de lecture ou d'écriture : vérifie-le puis réessaie.",
         "disk I/O error"},
        {"busy", sqlite_failure("database is locked", SQLITE_BUSY), VAULT_BUSY,
         "database is locked"},
        {"locked", sqlite_failure("database table is locked", SQLITE_LOCKED), VAULT_BUSY, "locked"},
        {"corrupt", sqlite_failure("database disk image is malformed", SQLITE_CORRUPT),
         VAULT_UNREADABLE, "malformed"},
        {"not a database", sqlite_failure("file is not a database", SQLITE_NOTADB),
         VAULT_UNREADABLE, "file is not a database"},
        {"other sqlite", sqlite_failure("constraint failed", SQLITE_CONSTRAINT),
         "Le coffre a refusé l'opération : réessaie, puis rouvre le coffre si l'erreur persiste.",
         "constraint failed"},
        {"memory", [] { throw std::bad_alloc(); },
         "La mémoire a manqué : ferme d'autres programmes puis réessaie.", ""},
        // The vault's own errors are French already: their text alone.
        {"replaced", [] { throw VaultReplacedError(VAULT_REPLACED); }, VAULT_REPLACED, ""},
        {"changed", [] { throw VaultChangedError(VAULT_CHANGED); }, VAULT_CHANGED, ""},
        {"path", [] { throw VaultPathError(not_a_vault_file_message("/x/coffre.quivane")); },
         not_a_vault_file_message("/x/coffre.quivane"), ""},
        {"busy at opening",
         [] {
             // The same database error thrown alone gives its own text as the cause. Under the
             // vault's error it must not: the outer sentence stands alone.
             nested(sqlite_failure("database is locked", SQLITE_BUSY), VaultBusyError(VAULT_BUSY));
         },
         VAULT_BUSY, ""},
        {"wrong password",
         [] {
             // The inner text "tag" must not reach the user, so the expected cause is empty.
             nested([] { throw std::runtime_error("tag"); }, WrongPasswordError(WRONG_PASSWORD));
         },
         WRONG_PASSWORD, ""},
        {"damaged entry",
         [] {
             // The outer message names the entry, which the general sentence for a refused
             // operation would lose, so the nested error must not replace it.
             nested(sqlite_failure("constraint failed", SQLITE_CONSTRAINT),
                    VaultCorruptedError(damaged_entry_message(3)));
         },
         "La fiche numéro 3 est endommagée.", ""},
        {"unreadable file",
         [] {
             // Has the same outer error as the unreachable file below and differs in the nested
             // code alone: SQLITE_NOTADB keeps the vault's sentence, SQLITE_CANTOPEN replaces it.
             nested(sqlite_failure("file is not a database", SQLITE_NOTADB),
                    VaultCorruptedError(VAULT_UNREADABLE));
         },
         VAULT_UNREADABLE, ""},
        {"missing entry", [] { throw EntryNotFoundError(42); },
         "La fiche numéro 42 n'existe plus : un autre programme l'a peut-être supprimée.", ""},
        {"vault exists", [] { throw VaultExistsError("/x/coffre.quivane"); },
         "Un coffre existe déjà à /x/coffre.quivane.", ""},
        // An opening that could not reach the file says why, not that the file is bad.
        {"unreachable file",
         [] {
             nested(sqlite_failure("unable to open database file", SQLITE_CANTOPEN),
                    VaultCorruptedError(VAULT_UNREADABLE));
         },
         "Le fichier n'a pas pu être ouvert : vérifie qu'il existe et que tu as le droit "
         "d'écrire dans son dossier.",
         "unable to open database file"},
        // A cause nested under an error that says nothing to the user explains it.
        {"nested under a plain error",
         [] { nested(errno_failure(ENOSPC), std::runtime_error("")); },
         "Le disque est plein : libère de la place puis réessaie.", "No space left"},
        // The program's own texts are French: they stand alone.
        {"own text", [] { throw std::invalid_argument(EMPTY_MASTER_PASSWORD); },
         EMPTY_MASTER_PASSWORD, ""},
    };
    for (const Case& c : cases) {
        const FailureExplanation result = explained(c.fail);
        EXPECT_EQ(result.sentence, c.sentence) << c.name;
        // An empty cause needs its own check: searching for an empty string succeeds in every
        // text, so the other branch would accept an unwanted cause.
        if (c.cause.empty()) {
            EXPECT_EQ(result.cause, "") << c.name;
        } else {
            // A part is enough, because the full cause may also hold the path and the text of the
            // exception.
            EXPECT_NE(result.cause.find(c.cause), std::string::npos)
                << c.name << ": " << result.cause;
        }
    }
}

TEST(UserErrorTest, MessagesPutTheCommandFirstThenTheSentenceThenTheCause) {
    const SQLite::Exception readonly("attempt to write a readonly database", SQLITE_READONLY);
    // One line break always stands between the sentence and the cause, while the separator given
    // to failure_message stands only between the command and the sentence.
    EXPECT_EQ(explain_failure(readonly),
              "Le coffre est en lecture seule : rends le fichier et son dossier modifiables.\n"
              "attempt to write a readonly database");
    EXPECT_EQ(failure_message(ENTRY_NOT_SAVED, readonly, "\n\n"),
              "La fiche n'a pas pu être enregistrée.\n\n"
              "Le coffre est en lecture seule : rends le fichier et son dossier modifiables.\n"
              "attempt to write a readonly database");
    // This error has no cause, so the message must end with the sentence, without a line break
    // after it.
    const VaultReplacedError replaced(VAULT_REPLACED);
    EXPECT_EQ(failure_message(ENTRY_NOT_DELETED, replaced, "\n"),
              std::string("La fiche n'a pas pu être supprimée.\n") + VAULT_REPLACED);
}

using UserErrorVaultTest = VaultTest;

// A backup folder that cannot take a new file: the message names that folder, which the user
// can act on, and not the temporary name that was never created.
TEST_F(UserErrorVaultTest, BlockedBackupNamesTheBackupFolder) {
    // File modes do not hold back a process with root's rights: the backup would succeed and
    // nothing would be thrown. The guard stays in scope to the end of the test, and the test stops
    // here if the rights could not be lowered.
    const quivane::WithoutModeOverrides as_a_user;
    ASSERT_TRUE(as_a_user.lowered());
    auto vault = make_vault();
    vault->add_entry(sample("Alpha"));
    vault->add_entry(sample("Alpha 2"));  // the first change of an empty vault makes no backup
    const fs::path backups = dir / "Sauvegardes";
    // Shows that the second add made the folder. Without it the next steps would fail for another
    // reason than the one tested.
    ASSERT_TRUE(fs::is_directory(backups));
    // The owner can still list and enter the folder but not create a file in it, so the next
    // backup fails with a refused access.
    fs::permissions(backups, fs::perms::owner_read | fs::perms::owner_exec);
    const FailureExplanation result = explained([&] { vault->add_entry(sample("Beta")); });
    // explained() has caught the exception, so this line is reached after the failure too. The
    // write right comes back before the checks and before the test's folder is cleaned up.
    fs::permissions(backups, fs::perms::owner_all);
    EXPECT_EQ(result.sentence,
              "L'accès est refusé : vérifie tes droits sur le fichier et sur son dossier.");
    EXPECT_NE(result.cause.find(backups.string()), std::string::npos) << result.cause;
    // The cause must show neither the placeholder nor the suffix of the temporary file's name, as
    // both would point to a file the user cannot find.
    EXPECT_EQ(result.cause.find("XXXXXX"), std::string::npos) << result.cause;
    EXPECT_EQ(result.cause.find(".tmp"), std::string::npos) << result.cause;
}

// The same rule for a folder that does not exist, asked of create_unique_file directly, without a
// vault or changed rights.
TEST_F(UserErrorVaultTest, AFileThatCannotBeCreatedNamesItsFolder) {
    // Never created, so the call fails because the folder is missing and gets the sentence for
    // that.
    const fs::path folder = dir / "absent";
    const FailureExplanation result =
        explained([&] { create_unique_file(folder, ".sauvegarde-", ".tmp"); });
    EXPECT_EQ(result.sentence,
              "Un fichier ou un dossier est introuvable : vérifie qu'il n'a pas été déplacé ou "
              "supprimé.");
    EXPECT_NE(result.cause.find(folder.string()), std::string::npos) << result.cause;
    EXPECT_EQ(result.cause.find("XXXXXX"), std::string::npos) << result.cause;
}

// The window's boxes: the French sentence and the paths, never the system's English.
TEST(UserErrorTest, TheFrenchExplanationKeepsThePathsAndDropsTheSystemsText) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string expected;
    };
    // The path comes from two places: a file system error carries it as a path, while a system
    // error has it only at the start of its text, as in "/x/Sauvegardes: Not a directory". Both
    // must end with the path alone. The database error has no path, so its sentence stands by
    // itself.
    const Case cases[] = {
        {"file system error", errno_failure(EACCES),
         "L'accès est refusé : vérifie tes droits sur le fichier et sur son dossier.\n"
         "/x/Sauvegardes"},
        {"system error",
         [] { throw std::system_error(ENOTDIR, std::generic_category(), "/x/Sauvegardes"); },
         "Une partie du chemin n'est pas un dossier : vérifie l'emplacement.\n/x/Sauvegardes"},
        {"database", sqlite_failure("database is locked", SQLITE_BUSY), VAULT_BUSY},
        {"vault's own", [] { throw VaultReplacedError(VAULT_REPLACED); }, VAULT_REPLACED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exception is caught here and not through explained(), which would return the result
        // of describe_failure instead of the exception this function needs.
        try {
            c.fail();
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& error) {
            EXPECT_EQ(explain_failure_in_french(error), c.expected);
        }
    }
}

}  // namespace
}  // namespace quivane
