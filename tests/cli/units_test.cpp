// The pieces of the tool that need no process: the argument parser, the reading of column
// names and the date reading of the health report.

#include <gtest/gtest.h>

#include "cli/arguments.hpp"
#include "cli/column_names.hpp"
#include "cli/csv_records.hpp"
#include "cli/health.hpp"

namespace quivane::cli {
namespace {

using namespace std::chrono;

const CommandSpec SPEC{"demo",
                       "",
                       "",
                       {{"TEXTE", ""}},
                       {{"long", 'l', OptionSpec::Value::none, "", ""},
                        {"format", 'f', OptionSpec::Value::required, "FORMAT", ""},
                        {"generate", 'g', OptionSpec::Value::optional, "LONGUEUR", ""}}};

Arguments parse(std::vector<std::string> args) {
    return parse_arguments(SPEC, args);
}

TEST(ArgumentsTest, OptionsTakeTheirValuesInEveryCommonSpelling) {
    EXPECT_EQ(parse({"x", "--format=csv"}).value("format"), "csv");
    EXPECT_EQ(parse({"--format", "csv", "x"}).value("format"), "csv");
    EXPECT_EQ(parse({"-f", "json", "x"}).value("format"), "json");
    EXPECT_EQ(parse({"x", "--generate"}).value("generate"), "");
    EXPECT_EQ(parse({"x", "--generate=30"}).value("generate"), "30");
    EXPECT_EQ(parse({"x", "-g", "30"}).value("generate"), "30");
    const Arguments vault_after = parse({"x", "--generate", "coffre.quivane"});
    EXPECT_EQ(vault_after.value("generate"), "");
    EXPECT_EQ(vault_after.vault, "coffre.quivane");
    const Arguments dashes = parse({"--", "--long", "-f"});
    EXPECT_EQ(dashes.positionals, std::vector<std::string>{"--long"});
    EXPECT_EQ(dashes.vault, "-f");
    EXPECT_TRUE(parse({"-l", "x"}).has("long"));
}

TEST(ArgumentsTest, MistakesAreUsageErrors) {
    const std::vector<std::vector<std::string>> wrong = {
        {},                       // missing TEXTE
        {"x", "y", "z"},          // one too many
        {"x", "--long=oui"},      // a flag with a value
        {"x", "--format"},        // a value missing
        {"x", "--inconnue"},      // unknown
        {"x", "-q"},              // unknown short
        {"x", "--password=abc"},  // never a password
    };
    for (const auto& args : wrong) {
        EXPECT_THROW(parse(args), UsageError) << (args.empty() ? "" : args.back());
    }
}

TEST(ColumnNamesTest, PasswordColumnsInTheirCommonSpellings) {
    const struct {
        const char* name;
        bool password;
    } cases[] = {
        {"password", true},   {"Mot de passe", true},   {"MOT_DE-PASSE", true},
        {"motdepasse", true}, {"Passwort", true},       {"Contraseña", true},
        {"contrasena", true}, {"pass", true},           {"PWD", true},
        {"passwd", true},     {"login_password", true}, {"Kennwort", true},
        {"senha", true},      {"Wachtwoord", true},     {" Pass ", true},
        {"loginPwd", true},   {"Hasło", true},          {"mdp", true},
        {"Password 2", true}, {"Lösenord", true},       {"Пароль", true},
        {"Passport", false},  {"compass", false},       {"hasLogin", false},
        {"Username", false},  {"Identifiant", false},   {"Site", false},
        {"Notes", false},     {"otpSecret", false},     {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reads_as_password(c.name), c.password) << c.name;
    }
    EXPECT_EQ(folded_column_name("Mot de passe"), "motdepasse");
    EXPECT_EQ(folded_column_name("Contraseña_Web"), "contrasenaweb");
}

TEST(ColumnNamesTest, ASuggestedMapNamesEveryPasswordColumn) {
    const struct {
        std::vector<std::string> header;
        const char* map;
    } cases[] = {
        {{"Service", "Identifiant", "Mot de passe", "Site"},
         "'service=Service,login=Identifiant,password=Mot de passe,url=Site'"},
        {{"Nombre", "Usuario", "Contraseña", "Notas"},
         "service=Nombre,login=Usuario,password=Contraseña,note=Notas"},
        {{"Kennwort", "Dienst", "Altes Passwort"},
         "'service=Dienst,password=Kennwort,ignore=Altes Passwort'"},
        {{"Banque", "Code"}, "service=Banque"},
        {{"Adresse", "Qui", "L'ancien"}, "url=Adresse"},
        {{"Compte d'Anne", "pwd"}, "'service=Compte d'\\''Anne,password=pwd'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(suggested_map(c.header), c.map) << c.header.front();
    }
}

TEST(CsvRecordsTest, TheSeparatorIsTheHeaderLinesOwn) {
    const struct {
        const char* text;
        char separator;
    } cases[] = {
        {"a,b,c\n", ','},
        {"Service;Identifiant;Mot de passe\nx,y;z\n", ';'},
        {"name\turl\tusername\n", '\t'},
        {"\"a;b;c\",d\n", ','},
        {"\"a\"\"b\";c,d;e\n", ';'},
        {"seule\n", ','},
        {"", ','},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_separator(c.text), c.separator) << c.text;
    }
}

TEST(HealthTest, ExpirationDatesInTheirCommonForms) {
    const struct {
        const char* text;
        std::optional<year_month_day> deadline;
    } cases[] = {
        {"2025-12-31", 2025y / December / 31d},
        {"expire le 2025-02-28 au soir", 2025y / February / 28d},
        {"31/12/2025", 2025y / December / 31d},
        {"5/3/2024", 2024y / March / 5d},
        {"12/2025", 2025y / December / 31d},
        {"carte 02/2024", 2024y / February / 29d},
        {"2025-02-30", std::nullopt},
        {"32/01/2025", std::nullopt},
        {"13/2025", std::nullopt},
        {"dans 3 mois", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expiration_deadline(c.text), c.deadline) << c.text;
    }
}

}  // namespace
}  // namespace quivane::cli
