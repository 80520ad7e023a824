/*
 * Parses a command's arguments against its CommandSpec and builds help texts from the same specs.
 * Parser goes through the arguments once: options go straight into the result, while other words
 * are set aside, since their meaning depends on how many there are. After the pass they are shared
 * out between the positionals and the vault. Mistakes in the command line are thrown as UsageError
 * with a French message.
 */
#include "cli/arguments.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace quivane::cli {
namespace {

constexpr const char* VAULT_NAME = "COFFRE";
constexpr std::size_t HELP_COLUMN = 24;

// The pointer leads into the spec itself, so it is valid only as long as the spec is; null means
// that the command has no such option.
const OptionSpec* find_long(const CommandSpec& spec, const std::string& name) {
    const auto it = std::find_if(spec.options.begin(), spec.options.end(),
                                 [&](const OptionSpec& option) { return option.name == name; });
    return it == spec.options.end() ? nullptr : &*it;
}

const OptionSpec* find_short(const CommandSpec& spec, char name) {
    const auto it =
        std::find_if(spec.options.begin(), spec.options.end(),
                     [&](const OptionSpec& option) { return option.short_name == name; });
    return it == spec.options.end() ? nullptr : &*it;
}

// Someone trying to hand over a password on the command line gets told why it is refused.
bool looks_like_password_option(const std::string& name) {
    std::string lower = name;
    // std::tolower is undefined for negative values, which a plain char can hold for the bytes of
    // an accented letter; hence the unsigned char parameter.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("pass") != std::string::npos || lower.find("pw") != std::string::npos ||
           lower.find("secret") != std::string::npos;
}

// Reached only after the lookup in the spec has failed, so an option that a command declares is
// accepted even if its name contains "pass".
[[noreturn]] void unknown_option(const std::string& text, const std::string& name) {
    if (looks_like_password_option(name)) {
        throw UsageError("Option refusée : " + text +
                         ". Un mot de passe n'est jamais accepté en argument : il est demandé "
                         "sans écho, ou lu sur l'entrée standard quand elle n'est pas un "
                         "terminal.");
    }
    throw UsageError("Option inconnue : " + text);
}

class Parser {
  public:
    // Keeps a reference to the spec and a view of the arguments, not copies: both must outlive the
    // parser.
    Parser(const CommandSpec& spec, std::span<const std::string> args) : spec_(spec), args_(args) {}

    // Moves the result out at the end, so a parser serves for one run. There is no case for -h or
    // --help: unless the spec lists them, they are thrown as unknown options.
    Arguments run() {
        bool options_ended = false;
        for (index_ = 0; index_ < args_.size(); ++index_) {
            const std::string& arg = args_[index_];
            // A lone "-" and an empty argument count as plain words, not options. After "--"
            // everything does, so a name such as "-x" can still be given.
            if (options_ended || arg == "-" || arg.size() < 2 || arg[0] != '-') {
                loose_.push_back(arg);
            } else if (arg == "--") {
                options_ended = true;
            } else if (arg.starts_with("--")) {
                long_option(arg);
            } else {
                short_option(arg);
            }
        }
        // Has to wait for the end of the pass: an option may have taken the word after it as its
        // value.
        assign_positionals();
        return std::move(result_);
    }

  private:
    void long_option(const std::string& arg) {
        const auto equals = arg.find('=');
        // In "--length=20" the equals sign is at index 8, so 6 characters are taken from index 2:
        // "length". Without one, the rest of the argument is the name.
        const std::string name =
            arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionSpec* option = find_long(spec_, name);
        if (option == nullptr) {
            unknown_option(arg, name);
        }
        if (equals != std::string::npos) {
            if (option->value == OptionSpec::Value::none) {
                throw UsageError("L'option --" + name + " ne prend pas de valeur.");
            }
            // Splits at the first equals sign, so later ones belong to the value. An option given
            // twice keeps its last value.
            result_.options[name] = arg.substr(equals + 1);
        } else if (option->value == OptionSpec::Value::required) {
            result_.options[name] = next_value(*option);
        } else {
            // Also covers options that take no value: optional_value then returns an empty string,
            // and the entry in the map shows that the option was given.
            result_.options[name] = optional_value(*option);
        }
    }

    // An optional value is a number (a length) that may also follow as the next argument.
    std::string optional_value(const OptionSpec& option) {
        // "--length 20" takes 20, while "--length my.file" leaves the word for the positionals. To
        // pass a word made only of digits as a positional right after such an option, put "--"
        // between them.
        if (option.value == OptionSpec::Value::optional && index_ + 1 < args_.size()) {
            const std::string& next = args_[index_ + 1];
            if (!next.empty() && std::all_of(next.begin(), next.end(), [](unsigned char c) {
                    return std::isdigit(c) != 0;
                })) {
                // Moves past the number, or run would handle it again as a plain word.
                ++index_;
                return next;
            }
        }
        return "";
    }

    void short_option(const std::string& arg) {
        // Only a dash and a single letter can match: grouped letters ("-ab") or a value stuck to
        // the letter ("-n20") are reported as unknown.
        const OptionSpec* option = arg.size() == 2 ? find_short(spec_, arg[1]) : nullptr;
        if (option == nullptr) {
            unknown_option(arg, arg.substr(1));
        }
        result_.options[option->name] = option->value == OptionSpec::Value::required
                                            ? next_value(*option)
                                            : optional_value(*option);
    }

    std::string next_value(const OptionSpec& option) {
        if (index_ + 1 >= args_.size()) {
            throw UsageError("L'option --" + option.name + " demande une valeur (" +
                             option.value_name + ").");
        }
        // Takes the next argument whatever it looks like, even one that starts with a dash, and
        // moves the index so that run does not read it again.
        return args_[++index_];
    }

    // Words are dealt out in order: the spec's positionals, then the vault, then an error for one
    // too many. With one positional and a vault, "a b c" gives a to the positional, b to the
    // vault, and fails on c. An optional positional is served before the vault, so a single word
    // goes to it. One that is absent adds nothing, which leaves `positionals` shorter than the
    // spec's list.
    void assign_positionals() {
        std::size_t next = 0;
        for (const PositionalSpec& positional : spec_.positionals) {
            if (next < loose_.size()) {
                result_.positionals.push_back(loose_[next++]);
            } else if (positional.required) {
                throw UsageError("Argument manquant : " + positional.name);
            }
        }
        if (spec_.takes_vault && next < loose_.size()) {
            result_.vault = loose_[next++];
        }
        if (next < loose_.size()) {
            throw UsageError("Argument en trop : " + loose_[next]);
        }
    }

    const CommandSpec& spec_;
    std::span<const std::string> args_;
    std::size_t index_ = 0;
    std::vector<std::string> loose_;
    Arguments result_;
};

std::string option_label(const OptionSpec& option) {
    // The four spaces are as wide as "-x, ", so long names line up whether or not there is a short
    // one.
    std::string label = option.short_name ? std::string("-") + option.short_name + ", " : "    ";
    label += "--" + option.name;
    if (option.value == OptionSpec::Value::required) {
        label += " " + option.value_name;
    } else if (option.value == OptionSpec::Value::optional) {
        label += "[=" + option.value_name + "]";
    }
    return label;
}

// Counts code points, so that accented names line up.
std::size_t display_width(const std::string& text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é" takes two bytes but
    // counts once.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void help_line(std::ostringstream& out, const std::string& label, const std::string& help) {
    out << "  " << label;
    const std::size_t width = display_width(label) + 2;
    // `width` includes the two leading spaces. A label of 20 characters gives 22 and is padded to
    // column 24; one of 21 gives 23, and its help moves to the next line, so at least two spaces
    // always separate them.
    if (width + 1 >= HELP_COLUMN) {
        out << "\n" << std::string(HELP_COLUMN, ' ');
    } else {
        out << std::string(HELP_COLUMN - width, ' ');
    }
    out << help << "\n";
}

std::string usage_line(const CommandSpec& spec) {
    std::string usage = "quivane-cli " + spec.name;
    if (!spec.options.empty()) {
        usage += " [options]";
    }
    for (const PositionalSpec& positional : spec.positionals) {
        usage += positional.required ? " " + positional.name : " [" + positional.name + "]";
    }
    if (spec.takes_vault) {
        usage += std::string(" [") + VAULT_NAME + "]";
    }
    return usage;
}

}  // namespace

// No value means that the option was not given; an empty string means that it was given without a
// value. Callers must tell the two apart.
std::optional<std::string> Arguments::value(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) {
        return std::nullopt;
    }
    return it->second;
}

Arguments parse_arguments(const CommandSpec& spec, std::span<const std::string> args) {
    return Parser(spec, args).run();
}

std::string command_help(const CommandSpec& spec) {
    std::ostringstream out;
    out << "Utilisation : " << usage_line(spec) << "\n\n" << spec.description << "\n";
    if (!spec.positionals.empty() || spec.takes_vault) {
        out << "\nArguments :\n";
        for (const PositionalSpec& positional : spec.positionals) {
            help_line(out, positional.name, positional.help);
        }
        if (spec.takes_vault) {
            help_line(out, VAULT_NAME, "le fichier du coffre (par défaut, celui de la fenêtre)");
        }
    }
    out << "\nOptions :\n";
    for (const OptionSpec& option : spec.options) {
        help_line(out, option_label(option), option.help);
    }
    // Added here for each command, apart from the options in its spec; that is why the heading
    // above is printed even when the spec has none.
    help_line(out, "-h, --help", "affiche cette aide");
    return out.str();
}

std::string program_help(std::span<const CommandSpec> commands) {
    std::ostringstream out;
    out << "Utilisation : quivane-cli COMMANDE [options] [" << VAULT_NAME << "]\n\n"
        << "Le coffre de mots de passe Quivane, en ligne de commande. Sans " << VAULT_NAME
        << ", la commande\nagit sur le coffre de la fenêtre : coffre.quivane dans le dossier "
           "de données\n(QUIVANE_HOME, sinon ~/.local/share/Quivane).\n\nCommandes :\n";
    // Only the one-line summary appears here; the description and options of a command are left to
    // command_help.
    for (const CommandSpec& command : commands) {
        help_line(out, command.name, command.summary);
    }
    out << "\nOptions :\n";
    help_line(out, "-h, --help", "affiche cette aide ; « COMMANDE --help » aide sur une commande");
    help_line(out, "--version", "affiche la version");
    out << "\nLe mot de passe maître n'est jamais accepté en argument : il est demandé sans "
           "écho\nsur le terminal, ou lu ligne par ligne sur l'entrée standard quand elle n'est\n"
           "pas un terminal.\n\nStatut de sortie : 0 en cas de succès, 1 si l'opération est "
           "refusée ou échoue,\n2 si la ligne de commande est incorrecte.\n";
    return out.str();
}

}  // namespace quivane::cli
