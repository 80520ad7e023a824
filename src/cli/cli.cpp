/*
 * Turns the argument list into the run of one command and an exit status, and gives the commands
 * their shared way to open a vault. run_cli answers the program-wide help and version requests
 * itself, then looks the first word up in the table and hands the rest to run_command, which
 * parses it against the command's own spec and turns exceptions into messages and statuses. A
 * command that needs the vault calls open_vault, which checks the path, asks for the password and
 * opens the file.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <vector>

#include "app/app_constants.hpp"
#include "app/data_directory.hpp"
#include "cli/commands.hpp"
#include "import/column_names.hpp"
#include "vault/conflict_copies.hpp"
#include "vault/entry_rules.hpp"

namespace quivane::cli {

using import::shell_quoted;
namespace {

// The pointer stays valid until the program ends, as it points into a static table. An unknown
// name gives null, which run_cli reports as a usage error.
const Command* find_command(const std::string& name) {
    for (const Command& command : all_commands()) {
        if (command.spec.name == name) {
            return &command;
        }
    }
    return nullptr;
}

std::vector<CommandSpec> all_specs() {
    std::vector<CommandSpec> specs;
    for (const Command& command : all_commands()) {
        specs.push_back(command.spec);
    }
    return specs;
}

// Runs before parsing, so help is shown even when required operands are missing: "rm --help" needs
// no ID. After "--" a word is an operand, so the search stops there.
bool asks_for_help(std::span<const std::string> args) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            return false;
        }
        if (arg == "-h" || arg == "--help") {
            return true;
        }
    }
    return false;
}

int usage_error(Context& context, const std::string& message, const std::string& help_hint) {
    context.err << "quivane-cli : " << message << "\n"
                << "Voir « " << help_hint << " --help ».\n";
    return EXIT_USAGE;
}

int run_command(const Command& command, std::span<const std::string> args, Context& context) {
    if (asks_for_help(args)) {
        context.out << command_help(command.spec);
        return EXIT_OK;
    }
    // Declared before the try block so that the handlers can still name the vault operand in the
    // repair hint.
    Arguments arguments;
    try {
        arguments = parse_arguments(command.spec, args);
        // A command may throw UsageError too, for a bad length for instance; it then ends in the
        // same message and status as a parsing error.
        return command.run(context, arguments);
    } catch (const UsageError& error) {
        // UsageError is also a std::exception, so its handler has to stay ahead of the general one
        // to keep its own exit status.
        return usage_error(context, error.what(), "quivane-cli " + command.spec.name);
    } catch (const std::exception& error) {
        // A CommandFailure's text is the user's already.
        const auto* failure = dynamic_cast<const CommandFailure*>(&error);
        context.err << (failure != nullptr ? std::string(error.what()) : explain_failure(error))
                    << "\n";
        if (failure != nullptr && failure->damaged_entry()) {
            context.err << repair_hint(arguments, failure->damaged_file()) << "\n";
        } else if (is_damaged_entry_failure(error)) {
            context.err << repair_hint(arguments) << "\n";
        }
        return EXIT_FAILED;
    }
}

}  // namespace

// The table is built on the first call and kept, so the span and pointers into it remain valid. A
// new command can be reached only once its factory is listed here.
std::span<const Command> all_commands() {
    // clang-format off
    static const std::vector<Command> commands = {
        create_command(), ls_command(),     search_command(), show_command(),
        add_command(),    edit_command(),   rm_command(),     generate_command(),
        import_command(), merge_command(),  history_command(),  export_command(), pdf_command(),
        copy_command(),   passwd_command(), check_command(),  health_command(),
        repair_command(),
        clip_command(),
        totp_command(),
        info_command(),
    };
    // clang-format on
    return commands;
}

int run_cli(std::span<const std::string> args, Context& context) {
    // A call without arguments is an error, so the help goes to the error stream; help that was
    // asked for goes to the output with EXIT_OK.
    if (args.empty()) {
        context.err << program_help(all_specs());
        return EXIT_USAGE;
    }
    const std::string& first = args.front();
    if (first == "-h" || first == "--help" || first == "help") {
        context.out << program_help(all_specs());
        return EXIT_OK;
    }
    if (first == "--version") {
        context.out << "quivane-cli " << APP_VERSION << "\n";
        return EXIT_OK;
    }
    const Command* command = find_command(first);
    if (command == nullptr) {
        return usage_error(context, "Commande inconnue : " + first, "quivane-cli");
    }
    // The command's own name is dropped; with the single word "ls" the parser gets an empty span.
    return run_command(*command, args.subspan(1), context);
}

// A given file wins over the vault operand. With neither, the command is printed without a path,
// matching a run that used the default location.
std::string repair_hint(const Arguments& arguments, const std::filesystem::path& file) {
    std::string command = "quivane-cli repair";
    if (!file.empty()) {
        command += " " + shell_quoted(file.string());
    } else if (arguments.vault) {
        command += " " + shell_quoted(*arguments.vault);
    }
    return "Pour remettre en état les fiches endommagées : « " + command +
           " » (« --dry-run » montre d'abord ce qui serait fait).";
}

// An operand is taken as it stands, so a relative one depends on the working directory.
std::filesystem::path vault_path(const Arguments& arguments) {
    if (arguments.vault) {
        return std::filesystem::path(*arguments.vault);
    }
    return application_data_directory() / VAULT_FILENAME;
}

namespace {

// The state each change writes stays reachable from this device's own folder, out of any sync
// tool's reach, until the next change has found it in the vault or kept it beside.
void keep_written_states(Vault& vault) {
    try {
        vault.keep_written_states_in(application_state_directory() / WRITTEN_STATES_FOLDER);
    } catch (const std::exception&) {
        // No home folder: the vault is changed as before.
    }
}

}  // namespace

// Gives back an opened vault or throws. The path is checked before the prompt, so nobody types a
// password for a vault that is not there. A non-null kept_password receives the password, but only
// once the opening has succeeded.
std::unique_ptr<Vault> open_vault(Context& context, const Arguments& arguments,
                                  Secret* kept_password) {
    auto vault = std::make_unique<Vault>(vault_path(arguments));
    if (const auto problem = vault->path_problem()) {
        throw CommandFailure(*problem);
    }
    if (!vault->exists_after_gap()) {
        throw CommandFailure("Aucun coffre n'existe à " + vault->path().string() +
                             ". Crée-le avec « quivane-cli create ».");
    }
    Secret password = ask_master_password(context, "Mot de passe maître");
    try {
        vault->open(password.str());
    } catch (const std::exception& error) {
        // SQLite says only that it could not open the file, in English; whether the user may
        // read it, judged with the rights the process acts with, is what they can mend.
        if (::faccessat(AT_FDCWD, vault->path().c_str(), R_OK, AT_EACCESS) != 0 &&
            errno == EACCES) {
            throw CommandFailure(
                "Impossible d'ouvrir le coffre.\nTu n'as pas le droit de lire "
                "le fichier " +
                vault->path().string() + " : rends-le lisible par toi (chmod u+rw).");
        }
        throw CommandFailure("Impossible d'ouvrir le coffre.", error);
    }
    if (kept_password != nullptr) {
        *kept_password = std::move(password);
    }
    // The callback stays with the vault after this function returns, so it refers to the stream
    // itself and to no local variable; the stream must outlive the vault.
    vault->on_kept_copy([&err = context.err](const std::filesystem::path& copy) {
        err << kept_copy_message(copy.filename().string()) << '\n';
    });
    keep_written_states(*vault);
    return vault;
}

// Used both to open a vault and to choose a new password, so the same encoding rule covers both. A
// terminal set to Latin-1 sends "é" as the single byte E9, which is refused here.
Secret ask_master_password(Context& context, const std::string& prompt) {
    Secret password = context.terminal.secret(prompt);
    if (!is_valid_utf8(password.str())) {
        throw CommandFailure(
            "Le mot de passe maître lu n'est pas un texte UTF-8 valide : vérifie l'encodage du "
            "terminal ou du fichier d'entrée.");
    }
    return password;
}

// Both texts are read before the pair is judged; a null refusal means the new password is
// accepted.
Secret new_master_password(Context& context, const std::string& prompt) {
    Secret password = ask_master_password(context, prompt);
    const Secret confirmation = ask_master_password(context, "Le confirmer");
    // The master password dialog's rule, stricter than the first-run screen's on purpose.
    if (const char* refusal = new_master_password_refusal(password.str(), confirmation.str(),
                                                          NewMasterPassword::change)) {
        throw CommandFailure(refusal);
    }
    return password;
}

}  // namespace quivane::cli
