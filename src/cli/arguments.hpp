#pragma once

#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quivane::cli {

// The command line was not understood; exit status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    enum class Value { none, required, optional };
    std::string name;  // long name, without the dashes
    char short_name = 0;
    Value value = Value::none;
    std::string value_name;  // shown in the help, e.g. FICHIER
    std::string help;
};

struct PositionalSpec {
    std::string name;
    std::string help;
    bool required = true;
};

// What one command accepts, and the texts of its help.
struct CommandSpec {
    std::string name;
    std::string summary;  // one line, in the program's help
    std::string description;
    std::vector<PositionalSpec> positionals;
    std::vector<OptionSpec> options;
    bool takes_vault = true;  // an optional last positional naming the vault file
};

struct Arguments {
    std::vector<std::string> positionals;
    std::optional<std::string> vault;
    std::map<std::string, std::string> options;  // flags map to an empty text

    bool has(const std::string& name) const { return options.contains(name); }
    std::optional<std::string> value(const std::string& name) const;
};

// Throws UsageError with a French message for any option or operand the command does not take.
Arguments parse_arguments(const CommandSpec& spec, std::span<const std::string> args);

std::string command_help(const CommandSpec& spec);
std::string program_help(std::span<const CommandSpec> commands);

}  // namespace quivane::cli
