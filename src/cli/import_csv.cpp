/*
 * Reads a CSV export into an import batch. The header record picks a plan, either from the table
 * of known formats or from the user's --map, and the plan gives each column a target and a label
 * by position. Each later record must have as many fields as the plan has columns, and its values
 * are placed one by one into a draft that is added to the batch. A column bound for the note is
 * refused when its name reads as a password, unless the format itself labels it.
 */
#include <algorithm>
#include <map>

#include "cli/arguments.hpp"
#include "cli/column_names.hpp"
#include "cli/csv_records.hpp"
#include "cli/import_formats.hpp"

namespace quivane::cli {
namespace {

// Where a column's value goes.
enum class Target { service, login, password, url, expiration, note, ignore, urls };

struct Column {
    const char* header;
    Target target;
};

// A CSV export known by its header. Columns that the table does not name go into the note,
// labelled with their header; `ignored` ones are bookkeeping of the other program.
struct CsvFormat {
    const char* name;
    const char* label;
    std::vector<const char*> signature;  // headers that all appear in this format's header
    std::vector<Column> columns;
    std::vector<std::pair<const char*, const char*>> labels;  // header → French label
};

// Detection takes the first format whose signature is in the header. No signature here contains
// another: Chromium and Firefox share url, username and password, and name or guid tells them
// apart. A column stands either in columns, with a target, or in labels, which sends it to the
// note under a French label.
const std::vector<CsvFormat>& csv_formats() {
    static const std::vector<CsvFormat> formats = {
        {"csv",
         "CSV de Quivane",
         {"service", "login", "password", "url", "expiration", "note"},
         {{"service", Target::service},
          {"login", Target::login},
          {"password", Target::password},
          {"url", Target::url},
          {"expiration", Target::expiration},
          {"note", Target::note}},
         {}},
        {"bitwarden",
         "CSV de Bitwarden",
         {"folder", "type", "name", "login_uri", "login_username", "login_password"},
         {{"name", Target::service},
          {"login_username", Target::login},
          {"login_password", Target::password},
          {"login_uri", Target::urls},
          {"notes", Target::note},
          {"favorite", Target::ignore},
          {"reprompt", Target::ignore},
          {"type", Target::ignore}},
         {{"folder", "Dossier"}, {"fields", "Champs"}, {"login_totp", "TOTP"}}},
        {"keepassxc",
         "CSV de KeePassXC",
         {"group", "title", "username", "password", "url", "notes"},
         {{"title", Target::service},
          {"username", Target::login},
          {"password", Target::password},
          {"url", Target::url},
          {"notes", Target::note},
          {"icon", Target::ignore},
          {"last modified", Target::ignore},
          {"created", Target::ignore}},
         {{"group", "Groupe"}, {"totp", "TOTP"}}},
        {"firefox",
         "CSV de Firefox",
         {"url", "username", "password", "guid"},
         {{"url", Target::url},
          {"username", Target::login},
          {"password", Target::password},
          {"httprealm", Target::ignore},
          {"formactionorigin", Target::ignore},
          {"guid", Target::ignore},
          {"timecreated", Target::ignore},
          {"timelastused", Target::ignore},
          {"timepasswordchanged", Target::ignore}},
         {}},
        {"chromium",
         "CSV de Chromium",
         {"name", "url", "username", "password"},
         {{"name", Target::service},
          {"url", Target::url},
          {"username", Target::login},
          {"password", Target::password},
          {"note", Target::note}},
         {}},
    };
    return formats;
}

// tolower is undefined for a negative char, which UTF-8 accents give where char is signed, hence
// the unsigned char. Bytes are lowered one at a time, so in the C locale É keeps its case.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Headers compared without case or surrounding spaces.
std::vector<std::string> header_keys(const std::vector<std::string>& header) {
    std::vector<std::string> keys;
    for (const std::string& name : header) {
        // Only outer spaces are trimmed: " Last Modified " becomes "last modified". A header of
        // nothing but spaces becomes an empty key, since substr would throw on npos.
        const auto first = name.find_first_not_of(' ');
        const auto last = name.find_last_not_of(' ');
        keys.push_back(first == std::string::npos ? ""
                                                  : lower(name.substr(first, last - first + 1)));
    }
    return keys;
}

bool matches(const CsvFormat& format, const std::vector<std::string>& keys) {
    return std::all_of(format.signature.begin(), format.signature.end(), [&](const char* name) {
        return std::find(keys.begin(), keys.end(), name) != keys.end();
    });
}

// The plan for one file: for every column of its header, where its values go.
struct Plan {
    std::string label;
    // One item per header column, as in extra_labels, so the same index serves the header, both
    // lists and a record's fields.
    std::vector<Target> targets;
    std::vector<std::string> extra_labels;  // for the columns that go into the note
};

std::string column_list(const std::vector<std::string>& header) {
    std::string list;
    for (const std::string& name : header) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

// The first column of the plan that would put passwords into the note; `only` limits the
// search to the columns for which it is true.
template <typename Only>
std::optional<std::size_t> password_into_note(const Plan& plan,
                                              const std::vector<std::string>& header, Only only) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (plan.targets[i] == Target::note && only(i) && reads_as_password(header[i])) {
            return i;
        }
    }
    return std::nullopt;
}

Plan plan_for(const CsvFormat& format, const std::vector<std::string>& header,
              const std::string& file) {
    Plan plan{format.label, {}, {}};
    const std::vector<std::string> keys = header_keys(header);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto column = std::find_if(format.columns.begin(), format.columns.end(),
                                         [&](const Column& c) { return keys[i] == c.header; });
        const auto label = std::find_if(format.labels.begin(), format.labels.end(),
                                        [&](const auto& l) { return keys[i] == l.first; });
        // Three cases, here for Bitwarden: notes is in columns, so it has a target and no label;
        // folder is only in labels and goes into the note as Dossier; an unknown column Team goes
        // into the note as Team, in the header's own spelling.
        plan.targets.push_back(column != format.columns.end() ? column->target : Target::note);
        plan.extra_labels.push_back(column != format.columns.end() ? ""
                                    : label != format.labels.end() ? label->second
                                                                   : header[i]);
    }
    // A column that the format does not name is the user's own; one holding passwords cannot
    // go into the note as the others do.
    const auto leak = password_into_note(plan, header, [&](std::size_t i) {
        // Columns in the labels are part of the format and pass, whatever their name. In a
        // Chromium export an added "Old password" column is in neither list, so its target is
        // note, its folded name contains password, and the import stops.
        return std::none_of(format.labels.begin(), format.labels.end(),
                            [&](const auto& l) { return keys[i] == l.first; });
    });
    if (leak) {
        const std::string& name = header[*leak];
        throw ImportError(file, 1,
                          "la colonne « " + name + " » contient des mots de passe et n'a pas " +
                              "de place dans le " + format.label +
                              " ; nomme les colonnes avec --map (password=" + name + " ou ignore=" +
                              name + "). Colonnes trouvées : " + column_list(header));
    }
    return plan;
}

// The name urls is not accepted here: splitting several addresses is left to the known formats.
Target target_named(const std::string& name) {
    const std::map<std::string, Target> targets = {
        {"service", Target::service},       {"login", Target::login},
        {"password", Target::password},     {"url", Target::url},
        {"expiration", Target::expiration}, {"note", Target::note},
        {"ignore", Target::ignore},
    };
    const auto it = targets.find(name);
    if (it == targets.end()) {
        throw UsageError("Champ inconnu dans --map : " + name +
                         " (service, login, password, url, expiration, note ou ignore).");
    }
    return it->second;
}

// --map service=Nom,login=Utilisateur,...: the named columns feed those fields, every other
// column goes into the note under its header, except those that hold passwords: the map must
// name them (as the password, or ignore=).
Plan generic_plan(const std::string& map, const std::vector<std::string>& header) {
    Plan plan{"CSV générique", std::vector<Target>(header.size(), Target::note), header};
    const std::vector<std::string> keys = header_keys(header);
    std::size_t start = 0;
    // The <= lets the loop see an empty last pair: with an empty map or a trailing comma, start
    // equals map.size(), and the empty pair is refused for its missing =. After a last real pair,
    // end is map.size(), so start becomes one more and the loop ends.
    while (start <= map.size()) {
        // find gives npos at the last pair, which min turns into the map's length. For
        // service=Nom,login=Id the pairs span 0 to 11 and 12 to 20.
        const std::size_t end = std::min(map.find(',', start), map.size());
        const std::string pair = map.substr(start, end - start);
        // The first = splits the pair, so a column name may itself contain =, though not a comma.
        const auto equals = pair.find('=');
        if (equals == std::string::npos) {
            throw UsageError("--map attend champ=colonne, séparés par des virgules : " + pair);
        }
        const Target target = target_named(pair.substr(0, equals));
        const std::string column = lower(pair.substr(equals + 1));
        // When two headers have the same key, the first one is taken and the other keeps its own
        // target.
        const auto it = std::find(keys.begin(), keys.end(), column);
        if (it == keys.end()) {
            throw UsageError("Colonne absente de l'en-tête : " + pair.substr(equals + 1));
        }
        const auto index = static_cast<std::size_t>(it - keys.begin());
        plan.targets[index] = target;
        plan.extra_labels[index].clear();  // a column mapped to the note is the note itself
        start = end + 1;
    }
    // Runs after the whole map is applied, so a password column that the map names with password=
    // or ignore= passes. One mapped to note is refused like an unmapped one, as no column is
    // exempt here.
    const auto leak = password_into_note(plan, header, [](std::size_t) { return true; });
    if (leak) {
        const std::string& name = header[*leak];
        throw UsageError("La colonne « " + name +
                         " » contient des mots de passe, qui ne vont jamais dans la note : " +
                         "nomme-la dans --map avec password=" + name + ", ou écarte-la avec " +
                         "ignore=" + name + ".\nColonnes trouvées : " + column_list(header));
    }
    // One of the two is enough: an export may have addresses but no service names, as Firefox's
    // does in the table.
    if (std::find(plan.targets.begin(), plan.targets.end(), Target::service) ==
            plan.targets.end() &&
        std::find(plan.targets.begin(), plan.targets.end(), Target::url) == plan.targets.end()) {
        throw UsageError("--map doit nommer la colonne du service ou celle de l'adresse Web.");
    }
    return plan;
}

Plan choose_plan(const std::string& format, const std::optional<std::string>& map,
                 const std::vector<std::string>& header, const std::string& file) {
    if (format == "generic") {
        if (!map) {
            throw UsageError("Le format generic demande --map.");
        }
        return generic_plan(*map, header);
    }
    const std::vector<std::string> keys = header_keys(header);
    for (const CsvFormat& known : csv_formats()) {
        // With no --format the header decides. With one, the name alone decides and the signature
        // is not checked, so a column of the table that the file lacks simply leaves its field
        // unset.
        if (format.empty() ? matches(known, keys) : format == known.name) {
            return plan_for(known, header, file);
        }
    }
    if (!format.empty()) {
        throw UsageError("Format d'import inconnu : " + format + ". Formats : " + IMPORT_FORMATS +
                         ".");
    }
    throw ImportError(file, 1,
                      "en-tête d'un format inconnu ; précise-le avec --format, ou nomme les "
                      "colonnes avec --map");
}

// Where each column goes, in the words of --map.
std::vector<std::pair<std::string, std::string>> describe(const Plan& plan,
                                                          const std::vector<std::string>& header) {
    const std::pair<const char*, std::vector<Target>> fields[] = {
        {"service", {Target::service}},       {"login", {Target::login}},
        {"password", {Target::password}},     {"url", {Target::url, Target::urls}},
        {"expiration", {Target::expiration}}, {"note", {Target::note}},
        {"ignore", {Target::ignore}},
    };
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& [field, targets] : fields) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (std::find(targets.begin(), targets.end(), plan.targets[i]) != targets.end()) {
                names.push_back(header[i]);
            }
        }
        // A field without a column is still listed, with a dash, to show that nothing feeds it;
        // only ignore is dropped when no column is ignored.
        if (!names.empty() || targets.front() != Target::ignore) {
            lines.emplace_back(field, names.empty() ? "—" : column_list(names));
        }
    }
    return lines;
}

// Handles one value of a record. The caller goes in header order, so when two columns have the
// same plain target the later one wins, even if it is empty.
void place(Draft& draft, Target target, const std::string& label, const std::string& value) {
    Entry& entry = draft.entry;
    switch (target) {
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
        case Target::note:
            // An empty label marks the column that is the note itself; a labelled value is kept
            // apart in extras, so labelled columns do not overwrite one another.
            if (label.empty()) {
                entry.note = value;
            } else {
                draft.extras.emplace_back(label, value);
            }
            break;
        case Target::urls: {
            // Several addresses in one field, separated by commas: the first is the web address.
            const auto comma = value.find(',');
            // The value a,b,c gives a as the address and b,c as one extra. Without a comma, npos
            // makes substr take the whole value.
            entry.url = value.substr(0, comma);
            if (comma != std::string::npos) {
                draft.extras.emplace_back("Autres adresses", value.substr(comma + 1));
            }
            break;
        }
    }
}

}  // namespace

ImportBatch read_csv_file(const std::string& content, const std::string& file,
                          const std::string& format, const std::optional<std::string>& map) {
    const std::vector<CsvRecord> records = read_csv_records(content, file);
    // The header counts as a record, so a file with a header alone passes here and gives a batch
    // to which no draft is added.
    if (records.empty()) {
        throw ImportError(file, 0, "fichier vide, sans ligne d'en-tête");
    }
    const Plan plan = choose_plan(format, map, records.front().fields, file);
    ImportBatch batch{plan.label, "ligne", {}, {}, describe(plan, records.front().fields)};
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        // Both lists of the plan are indexed by field position below, so a longer record would
        // read past their ends. The message takes the record's own line, as r is not a line number
        // once a quoted field spans several lines.
        if (record.fields.size() != plan.targets.size()) {
            throw ImportError(file, record.line,
                              std::to_string(record.fields.size()) + " champs au lieu de " +
                                  std::to_string(plan.targets.size()));
        }
        Draft draft;
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            place(draft, plan.targets[i], plan.extra_labels[i], record.fields[i]);
        }
        add_draft(batch, std::move(draft), record.line);
    }
    return batch;
}

}  // namespace quivane::cli
