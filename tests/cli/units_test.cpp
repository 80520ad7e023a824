// The pieces of the tool that need no process: the argument parser, the reading of column
// names and the date reading of the health report.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/arguments.hpp"
#include "cli/commands.hpp"
#include "cli/health.hpp"
#include "cli/private_output.hpp"
#include "cli/terminal.hpp"
#include "cli/totp.hpp"
#include "files/private_files.hpp"
#include "files/sync.hpp"
#include "import/column_names.hpp"
#include "import/csv_records.hpp"
#include "import/export_format.hpp"

namespace quivane::cli {
namespace {

using namespace quivane::import;

using namespace std::chrono;

// Calls the tool's building blocks directly, without running a command: argument parsing, column
// names, CSV records, the progress bar, expiration dates, one-time codes, the JSON export and
// private files. Most tests walk a table of inputs with their expected results and print the input
// on a failure, so a new case is one more row. The argument tests share the command described
// here, with one required text and one option of each kind: flag, required value and optional
// value. The last test sets the real command table against the manual page.
const CommandSpec SPEC{"demo",
                       "",
                       "",
                       {{"TEXTE", ""}},
                       {{"long", 'l', OptionSpec::Value::none, "", ""},
                        {"format", 'f', OptionSpec::Value::required, "FORMAT", ""},
                        {"generate", 'g', OptionSpec::Value::optional, "LONGUEUR", ""}}};

// The demo command names one positional, TEXTE; one more is accepted after it and becomes the
// vault's path. A third is an error.
Arguments parse(std::vector<std::string> args) {
    return parse_arguments(SPEC, args);
}

TEST(ArgumentsTest, OptionsTakeTheirValuesInEveryCommonSpelling) {
    EXPECT_EQ(parse({"x", "--format=csv"}).value("format"), "csv");
    EXPECT_EQ(parse({"--format", "csv", "x"}).value("format"), "csv");
    EXPECT_EQ(parse({"-f", "json", "x"}).value("format"), "json");
    // An optional value left out reads as an empty string.
    EXPECT_EQ(parse({"x", "--generate"}).value("generate"), "");
    EXPECT_EQ(parse({"x", "--generate=30"}).value("generate"), "30");
    EXPECT_EQ(parse({"x", "-g", "30"}).value("generate"), "30");
    // The word after --generate is not taken as its value here, though "-g 30" takes the 30:
    // "coffre.quivane" stays a positional and names the vault.
    const Arguments vault_after = parse({"x", "--generate", "coffre.quivane"});
    EXPECT_EQ(vault_after.value("generate"), "");
    EXPECT_EQ(vault_after.vault, "coffre.quivane");
    // After a bare "--" nothing is an option any more: "--long" fills TEXTE and "-f" becomes the
    // vault.
    const Arguments dashes = parse({"--", "--long", "-f"});
    EXPECT_EQ(dashes.positionals, std::vector<std::string>{"--long"});
    EXPECT_EQ(dashes.vault, "-f");
    // A short spelling is found under the option's long name.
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
        // The empty argument list has no last element to print, hence the test before back().
        EXPECT_THROW(parse(args), UsageError) << (args.empty() ? "" : args.back());
    }
}

// Names match whatever their case, accents, spaces, hyphens or underscores, but a password word
// must not be found just anywhere: "Passport" begins with "pass" and "compass" ends with it.
// "hasLogin" is there because, in lower case, it begins with the same letters as the folded
// "Hasło".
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
    // Folding drops case, accents, spaces and underscores, leaving one run of plain letters.
    EXPECT_EQ(folded_column_name("Mot de passe"), "motdepasse");
    EXPECT_EQ(folded_column_name("Contraseña_Web"), "contrasenaweb");
}

// The result is meant to be pasted into a shell. A space or an apostrophe puts the whole map in
// single quotes, and an apostrophe inside is written as '\'' to close, escape and reopen them.
// "Contraseña" alone needs no quotes. With two password columns the first in the header is taken,
// "Kennwort", and "Altes Passwort" goes to ignore so that it is still named. Columns that are not
// recognised, such as "Code" or "Qui", are left out.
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

TEST(CsvRecordsTest, EachRecordIsKnownByALineOfItsOwn) {
    const struct {
        const char* text;
        std::vector<std::size_t> lines;
    } cases[] = {
        {"a,b\nc,d\n", {1, 2}},
        {"a\n\n\"x\ny\"\nz\n", {1, 3, 5}},
        {"a\r\nb\r\n\r\nc", {1, 2, 4}},
        // After a lone carriage return, a record begins inside a line.
        {"a\nb\rc\n", {1, 2, 2}},
        {"a\n\"b\rc\"\rd\ne\n", {1, 2, 2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> lines;
        // Only the line number is kept; the record itself is used just during the call.
        read_csv_records(c.text, "f.csv", ',',
                         [&](CsvRecord& record) { lines.push_back(record.line); });
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

// Separators are counted outside quotes: in "a;b;c",d the two semicolons belong to a field, so the
// single comma wins. A doubled quote does not end its field, so "a""b";c,d;e counts two semicolons
// against one comma. With nothing to count, the comma is the default.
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
        // Only the header line counts, however many commas the rows after it hold.
        {"a;b\nx,y,z,w,v\n", ';'},
        {"", ','},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_separator(c.text), c.separator) << c.text;
    }
}

// Five steps of ten fill half of the bar. An empty expected text stands for a bar that must never
// appear, either because drawing is off or because an hour's delay cannot have passed.
TEST(ProgressTest, DrawnOnlyWhenEnabledAndOnceTheDelayIsPast) {
    const struct {
        bool enabled;
        milliseconds delay;
        const char* shown;
    } cases[] = {
        {true, milliseconds(0), "Lot [###############               ] 50 % (5/10)"},
        {true, hours(1), ""},
        {false, milliseconds(0), ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        {
            // The inner block ends the bar's life before the last check, since it is its
            // destruction that erases the line.
            Progress progress(out, c.enabled, "Lot", 10, c.delay);
            progress.update(5);
            // A drawn bar starts with a carriage return so that it overwrites the line; an undrawn
            // one must not write even that.
            EXPECT_EQ(out.str(), c.shown[0] ? std::string("\r") + c.shown : "");
        }
        // Finished, a drawn bar is erased, the cursor back at the start of its line; one never
        // drawn leaves nothing.
        const std::string erased = "\r" + std::string(std::strlen(c.shown), ' ') + "\r";
        // Erasing takes as many spaces as the bar has characters. The text is plain ASCII, so
        // strlen gives that number.
        EXPECT_EQ(out.str(), c.shown[0] ? std::string("\r") + c.shown + erased : "") << out.str();
    }
}

// Work that learns its size as it goes: nothing is drawn before the size is known, nor for work
// of no size, and the bar then measures against the size last told.
TEST(ProgressTest, SizeToldWithEachStep) {
    std::ostringstream out;
    {
        // A size of zero stands for one not yet known. No percentage can be worked out from it, so
        // neither update(3) nor update(0, 0) may draw.
        Progress progress(out, true, "Lot", 0);
        progress.update(3);
        progress.update(0, 0);
        EXPECT_EQ(out.str(), "");
        // The second argument replaces the size: 5 of 10 gives 50 %, and the earlier steps leave
        // no trace.
        progress.update(5, 10);
        EXPECT_EQ(out.str(), "\rLot [###############               ] 50 % (5/10)");
    }
    const std::string bar = "Lot [###############               ] 50 % (5/10)";
    EXPECT_EQ(out.str(), "\r" + bar + "\r" + std::string(bar.size(), ' ') + "\r");
}

// Numbers with slashes are read day first: 5/3/2024 is the fifth of March. A month without a day
// lasts until its end, so 02/2024 gives the 29th in a leap year. An impossible date gives nothing:
// it is not rolled over to the next month, and "32/01/2025" must not be taken for the "01/2025"
// inside it.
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
    // A deadline is past only once its day is over: one dated today still holds.
    const std::vector<Entry> entries = {
        {.service = "hier", .expiration = "2025-06-14"},
        {.service = "aujourd'hui", .expiration = "2025-06-15"},
        {.service = "demain", .expiration = "16/06/2025"},
    };
    // The day is passed in, so the result does not depend on when the test runs.
    const HealthReport report = health_report(entries, 2025y / June / 15d);
    ASSERT_EQ(report.expired.size(), 1U);
    EXPECT_EQ(report.expired.front()->service, "hier");
}

// RFC 6238, appendix B: the same times under each hash, eight digits, 30 s periods.
TEST(TotpTest, TheRfc6238TestVectors) {
    // Base32 carries five bits a character: these 32 characters make 20 bytes, the 52 of the next
    // secret 32 bytes and the 103 of the last 64 bytes. Each is as long as its hash's output, and
    // none has padding.
    const std::string sha1 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const std::string sha256 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA";
    const std::string sha512 =
        "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGN"
        "BVGY3TQOJQGEZDGNA";
    const struct {
        std::int64_t time;
        const char* codes[3];  // SHA-1, SHA-256, SHA-512
    } cases[] = {
        {59, {"94287082", "46119246", "90693936"}},
        {1111111109, {"07081804", "68084774", "25091201"}},
        {1111111111, {"14050471", "67062674", "99943326"}},
        {1234567890, {"89005924", "91819424", "93441116"}},
        {2000000000, {"69279037", "90698825", "38618901"}},
        {20000000000, {"65353130", "77737706", "47863826"}},
    };
    // The order must be that of the codes in each row, as one index serves both. The lower-case
    // "sha512" checks that the algorithm's case does not matter.
    const std::pair<const char*, const std::string*> algorithms[] = {
        {"SHA1", &sha1}, {"SHA256", &sha256}, {"sha512", &sha512}};
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < 3; ++i) {
            const TotpParameters totp =
                parse_totp(std::string("otpauth://totp/RFC?secret=") + *algorithms[i].second +
                           "&digits=8&algorithm=" + algorithms[i].first);
            EXPECT_EQ(totp_code(totp, c.time), c.codes[i]) << algorithms[i].first << " " << c.time;
        }
    }
    // The defaults: SHA-1, six digits (the last six of the eight), 30 s.
    const TotpParameters bare = parse_totp("gezd gnbv gy3t qojq gezd gnbv gy3t qojq");
    // A bare secret may be in lower case and split by spaces. 287082 is the end of 94287082, the
    // first SHA-1 code above.
    EXPECT_EQ(totp_code(bare, 59), "287082");
    // Second 59 is the last of the period from 30 to 59, so one second is left. At 60 a new period
    // begins with its full 30: the answer is not zero at the boundary.
    EXPECT_EQ(totp_seconds_left(bare, 59), 1);
    EXPECT_EQ(totp_seconds_left(bare, 60), 30);
}

TEST(TotpTest, NotesAndMistakes) {
    // The label must be the whole word: "TOTPX" does not count.
    EXPECT_FALSE(totp_in_note("aucun code\nTOTPX : rien"));
    // The label's case and the spaces around the value are ignored. Eight base32 characters of
    // five bits give the five bytes expected.
    EXPECT_EQ(totp_in_note("Dossier : Banque\n  totp :  GEZDGNBV  ")->secret.size(), 5u);
    // An address is found in the middle of a sentence and ends at the space, so "ici" does not
    // spoil the period.
    EXPECT_EQ(totp_in_note("voir otpauth://totp/x?secret=GEZDGNBV&period=60 ici")->period, 60);
    // In turn: a counter-based code, a 1 that base32 does not have, too few digits, a period of no
    // length, a hash that is not accepted, and no secret at all.
    const char* wrong[] = {
        "otpauth://hotp/x?secret=GEZDGNBV",
        "otpauth://totp/x?secret=GEZ1",
        "otpauth://totp/x?secret=GEZDGNBV&digits=5",
        "otpauth://totp/x?secret=GEZDGNBV&period=0",
        "otpauth://totp/x?secret=GEZDGNBV&algorithm=MD5",
        "otpauth://totp/x",
    };
    for (const char* text : wrong) {
        EXPECT_THROW(parse_totp(text), std::invalid_argument) << text;
    }
}

// Only a power cut would show a missing flush: the exported file reaches the disk before its
// rename, and the folder's entry after it.
// The export is written in pieces; read back, it is the list a whole-list dump lays out, and
// a large one comes in more than one piece, none of them large.
TEST(ExportWriterTest, PiecesMakeTheWholeListsLayout) {
    // Zero checks the empty list, one and three the commas between entries, and 20000 a list too
    // large for one piece.
    for (const std::size_t count : {0, 1, 3, 20000}) {
        std::vector<Entry> entries;
        // The ordered type keeps keys as they were inserted; the plain one sorts them by name, and
        // the text would differ.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < count; ++i) {
            // Accents, quotes and line breaks are there to exercise the escaping.
            entries.push_back({.service = "Sérvice \"" + std::to_string(i) + "\"",
                               .login = "l" + std::to_string(i),
                               .password = "p,\n" + std::to_string(i),
                               .url = "",
                               .expiration = "2030-01-01",
                               .note = "a\nb"});
            const Entry& e = entries.back();
            list.push_back({{"service", e.service},
                            {"login", e.login},
                            {"password", e.password},
                            {"url", e.url},
                            {"expiration", e.expiration},
                            {"note", e.note}});
        }
        std::vector<std::string> pieces;
        // The piece is only a view, so its text is copied before the call returns.
        ExportWriter writer(ExportFormat::json,
                            [&](std::string_view piece) { pieces.emplace_back(piece); });
        for (const Entry& entry : entries) {
            writer.add(entry);
        }
        // The end of the list is written here, so the pieces are joined only after it.
        writer.finish();
        std::string joined;
        for (const std::string& piece : pieces) {
            // The limit is 2 MiB, 2097152 bytes.
            EXPECT_LT(piece.size(), std::size_t{2} << 20);
            joined += piece;
        }
        // The dump indents by two spaces and leaves "é" as it is instead of turning it into an
        // escape.
        EXPECT_EQ(joined, list.dump(2, ' ', false) + "\n") << count;
        EXPECT_EQ(joined, entries_json(entries));
        // The three small lists must arrive whole in one piece; only the large one may be split.
        EXPECT_EQ(pieces.size() > 1, count == 20000) << pieces.size();
    }
}

TEST(PrivateOutputTest, TheFileIsFlushedAndThenItsFolder) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "quivane-cli-private-output";
    // A run that was interrupted may have left the folder behind, and the file's folders must be
    // missing at the start.
    std::filesystem::remove_all(folder);
    const std::filesystem::path file = folder / "dossier" / "export.csv";
    const cli::NewFolders folders(file);
    // It has to exist before the write, whose flushes it is asked about.
    const SyncRecorder flushes;
    write_private_file(file, "service,identifiant\n");
    EXPECT_TRUE(flushes.flushed(file));
    // On POSIX systems, flushing a file does not secure its name: the folder's entry needs its own
    // flush.
    EXPECT_TRUE(flushes.flushed(file.parent_path()));
    std::filesystem::remove_all(folder);
}

// The manual page is written by hand; this keeps it from drifting from the command table that
// the help is made from: every command has an item, and its item names each of its options.
TEST(ManualPageTest, EveryCommandAndEachOfItsOptionsIsDocumented) {
    std::ifstream file(QUIVANE_MAN_PAGE);
    ASSERT_TRUE(file) << QUIVANE_MAN_PAGE;
    // A pointer to a map's value stays valid while other items are added, which lets the loop keep
    // one in "current".
    std::map<std::string, std::string> items;  // command name -> its item's text
    std::string line;
    std::string* current = nullptr;
    bool heading_next = false;
    while (std::getline(file, line)) {
        // In a man page .TP opens an item and the next line is its heading. Every .TP ends the
        // item before it, so a command's options must be described inside its own item, without a
        // .TP for each.
        if (line == ".TP") {
            heading_next = true;
            current = nullptr;
            continue;
        }
        // A new section ends the item too; otherwise its text would count as the last command's.
        if (line.starts_with(".SH")) {
            current = nullptr;
        }
        if (heading_next) {
            heading_next = false;
            // A heading is a macro and then the name: ".B create" gives "create".
            std::istringstream words(line);
            std::string macro;
            std::string name;
            words >> macro >> name;
            current = &items[name];
        }
        // The heading line is kept as well, so options written there are found.
        if (current != nullptr) {
            *current += line + "\n";
        }
    }
    for (const Command& command : all_commands()) {
        const auto item = items.find(command.spec.name);
        // Fatal, because the loop below reads through the iterator.
        ASSERT_NE(item, items.end()) << "no item for " << command.spec.name;
        for (const OptionSpec& option : command.spec.options) {
            // Man pages write a hyphen as "\-", so the option "dry-run" is looked for as
            // "\-\-dry\-run".
            std::string escaped = "\\-\\-";
            for (const char c : option.name) {
                escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            }
            EXPECT_NE(item->second.find(escaped), std::string::npos)
                << command.spec.name << " --" << option.name;
        }
    }
}

}  // namespace
}  // namespace quivane::cli
