/*
 * Adds, changes and deletes entries, and generates passwords. run_add and run_edit fill an Entry
 * from the options, pass it through the dialog's rules, settle its password and write it in a
 * single call, so a refusal comes before the write. run_rm finds the entry and has its deletion
 * confirmed first. run_generate opens no vault, but shares the length rules of parse_length with
 * the --generate option of the other two.
 */
#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <ostream>

#include "cli/commands.hpp"
#include "cli/entry_lookup.hpp"
#include "cli/output.hpp"
#include "documents/password.hpp"
#include "vault/entry_rules.hpp"

namespace quivane::cli {
namespace {

// Beyond this a length is a typing mistake, not a password.
constexpr int LONGEST_GENERATED = 4096;

// Shared by add and edit. A new field option also needs its line in set_given_fields, which looks
// values up by name; otherwise it would be parsed and then ignored.
const std::vector<OptionSpec> FIELD_OPTIONS = {
    {"service", 's', OptionSpec::Value::required, "NOM", "le nom du service"},
    {"login", 0, OptionSpec::Value::required, "IDENTIFIANT", "l'identifiant"},
    {"url", 0, OptionSpec::Value::required, "ADRESSE", "le site Web"},
    {"expiration", 0, OptionSpec::Value::required, "TEXTE", "l'expiration"},
    {"note", 0, OptionSpec::Value::required, "TEXTE", "la note"},
    {"generate", 'g', OptionSpec::Value::optional, "LONGUEUR",
     "un mot de passe généré (18 caractères par défaut)"},
};

// Only a whole decimal number passes. from_chars stops at the first foreign character, so "18x"
// leaves end short of the text and is refused; a number too large for an int comes back as an
// error.
int parse_length(const std::string& text) {
    int length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw UsageError("Longueur invalide : " + text);
    }
    // This bound holds for both callers, even when run_generate leaves out some kinds of
    // characters. A negative number parses and is stopped here.
    if (length < 4) {
        throw UsageError(PASSWORD_TOO_SHORT);
    }
    if (length > LONGEST_GENERATED) {
        throw UsageError("Longueur trop grande : " + text + " (au plus " +
                         std::to_string(LONGEST_GENERATED) + ").");
    }
    return length;
}

// The option without a length is stored as an empty text and means the default; a given length
// such as 24 goes through parse_length.
std::string generated(const Arguments& arguments) {
    const std::string length = arguments.value("generate").value_or("");
    return generate_password(length.empty() ? DEFAULT_PASSWORD_LENGTH : parse_length(length));
}

// The entry dialog's rules, as the window applies them.
void apply_dialog_rules(Entry& entry) {
    // Null means that the entry is accepted; otherwise the result is the text to show.
    if (const char* refusal = apply_entry_rules(entry)) {
        throw CommandFailure(refusal);
    }
}

// Pointers to members let one loop serve all the fields. An absent option leaves its field alone,
// while one present with an empty text empties it.
void set_given_fields(Entry& entry, const Arguments& arguments) {
    const std::pair<const char*, std::string Entry::*> fields[] = {
        {"service", &Entry::service},       {"login", &Entry::login}, {"url", &Entry::url},
        {"expiration", &Entry::expiration}, {"note", &Entry::note},
    };
    for (const auto& [name, field] : fields) {
        if (const auto value = arguments.value(name)) {
            entry.*field = *value;
        }
    }
}

// Asks only for what the options did not give: with --login alone, the service, site, expiration
// and note are prompted for.
void ask_missing_fields(Context& context, const Arguments& arguments, Entry& entry) {
    const std::tuple<const char*, const char*, std::string Entry::*> fields[] = {
        {"service", "Service", &Entry::service}, {"login", "Identifiant", &Entry::login},
        {"url", "Site Web", &Entry::url},        {"expiration", "Expiration", &Entry::expiration},
        {"note", "Note", &Entry::note},
    };
    for (const auto& [name, prompt, field] : fields) {
        if (!arguments.has(name)) {
            entry.*field = context.terminal.line(prompt);
        }
    }
}

int run_add(Context& context, const Arguments& arguments) {
    // Without a terminal there is nobody to answer the field prompts. The test comes before
    // open_vault, so the command fails before it asks for the master password.
    if (!arguments.has("service") && !context.terminal.interactive()) {
        throw UsageError(
            "Indique le service avec --service quand l'entrée standard n'est pas "
            "un terminal.");
    }
    const auto vault = open_vault(context, arguments);
    Entry entry;
    set_given_fields(entry, arguments);
    // Giving --service switches the prompts off: other fields without an option then stay empty.
    if (!arguments.has("service")) {
        ask_missing_fields(context, arguments, entry);
    }
    // Checked before the password prompt, so a refused entry costs no further typing.
    apply_dialog_rules(entry);
    if (arguments.has("generate")) {
        entry.password = generated(arguments);
    } else {
        entry.password = context.terminal.secret("Mot de passe de la fiche").str();
    }
    const std::int64_t id = failing_as(ENTRY_NOT_SAVED, [&] { return vault->add_entry(entry); });
    context.out << "Fiche ajoutée (numéro " << id << ").\n";
    return EXIT_OK;
}

int run_edit(Context& context, const Arguments& arguments) {
    // The vault operand and the ID are kept apart from the options, so "edit 12" alone ends here,
    // before the vault is opened.
    if (arguments.options.empty()) {
        throw UsageError("Indique au moins un champ à modifier.");
    }
    // Both options would set the password, so the pair is refused instead of letting one win
    // silently.
    if (arguments.has("password") && arguments.has("generate")) {
        throw UsageError("Choisis entre --password et --generate.");
    }
    const auto vault = open_vault(context, arguments);
    // The stored entry is the starting point, which is how fields without an option survive the
    // update.
    Entry entry = find_entry_by_id(*vault, arguments.positionals.at(0));
    set_given_fields(entry, arguments);
    apply_dialog_rules(entry);
    // With neither option, the password read from the vault stays in the entry and is saved again.
    if (arguments.has("generate")) {
        entry.password = generated(arguments);
    } else if (arguments.has("password")) {
        entry.password = context.terminal.secret("Nouveau mot de passe de la fiche").str();
    }
    failing_as(ENTRY_NOT_SAVED, [&] { vault->update_entry(entry); });
    context.out << "Fiche modifiée.\n";
    return EXIT_OK;
}

// Without a terminal this throws instead of returning false, so a script learns about --yes and
// does not just see a cancelled deletion.
bool confirmed(Context& context, const Entry& entry) {
    if (!context.terminal.interactive()) {
        throw CommandFailure(
            "Suppression non confirmée : ajoute --yes quand l'entrée standard "
            "n'est pas un terminal.");
    }
    // The window's question, with what tells apart two entries of the same service.
    std::string which = "numéro " + std::to_string(entry.id.value_or(0));
    if (!entry.login.empty()) {
        which += ", identifiant " + single_line(entry.login);
    }
    std::string answer =
        context.terminal.line("Supprimer définitivement la fiche « " + single_line(entry.service) +
                              " » (" + which + ") ? (o/N)");
    // The parameter is an unsigned char because tolower is undefined for negative values, which
    // the bytes of accented letters can be in a plain char.
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    answer = trimmed_text(answer);
    // Anything else counts as no, an empty answer included, as the capital N in the prompt
    // announces. "OUI" is accepted, having been lowered above.
    return answer == "o" || answer == "oui" || answer == "y" || answer == "yes";
}

int run_rm(Context& context, const Arguments& arguments) {
    const auto vault = open_vault(context, arguments);
    const Entry entry = find_entry_by_id(*vault, arguments.positionals.at(0));
    // With --yes the question is skipped altogether, so the terminal test inside confirmed does
    // not apply.
    if (!arguments.has("yes") && !confirmed(context, entry)) {
        throw CommandFailure("Suppression annulée.");
    }
    failing_as(ENTRY_NOT_DELETED, [&] { vault->delete_entry(*entry.id); });
    context.out << "Fiche supprimée. Une sauvegarde de l'état précédent a été conservée.\n";
    return EXIT_OK;
}

// Beyond this a count is a typing mistake.
constexpr int MOST_GENERATED = 10000;

// Follows the same whole-text rule as parse_length. An empty text fails to parse, 0 falls below
// the range, 10000 passes and 10001 does not.
int parse_count(const std::string& text) {
    int count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size() || count < 1 ||
        count > MOST_GENERATED) {
        throw UsageError("Nombre de mots de passe invalide : " + text + " (de 1 à " +
                         std::to_string(MOST_GENERATED) + ").");
    }
    return count;
}

int run_generate(Context& context, const Arguments& arguments) {
    if (!arguments.positionals.empty() && arguments.has("length")) {
        throw UsageError("Donne la longueur une seule fois : LONGUEUR ou --length.");
    }
    // The check above ensures that at most one of the two sources is present. With neither, this
    // is empty and the default length applies.
    const auto length_text =
        arguments.positionals.empty() ? arguments.value("length") : arguments.positionals.front();
    const int length = length_text ? parse_length(*length_text) : DEFAULT_PASSWORD_LENGTH;
    // The options name what to leave out and the structure what to include, hence the negations:
    // --no-symbols alone gives true, true, true, false.
    const PasswordClasses classes{!arguments.has("no-lower"), !arguments.has("no-upper"),
                                  !arguments.has("no-digits"), !arguments.has("no-symbols")};
    // Parsed before the loop, so a bad count is refused before any password is printed.
    const int count = parse_count(arguments.value("count").value_or("1"));
    for (int i = 0; i < count; ++i) {
        std::string password;
        try {
            password = generate_password(length, classes);
        } catch (const std::invalid_argument& error) {
            // The refusal stems from what the user asked for, so it ends as a usage error and not
            // as a general failure.
            throw UsageError(error.what());
        }
        context.out << password << "\n";
        // Wipes this copy before its memory is released; unlike a plain memset, sodium_memzero is
        // not optimised away.
        sodium_memzero(password.data(), password.size());
    }
    return EXIT_OK;
}

// Works on a copy, as --password belongs to edit alone: add asks for the password by itself unless
// one is generated.
std::vector<OptionSpec> edit_options() {
    std::vector<OptionSpec> options = FIELD_OPTIONS;
    options.push_back({"password", 'p', OptionSpec::Value::none, "",
                       "demande le nouveau mot de passe, sans écho"});
    return options;
}

}  // namespace

Command add_command() {
    return {{"add",
             "ajoute une fiche",
             "Ajoute une fiche. Les champs viennent des options ; sans --service, ils sont "
             "demandés\nun à un sur le terminal. Le mot de passe de la fiche est demandé sans "
             "écho, sauf\navec --generate.",
             {},
             FIELD_OPTIONS},
            run_add};
}

Command edit_command() {
    return {{"edit",
             "modifie les champs donnés d'une fiche",
             "Modifie les champs donnés en options de la fiche numéro ID ; les autres restent\n"
             "tels quels. Une sauvegarde de l'état précédent est conservée.",
             {{"ID", "le numéro de la fiche (voir « ls --long » ou « show »)"}},
             edit_options()},
            run_edit};
}

Command rm_command() {
    return {{"rm",
             "supprime une fiche",
             "Supprime la fiche numéro ID après confirmation, sauf avec --yes. Une sauvegarde\n"
             "de l'état précédent est conservée.",
             {{"ID", "le numéro de la fiche"}},
             {{"yes", 'y', OptionSpec::Value::none, "", "supprime sans demander de confirmation"}}},
            run_rm};
}

// The final false turns takes_vault off: no vault is opened here, so the one optional operand is
// the length.
Command generate_command() {
    return {{"generate",
             "génère un mot de passe",
             "Affiche un mot de passe du générateur de la fenêtre : au moins une minuscule, une\n"
             "majuscule, un chiffre et un caractère spécial, sans l, I, O, 0 ni 1. Chaque sorte\n"
             "de caractères peut être écartée (--no-lower, --no-upper, --no-digits,\n"
             "--no-symbols).",
             {{"LONGUEUR", "le nombre de caractères (18 par défaut, au moins 4)", false}},
             {{"length", 0, OptionSpec::Value::required, "LONGUEUR",
               "le nombre de caractères, comme LONGUEUR"},
              {"no-lower", 0, OptionSpec::Value::none, "", "sans minuscules"},
              {"no-upper", 0, OptionSpec::Value::none, "", "sans majuscules"},
              {"no-digits", 0, OptionSpec::Value::none, "", "sans chiffres"},
              {"no-symbols", 0, OptionSpec::Value::none, "", "sans caractères spéciaux"},
              {"count", 'n', OptionSpec::Value::required, "NOMBRE",
               "génère NOMBRE mots de passe, un par ligne"}},
             false},
            run_generate};
}

}  // namespace quivane::cli
