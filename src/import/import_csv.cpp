#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>

#include "import/column_names.hpp"
#include "import/csv_formats.hpp"
#include "import/csv_records.hpp"
#include "import/import_formats.hpp"

namespace quivane::import {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Headers compared without case or surrounding spaces.
std::string header_key(const std::string& name) {
    const auto first = name.find_first_not_of(' ');
    const auto last = name.find_last_not_of(' ');
    return first == std::string::npos ? "" : lower(name.substr(first, last - first + 1));
}

std::vector<std::string> header_keys(const std::vector<std::string>& header) {
    std::vector<std::string> keys;
    keys.reserve(header.size());
    for (const std::string& name : header) {
        keys.push_back(header_key(name));
    }
    return keys;
}

bool matches(const CsvFormat& format, const std::vector<std::string>& keys) {
    return std::all_of(format.signature.begin(), format.signature.end(), [&](const char* name) {
        return std::find(keys.begin(), keys.end(), name) != keys.end();
    });
}

std::string column_list(const std::vector<std::string>& header) {
    std::string list;
    for (const std::string& name : header) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

// What happens to one column's values.
struct Placement {
    Target target = Target::note;
    std::string label;                 // for a labelled line of the note; "" for the note itself
    std::vector<std::string> nothing;  // values that mean "nothing"
    int rank = 0;
    bool known = false;  // named by the format or the map
};

// The plan for one file: for every column of its header, where its values go.
struct Plan {
    std::string label;
    std::vector<Placement> columns;
};

// The first column that would put passwords into the note among those that the format or the
// map does not name, or all of them for a map.
std::optional<std::size_t> password_into_note(const Plan& plan,
                                              const std::vector<std::string>& header,
                                              bool known_too) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        const Placement& column = plan.columns[i];
        if (column.target == Target::note && (known_too || !column.known) &&
            reads_as_password(header[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// A column that neither the format nor the map names goes into the note under its header,
// unless it holds a secret other than a password (a PIN, a card's code): an entry of its own.
// A column of passwords is for the user to name.
Target unnamed_target(const std::string& name) {
    return reads_as_secret(name) && !reads_as_password(name) ? Target::secret : Target::note;
}

Plan plan_for(const CsvFormat& format, const std::vector<std::string>& header,
              const std::string& file) {
    Plan plan{format.label, {}};
    for (const std::string& key : header_keys(header)) {
        const auto column = std::find_if(format.columns.begin(), format.columns.end(),
                                         [&](const Column& c) { return key == c.header; });
        if (column == format.columns.end()) {
            const std::string& name = header[plan.columns.size()];
            plan.columns.push_back({unnamed_target(name), name, {}, 0, false});
        } else {
            plan.columns.push_back(
                {column->target, column->label,
                 std::vector<std::string>(column->nothing.begin(), column->nothing.end()),
                 column->rank, true});
        }
    }
    // A column that the format does not name is the user's own; one holding passwords cannot
    // go into the note as the others do.
    if (const auto leak = password_into_note(plan, header, false)) {
        const std::string& name = header[*leak];
        throw ImportError(file, 1,
                          "la colonne « " + name + " » contient des mots de passe et n'a pas " +
                              "de place dans le " + format.label +
                              " ; nomme les colonnes avec --map (password=" + name + " ou ignore=" +
                              name + "). Colonnes trouvées : " + column_list(header));
    }
    return plan;
}

Target target_named(const std::string& name) {
    const std::map<std::string, Target> targets = {
        {"service", Target::service},       {"login", Target::login},
        {"password", Target::password},     {"url", Target::url},
        {"expiration", Target::expiration}, {"note", Target::note},
        {"ignore", Target::ignore},
    };
    const auto it = targets.find(name);
    if (it == targets.end()) {
        throw OptionError("Champ inconnu dans --map : " + name +
                          " (service, login, password, url, expiration, note ou ignore).");
    }
    return it->second;
}

// --map service=Nom,login=Utilisateur,...: the named columns feed those fields, every other
// column goes into the note under its header, except those that hold passwords: the map must
// name them (as the password, or ignore=).
Plan generic_plan(const std::string& map, const std::vector<std::string>& header) {
    Plan plan{"CSV générique", {}};
    for (const std::string& name : header) {
        plan.columns.push_back({unnamed_target(name), name, {}, 0, false});
    }
    const std::vector<std::string> keys = header_keys(header);
    std::size_t start = 0;
    while (start <= map.size()) {
        const std::size_t end = std::min(map.find(',', start), map.size());
        const std::string pair = map.substr(start, end - start);
        const auto equals = pair.find('=');
        if (equals == std::string::npos) {
            throw OptionError("--map attend champ=colonne, séparés par des virgules : " + pair);
        }
        const Target target = target_named(pair.substr(0, equals));
        const auto it = std::find(keys.begin(), keys.end(), header_key(pair.substr(equals + 1)));
        if (it == keys.end()) {
            throw OptionError("Colonne absente de l'en-tête : " + pair.substr(equals + 1) +
                              "\nColonnes trouvées : " + column_list(header));
        }
        // A column mapped to the note is the note itself.
        plan.columns[static_cast<std::size_t>(it - keys.begin())] = {target, "", {}, 0, true};
        start = end + 1;
    }
    if (const auto leak = password_into_note(plan, header, true)) {
        const std::string& name = header[*leak];
        throw OptionError("La colonne « " + name +
                          " » contient des mots de passe, qui ne vont jamais dans la note : " +
                          "nomme-la dans --map avec password=" + name + ", ou écarte-la avec " +
                          "ignore=" + name + ".\nColonnes trouvées : " + column_list(header));
    }
    const auto has = [&](Target target) {
        return std::any_of(plan.columns.begin(), plan.columns.end(),
                           [&](const Placement& column) { return column.target == target; });
    };
    if (!has(Target::service) && !has(Target::url)) {
        throw OptionError("--map doit nommer la colonne du service ou celle de l'adresse Web.");
    }
    return plan;
}

Plan choose_plan(const ImportOptions& options, const std::vector<std::string>& header,
                 const std::string& file) {
    const std::string& format = options.format;
    if (format == "generic") {
        if (!options.map) {
            throw OptionError("Le format generic demande --map.");
        }
        return generic_plan(*options.map, header);
    }
    const std::vector<std::string> keys = header_keys(header);
    for (const CsvFormat& known : csv_formats()) {
        if (format.empty() ? matches(known, keys) : format == known.name) {
            return plan_for(known, header, file);
        }
    }
    if (!format.empty()) {
        throw OptionError("Format d'import inconnu : " + format + ". Formats : " + IMPORT_FORMATS +
                          ".");
    }
    // A column name holding a comma cannot be named in --map, whose pairs commas separate: the
    // separator read the header wrong.
    if (std::any_of(header.begin(), header.end(),
                    [](const std::string& name) { return name.find(',') != std::string::npos; })) {
        throw ImportError(
            file, 1,
            "en-tête d'un format inconnu, dont une colonne contient une virgule : "
            "le séparateur choisi n'est sans doute pas celui du fichier ; essaie " +
                std::string(options.separator ? "sans --separator" : "--separator ,") +
                ".\nColonnes trouvées : " + column_list(header));
    }
    throw ImportError(file, 1,
                      "en-tête d'un format inconnu ; précise-le avec --format, ou nomme les "
                      "colonnes avec --map, par exemple :\n  --map " +
                          suggested_map(header) + "\nColonnes trouvées : " + column_list(header));
}

// Where each column goes, in the words of --map.
std::vector<std::pair<std::string, std::string>> describe(const Plan& plan,
                                                          const std::vector<std::string>& header) {
    const std::pair<const char*, std::vector<Target>> fields[] = {
        {"service", {Target::service}},
        {"login", {Target::login, Target::logins}},
        {"password", {Target::password}},
        {"url", {Target::url, Target::urls}},
        {"expiration", {Target::expiration}},
        {"note", {Target::note, Target::folder, Target::time, Target::fields}},
        {"ignore", {Target::ignore}},
        {"fiche à part", {Target::secret}},
    };
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& [field, targets] : fields) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (std::find(targets.begin(), targets.end(), plan.columns[i].target) !=
                targets.end()) {
                names.push_back(header[i]);
            }
        }
        const bool optional =
            targets.front() == Target::ignore || targets.front() == Target::secret;
        if (!names.empty() || !optional) {
            lines.emplace_back(field, names.empty() ? "—" : column_list(names));
        }
    }
    return lines;
}

// The recycle bin of KeePass and KeePassXC, named in the exporting program's language, just
// under the root group.
bool in_recycle_bin(const std::string& group) {
    const auto slash = group.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    const std::string below_root = group.substr(slash + 1, group.find('/', slash + 1) - slash - 1);
    return below_root == "Recycle Bin" || below_root == "Corbeille";
}

// Milliseconds since 1970 as a date and time in UTC ("2023-11-14 22:13:20 UTC"); any other
// value as it is, so that nothing is lost.
std::string readable_time(const std::string& value) {
    if (value.empty() || value.size() > 15 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
        return value;
    }
    using namespace std::chrono;
    const sys_seconds time =
        floor<seconds>(sys_time<milliseconds>{milliseconds{std::stoll(value)}});
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld UTC", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), long(clock.hours().count()),
                  long(clock.minutes().count()), long(clock.seconds().count()));
    return text;
}

// One row read: the draft, the login candidates and whether the row is to be skipped.
struct RowReader {
    Draft draft;
    std::vector<std::tuple<int, std::string, std::string>> logins;  // rank, label, value
    std::string skipped;

    void place(const Placement& column, const std::string& value) {
        Entry& entry = draft.entry;
        if (std::find(column.nothing.begin(), column.nothing.end(), value) !=
            column.nothing.end()) {
            return;
        }
        switch (column.target) {
            case Target::service:
                entry.service = value;
                break;
            case Target::login:
                entry.login = value;
                break;
            case Target::password:
                entry.password = value;
                break;
            case Target::url:
                entry.url = value;
                break;
            case Target::expiration:
                entry.expiration = value;
                break;
            case Target::ignore:
                break;
            case Target::folder:
                if (in_recycle_bin(value)) {
                    skipped = "dans la corbeille";
                }
                [[fallthrough]];
            case Target::note:
                if (column.label.empty()) {
                    entry.note = value;
                } else {
                    draft.extras.emplace_back(column.label, value);
                }
                break;
            case Target::time:
                draft.extras.emplace_back(column.label, readable_time(value));
                break;
            case Target::secret:
                draft.secrets.emplace_back(column.label, value);
                break;
            case Target::fields:
                place_fields(column.label, value);
                break;
            case Target::urls: {
                const auto comma = value.find(',');
                entry.url = value.substr(0, comma);
                if (comma != std::string::npos) {
                    draft.extras.emplace_back("Autres adresses", value.substr(comma + 1));
                }
                break;
            }
            case Target::logins:
                logins.emplace_back(column.rank, column.label, value);
                break;
        }
    }

    // Custom fields as Bitwarden's CSV writes them, one "name: value" a line: a field named as
    // a secret becomes an entry of its own, the others labelled lines of the note.
    void place_fields(const std::string& label, const std::string& value) {
        for (std::size_t start = 0; start < value.size();) {
            const std::size_t end = std::min(value.find('\n', start), value.size());
            const std::string line = value.substr(start, end - start);
            start = end + 1;
            const auto colon = line.find(": ");
            if (colon == std::string::npos) {
                draft.extras.emplace_back(label, line);
            } else if (reads_as_secret(line.substr(0, colon))) {
                draft.secrets.emplace_back(line.substr(0, colon), line.substr(colon + 2));
            } else {
                draft.extras.emplace_back(line.substr(0, colon), line.substr(colon + 2));
            }
        }
    }

    // The first non-empty login by rank is the login; the others go into the note.
    void settle_logins() {
        std::stable_sort(logins.begin(), logins.end(), [](const auto& a, const auto& b) {
            return std::get<0>(a) < std::get<0>(b);
        });
        for (const auto& [rank, label, value] : logins) {
            if (value.empty()) {
                continue;
            }
            if (draft.entry.login.empty()) {
                draft.entry.login = value;
            } else {
                draft.extras.emplace_back(label, value);
            }
        }
    }
};

// LastPass's extension exports `&`, `<` and `>` as HTML escapes. The file shows the fault when
// it has such escapes and no other ampersand: then they are undone.
bool has_html_escape_fault(const std::string& content) {
    bool escaped = false;
    for (std::size_t at = content.find('&'); at != std::string::npos;
         at = content.find('&', at + 1)) {
        const std::string_view rest = std::string_view(content).substr(at);
        if (!rest.starts_with("&amp;") && !rest.starts_with("&lt;") && !rest.starts_with("&gt;")) {
            return false;
        }
        escaped = true;
    }
    return escaped;
}

std::string html_unescaped(const std::string& value) {
    if (value.find('&') == std::string::npos) {
        return value;
    }
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string_view rest = std::string_view(value).substr(i);
        if (rest.starts_with("&amp;")) {
            out += '&';
            i += 4;
        } else if (rest.starts_with("&lt;")) {
            out += '<';
            i += 3;
        } else if (rest.starts_with("&gt;")) {
            out += '>';
            i += 3;
        } else {
            out += value[i];
        }
    }
    return out;
}

// A LastPass secure note: "NoteType:Credit Card", then "Key:Value" lines, then "Notes:" and the
// free text to the end. A card's number is its password, its holder its login; a secret among
// the lines becomes an entry of its own, the other lines labelled lines of the note.
void read_lastpass_secure_note(Draft& draft) {
    Entry& entry = draft.entry;
    if (!entry.note.starts_with("NoteType:")) {
        return;
    }
    // A note of no card and no secret stays as it is.
    const bool card = entry.note.starts_with("NoteType:Credit Card");
    bool secret = card;
    for (std::size_t start = 0; start < entry.note.size() && !secret;) {
        const std::size_t end = std::min(entry.note.find('\n', start), entry.note.size());
        const std::string line = entry.note.substr(start, end - start);
        const auto colon = line.find(':');
        if (line.starts_with("Notes:")) {
            break;
        }
        secret = colon != std::string::npos && reads_as_secret(line.substr(0, colon));
        start = end + 1;
    }
    if (!secret) {
        return;
    }
    const std::string text = std::move(entry.note);
    entry.note.clear();
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        const auto colon = line.find(':');
        const std::string key = line.substr(0, colon);
        if (colon == std::string::npos) {
            draft.extras.emplace_back("Note", line);
            start = end + 1;
            continue;
        }
        if (key == "Notes") {
            entry.note = text.substr(start + colon + 1);
            break;
        }
        start = end + 1;
        std::string value = line.substr(colon + 1);
        if (value == ",") {
            continue;  // an empty month and year
        }
        if (key == "NoteType") {
            draft.extras.emplace_back("Type de note", value);
        } else if (key == "Language") {
            continue;
        } else if (card && key == "Number" && entry.password.empty()) {
            entry.password = std::move(value);
        } else if (card && key == "Name on Card" && entry.login.empty()) {
            entry.login = std::move(value);
        } else if (reads_as_password(key) && entry.password.empty()) {
            entry.password = std::move(value);
        } else if (reads_as_secret(key)) {
            draft.secrets.emplace_back(key, std::move(value));
        } else {
            draft.extras.emplace_back(key, std::move(value));
        }
    }
}

}  // namespace

ImportBatch read_csv_file(const std::string& content, const std::string& file,
                          const ImportOptions& options, RowSink sink) {
    const char separator = options.separator ? *options.separator : detect_separator(content);
    std::optional<Plan> plan;
    ImportBatch batch;
    bool lastpass = false;
    bool unescape = false;
    const auto on_record = [&](CsvRecord& record) {
        if (unescape) {
            for (std::string& field : record.fields) {
                field = html_unescaped(field);
            }
        }
        if (!plan) {
            // The first record is the header.
            plan = choose_plan(options, record.fields, file);
            batch = {plan->label, "ligne",        0, {}, describe(*plan, record.fields), {},
                     {},          std::move(sink)};
            lastpass = plan->label == "CSV de LastPass";
            if (lastpass && has_html_escape_fault(content)) {
                unescape = true;
                batch.notices.push_back(
                    "Ce fichier montre le défaut connu de l'export de LastPass : « &amp; », "
                    "« &lt; » et « &gt; » y ont été lus comme « & », « < » et « > ».");
            }
            return;
        }
        if (record.fields.size() != plan->columns.size()) {
            throw ImportError(file, record.line,
                              std::to_string(record.fields.size()) + " champs au lieu de " +
                                  std::to_string(plan->columns.size()));
        }
        RowReader row;
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            row.place(plan->columns[i], record.fields[i]);
        }
        if (!row.skipped.empty()) {
            batch.skipped.push_back({record.line, row.skipped});
            return;
        }
        row.settle_logins();
        if (lastpass) {
            read_lastpass_secure_note(row.draft);
        }
        add_draft(batch, std::move(row.draft), record.line);
    };
    // KeePass 2 escapes with backslashes, which RFC 4180 reads as text.
    if (is_keepass1_csv(content) && !options.map && separator == ',' &&
        (options.format.empty() || options.format == "keepass")) {
        read_backslash_csv_records(content, file, on_record);
    } else {
        read_csv_records(content, file, separator, on_record);
    }
    if (!plan) {
        throw ImportError(file, 0, "fichier vide, sans ligne d'en-tête");
    }
    return batch;
}

}  // namespace quivane::import
