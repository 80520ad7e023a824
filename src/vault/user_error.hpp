#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quivane {

// The sentences of the entry commands, shared by the window and quivane-cli so that the same
// failure reads the same in both.
inline constexpr const char* ENTRY_NOT_SAVED = "La fiche n'a pas pu être enregistrée.";
inline constexpr const char* ENTRY_NOT_DELETED = "La fiche n'a pas pu être supprimée.";

// What a user reads about a failure: a French sentence that says what happened and what to do,
// and the text of the system or library that failed, which is empty when the sentence is all
// there is to say (the vault's own errors, the program's own French texts).
struct FailureExplanation {
    std::string sentence;
    std::string cause;
};

// Walks `error` and its nested causes (std::throw_with_nested) and explains the first one that
// tells the user something: one of the vault's own errors keeps its text; a file system error
// (std::filesystem::filesystem_error, std::system_error) is explained by its error number, an
// SQLite error by its code. Any other error is the program's own and its text is the sentence.
FailureExplanation describe_failure(const std::exception& error);

// The sentence, then the cause on the next line when there is one.
std::string explain_failure(const std::exception& error);

// As explain_failure, in French alone, for the window: the sentence, then each path that a file
// system error names, on a line of its own; the system's or the library's own text, which is
// English, is left out.
std::string explain_failure_in_french(const std::exception& error);

// Whether `error` or one of its causes says that an entry of the vault cannot be read: the
// failure that the repair of the vault's entries mends.
bool is_damaged_entry_failure(const std::exception& error);

// A command's own sentence ("La fiche n'a pas pu être enregistrée."), `separator`, then the
// explanation of `error`: the window's error boxes put a blank line there, quivane-cli a line
// break, and both read the same lines.
std::string failure_message(std::string_view command_sentence, const std::exception& error,
                            std::string_view separator);

}  // namespace quivane
