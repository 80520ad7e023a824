/*
 * Reports on the passwords that deserve attention, as text tables or as a single JSON object. The
 * vault's entries are listed once, health_report sorts them into reused, weak, empty and expired,
 * and with --hibp each non-empty password is also looked up in a list file. The records passed to
 * the printers hold pointers to entries, so the vector in run_health must stay alive and unchanged
 * until the output is done. Both outputs name entries by id and service, and neither writes a
 * password.
 */
#include <cmath>
#include <ctime>
#include <ostream>

#include "cli/commands.hpp"
#include "cli/health.hpp"
#include "cli/output.hpp"
#include "cli/pwned_list.hpp"

namespace quivane::cli {
namespace {

// Today's date in the user's own time zone rather than UTC, so a date counts as past by the user's
// calendar. localtime_r fills a local buffer instead of the static one localtime shares.
std::chrono::year_month_day local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0: 31 December 2025 arrives as 125, 11, 31 and
    // becomes 2025, 12, 31.
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

// An entry without an id shows as 0.
std::string id_of(const Entry* entry) {
    return std::to_string(entry->id.value_or(0));
}

// The count is passed apart from the rows because they can differ: two reused groups of 2 and 3
// entries print 2 above five rows.
void print_section(std::ostream& out, const std::string& title, std::size_t count,
                   const std::vector<std::vector<std::string>>& rows) {
    out << title << " : " << count << "\n";
    print_table(out, rows);
}

// One vector of rows serves the four sections in turn. It is cleared after each is printed, or the
// rows of one section would appear again under the next.
void print_report(std::ostream& out, const HealthReport& report) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t group = 0; group < report.reused.size(); ++group) {
        for (const Entry* entry : report.reused[group]) {
            rows.push_back({"  groupe " + std::to_string(group + 1), id_of(entry), entry->service,
                            entry->login});
        }
    }
    print_section(out, "Mots de passe réutilisés (groupes)", report.reused.size(), rows);
    rows.clear();
    for (const WeakPassword& weak : report.weak) {
        // Rounded to whole bits for reading: 41.46 shows as 41 bits, where the JSON output keeps
        // one decimal.
        rows.push_back({"  " + id_of(weak.entry), weak.entry->service,
                        std::to_string(static_cast<int>(std::lround(weak.bits))) + " bits"});
    }
    print_section(out, "Mots de passe faibles", report.weak.size(), rows);
    rows.clear();
    for (const Entry* entry : report.empty) {
        rows.push_back({"  " + id_of(entry), entry->service});
    }
    print_section(out, "Mots de passe vides", report.empty.size(), rows);
    rows.clear();
    for (const Entry* entry : report.expired) {
        rows.push_back({"  " + id_of(entry), entry->service, entry->expiration});
    }
    print_section(out, "Expirations passées", report.expired.size(), rows);
}

// The entry is borrowed from the vector given to breached_entries, not owned.
struct Breached {
    const Entry* entry;
    std::uint64_t count;
};

// Every password found in the list, in the vault's order. An empty password is no breach.
std::vector<Breached> breached_entries(const std::vector<Entry>& entries,
                                       const std::filesystem::path& list_file, Context& context) {
    PwnedList list(list_file);
    std::vector<Breached> breached;
    Progress progress(context.err, context.progress, "Have I Been Pwned", entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (!entry.password.empty()) {
            if (const auto count = list.count(entry.password)) {
                breached.push_back({&entry, *count});
            }
        }
        // Advanced for skipped empty passwords too, so the progress ends at entries.size().
        progress.update(i + 1);
    }
    return breached;
}

void print_breached(std::ostream& out, const std::vector<Breached>& breached) {
    std::vector<std::vector<std::string>> rows;
    for (const Breached& item : breached) {
        rows.push_back({"  " + id_of(item.entry), item.entry->service,
                        "vu " + std::to_string(item.count) + " fois"});
    }
    print_section(out, "Mots de passe divulgués (Have I Been Pwned)", breached.size(), rows);
}

// The members common to the JSON items; callers add their own, such as bits or count, to the
// returned object.
Json brief(const Entry* entry) {
    return Json{{"id", entry->id.value_or(0)}, {"service", entry->service}};
}

Json report_json(const HealthReport& report) {
    Json json;
    // Each array is set before its loop, so a category with nothing to report is still present, as
    // an empty list.
    json["reused"] = Json::array();
    for (const auto& group : report.reused) {
        Json members = Json::array();
        for (const Entry* entry : group) {
            members.push_back(brief(entry));
        }
        // Groups stay nested, one inner array per shared password, so a reader can tell which
        // entries go together.
        json["reused"].push_back(members);
    }
    json["weak"] = Json::array();
    for (const WeakPassword& weak : report.weak) {
        Json item = brief(weak.entry);
        // Keeps one decimal: 41.46 becomes 414.6, rounds to 415 and is written as 41.5.
        item["bits"] = std::round(weak.bits * 10) / 10;
        json["weak"].push_back(item);
    }
    json["empty"] = Json::array();
    for (const Entry* entry : report.empty) {
        json["empty"].push_back(brief(entry));
    }
    json["expired"] = Json::array();
    for (const Entry* entry : report.expired) {
        Json item = brief(entry);
        item["expiration"] = entry->expiration;
        json["expired"].push_back(item);
    }
    return json;
}

int run_health(Context& context, const Arguments& arguments) {
    const auto vault = open_vault(context, arguments);
    // Held to the end of the command, since the breached list points into it.
    const std::vector<Entry> entries = vault->list_entries();
    const HealthReport report = health_report(entries, local_today());
    // Left unset without --hibp. A lookup that finds nothing gives an empty vector instead, which
    // still prints its section with a count of 0, so the user can tell "not checked" from "none
    // found".
    std::optional<std::vector<Breached>> breached;
    if (const auto list = arguments.value("hibp")) {
        breached = failing_as("La liste Have I Been Pwned n'a pas pu être lue.",
                              [&] { return breached_entries(entries, *list, context); });
    }
    if (arguments.has("json")) {
        Json json = report_json(report);
        if (breached) {
            json["breached"] = Json::array();
            for (const Breached& item : *breached) {
                Json member = brief(item.entry);
                member["count"] = item.count;
                json["breached"].push_back(member);
            }
        }
        print_json(context.out, json);
    } else {
        print_report(context.out, report);
        if (breached) {
            print_breached(context.out, *breached);
        }
    }
    return EXIT_OK;
}

}  // namespace

// Describes the command and ties it to run_health. The 50-bit limit and the accepted date forms
// are only prose here, so a change to the checks behind health_report has to be carried into this
// text. The option names must match the strings run_health looks up.
Command health_command() {
    return {{"health",
             "signale les mots de passe à revoir",
             "Signale les mots de passe qui méritent attention : réutilisés entre services "
             "(par\ngroupe), faibles (estimation zxcvbn sous 50 bits), vides, et les expirations "
             "qui\nnomment une date passée (2025-12-31, 31/12/2025 ou 12/2025). Les mots de passe "
             "ne\nsont jamais affichés. Avec --hibp, les mots de passe divulgués dans une fuite, "
             "avec\nle nombre de fois où ils y figurent.",
             {},
             {{"json", 0, OptionSpec::Value::none, "", "sortie JSON"},
              {"hibp", 0, OptionSpec::Value::required, "FICHIER",
               "cherche chaque mot de passe dans une liste SHA-1 de Have I Been Pwned"}}},
            run_health};
}

}  // namespace quivane::cli
