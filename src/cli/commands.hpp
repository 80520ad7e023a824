#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "cli/arguments.hpp"
#include "cli/terminal.hpp"
#include "vault/user_error.hpp"
#include "vault/vault.hpp"

namespace quivane::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// A refused or failed operation; exit status 1. The text is what the user reads.
class CommandFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    // A fixed sentence, then the cause explained on the next lines: the lines of the window's
    // error box for the same failure.
    CommandFailure(const std::string& sentence, const std::exception& cause)
        : std::runtime_error(failure_message(sentence, cause, "\n")),
          damaged_entry_(is_damaged_entry_failure(cause)) {}
    // The same, when the damaged entry of the cause, if it is one, lies in `damaged_file` and
    // not in the command's vault.
    CommandFailure(const std::string& sentence, const std::exception& cause,
                   std::filesystem::path damaged_file)
        : CommandFailure(sentence, cause) {
        damaged_file_ = std::move(damaged_file);
    }

    // Whether the cause was an entry that cannot be read: the repair command mends it.
    bool damaged_entry() const { return damaged_entry_; }
    const std::filesystem::path& damaged_file() const { return damaged_file_; }

  private:
    bool damaged_entry_ = false;
    std::filesystem::path damaged_file_;  // empty for the command's vault
};

// Runs `work`; a failure becomes a CommandFailure under `sentence`, as the window shows it.
template <typename Work>
decltype(auto) failing_as(const std::string& sentence, Work&& work) {
    try {
        return work();
    } catch (const CommandFailure&) {
        throw;
    } catch (const std::exception& error) {
        throw CommandFailure(sentence, error);
    }
}

struct Context {
    std::ostream& out;
    std::ostream& err;
    Terminal& terminal;
    bool progress = false;  // the error stream is a terminal
    // The width of the terminal that shows the output; 0 when the output is not a terminal.
    std::size_t out_columns = 0;
};

using Handler = int (*)(Context&, const Arguments&);

struct Command {
    CommandSpec spec;
    Handler run;
};

// Runs `quivane-cli ARGS...` and gives its exit status; every message is written to `context`.
int run_cli(std::span<const std::string> args, Context& context);

std::span<const Command> all_commands();

// The vault file named on the command line, or the window's own.
std::filesystem::path vault_path(const Arguments& arguments);

// The line that points a user whose vault has damaged entries to the repair command; of
// `file` instead of the command's vault when one is given.
std::string repair_hint(const Arguments& arguments, const std::filesystem::path& file = {});

// Asks for the master password and opens the vault; CommandFailure when it does not open.
// `password`, when given, keeps the master password for a command that needs it again.
std::unique_ptr<Vault> open_vault(Context& context, const Arguments& arguments,
                                  Secret* password = nullptr);

// A master password asked under `prompt`; CommandFailure when it is not valid UTF-8.
Secret ask_master_password(Context& context, const std::string& prompt);

// A new master password, asked twice, with the master password dialog's rules.
Secret new_master_password(Context& context, const std::string& prompt);

// The commands, one group per source file.
Command create_command();
Command passwd_command();
Command copy_command();
Command pdf_command();
Command ls_command();
Command search_command();
Command show_command();
Command add_command();
Command edit_command();
Command rm_command();
Command generate_command();
Command export_command();
Command import_command();
Command merge_command();
Command history_command();
Command check_command();
Command health_command();
Command repair_command();
Command clip_command();
Command totp_command();
Command info_command();

}  // namespace quivane::cli
