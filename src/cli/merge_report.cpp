#include "cli/merge_report.hpp"

#include <algorithm>
#include <ostream>

namespace quivane::cli {
namespace {

const char* field_name(EntryField field) {
    switch (field) {
        case EntryField::service:
            return "service";
        case EntryField::login:
            return "identifiant";
        case EntryField::password:
            return "mot de passe";
        case EntryField::url:
            return "site Web";
        case EntryField::expiration:
            return "expiration";
        case EntryField::note:
            return "note";
    }
    return "";
}

const char* field_key(EntryField field) {
    switch (field) {
        case EntryField::service:
            return "service";
        case EntryField::login:
            return "login";
        case EntryField::password:
            return "password";
        case EntryField::url:
            return "url";
        case EntryField::expiration:
            return "expiration";
        case EntryField::note:
            return "note";
    }
    return "";
}

const char* side_key(MergeSide side) {
    return side == MergeSide::vault ? "vault" : "other";
}

std::string describe(const Entry& entry) {
    std::string text = single_line(entry.service);
    if (!entry.login.empty()) {
        text += " (" + single_line(entry.login) + ")";
    }
    return text;
}

void print_entries(std::ostream& out, const std::string& title,
                   const std::vector<StoredEntry>& rows) {
    if (rows.empty()) {
        return;
    }
    out << title << " (" << rows.size() << ") :\n";
    for (const StoredEntry& row : rows) {
        out << "  " << describe(row.entry) << "\n";
    }
}

std::string field_list(const std::vector<EntryField>& fields) {
    std::string text;
    for (const EntryField field : fields) {
        text += (text.empty() ? "" : ", ") + std::string(field_name(field));
    }
    return text;
}

// The updated entries with the fields each took from the other file, when the merge tells.
void print_updated(std::ostream& out, const MergeReport& report) {
    if (report.updated.empty()) {
        return;
    }
    out << "Mises à jour (" << report.updated.size() << ") :\n";
    for (std::size_t i = 0; i < report.updated.size(); ++i) {
        out << "  " << describe(report.updated[i].entry);
        if (i < report.updated_fields.size() && !report.updated_fields[i].empty()) {
            out << " : " << field_list(report.updated_fields[i]) << " de l'autre fichier";
        }
        out << "\n";
    }
}

std::string key_date(const std::string& at) {
    return at.empty() ? "date inconnue" : "défini le " + at;
}

void print_key(std::ostream& out, const KeyOutcome& key, bool dry_run) {
    if (key.choice == KeyChoice::same) {
        return;
    }
    out << "Mot de passe maître : les deux fichiers sont sous des mots de passe différents "
           "(coffre : "
        << key_date(key.vault_set_at) << ", autre fichier : " << key_date(key.other_set_at)
        << ", UTC).\n";
    if (key.choice == KeyChoice::other) {
        out << (dry_run ? "  Le coffre passerait" : "  Le coffre passe")
            << " sous celui de l'autre fichier, le plus récent.\n";
    } else {
        out << "  Le coffre garde le sien, "
            << (key.vault_set_at.empty() ? "faute de pouvoir dater celui de l'autre fichier"
                                         : "le plus récent")
            << ".\n";
    }
}

void print_kept(std::ostream& out, const std::vector<KeptEntry>& kept) {
    if (kept.empty()) {
        return;
    }
    out << "Conservées, supprimées d'un côté et modifiées de l'autre (" << kept.size() << ") :\n";
    for (const KeptEntry& item : kept) {
        out << "  " << describe(item.entry.entry) << " : "
            << (item.removed_in == MergeSide::vault
                    ? "supprimée dans le coffre, modifiée dans l'autre fichier"
                    : "supprimée dans l'autre fichier, modifiée dans le coffre")
            << "\n";
    }
}

void print_version(std::ostream& out, const char* label, const StoredEntry& row, MergeSide side,
                   bool with_password) {
    out << "    " << label << " : " << (side == MergeSide::vault ? "le coffre" : "l'autre fichier")
        << ", modifiée le " << row.updated_at;
    if (with_password) {
        out << ", mot de passe : " << single_line(row.entry.password);
    }
    out << "\n";
}

void print_conflicts(std::ostream& out, const std::vector<MergeConflict>& conflicts,
                     bool with_password) {
    if (conflicts.empty()) {
        return;
    }
    out << "Conflits, deux versions différentes d'une fiche (" << conflicts.size() << ") :\n";
    for (const MergeConflict& conflict : conflicts) {
        const MergeSide dropped_from =
            conflict.kept_from == MergeSide::vault ? MergeSide::other : MergeSide::vault;
        out << "  " << describe(conflict.kept.entry) << " : " << field_list(conflict.fields)
            << "\n";
        print_version(out, "gardée", conflict.kept, conflict.kept_from, with_password);
        print_version(out, "écartée", conflict.dropped, dropped_from, with_password);
        if (conflict.in_history) {
            out << "    la valeur écartée va dans l'historique de la fiche (quivane-cli history)\n";
        }
    }
}

Json stored_json(const StoredEntry& row, bool with_password) {
    Json object = entry_json(row.entry, with_password, false);
    object["created_at"] = row.created_at;
    object["updated_at"] = row.updated_at;
    return object;
}

Json rows_json(const std::vector<StoredEntry>& rows, bool with_password) {
    Json list = Json::array();
    for (const StoredEntry& row : rows) {
        list.push_back(stored_json(row, with_password));
    }
    return list;
}

}  // namespace

void MergeCounts::add(const MergeReport& report) {
    added += report.added.size();
    updated += report.updated.size();
    kept += report.kept.size();
    removed += report.removed.size();
    conflicts += report.conflicts.size();
}

void print_merge(std::ostream& out, const MergeOutcome& outcome, bool with_password, bool dry_run) {
    const MergeReport& report = outcome.report;
    out << "Fusion de " << outcome.other.string() << " dans " << outcome.vault.string() << "\n";
    if (report.with_sync_state) {
        out << "Fusion sur l'état de synchronisation des deux fichiers (identités, "
               "suppressions, dates des champs).\n";
    } else if (outcome.ancestor) {
        out << "Ancêtre commun : " << outcome.ancestor->string() << "\n";
    } else {
        out << "Ancêtre commun : aucun parmi les sauvegardes ; aucune fiche n'est supprimée.\n";
    }
    print_entries(out, "Ajoutées", report.added);
    print_key(out, report.key, dry_run);
    print_updated(out, report);
    print_entries(out, "Supprimées", report.removed);
    print_kept(out, report.kept);
    print_conflicts(out, report.conflicts, with_password);
    const bool vault_version_dropped = std::any_of(
        report.conflicts.begin(), report.conflicts.end(),
        [](const MergeConflict& c) { return c.kept_from == MergeSide::other && !c.in_history; });
    if (vault_version_dropped && !dry_run) {
        out << "Les versions écartées du coffre restent dans la sauvegarde faite avant la "
               "fusion.\n";
    }
    if (outcome.set_aside) {
        out << "Copie mise de côté : " << outcome.set_aside->string() << "\n";
    }
}

void print_counts(std::ostream& out, const std::string& prefix, const MergeCounts& counts,
                  bool dry_run) {
    out << prefix << "Ajoutées : " << counts.added << ", mises à jour : " << counts.updated
        << ", conservées : " << counts.kept << ", supprimées : " << counts.removed
        << ", conflits : " << counts.conflicts << (dry_run ? ". Rien n'a été modifié.\n" : ".\n");
}

Json counts_json(const MergeCounts& counts) {
    Json object;
    object["added"] = counts.added;
    object["updated"] = counts.updated;
    object["kept"] = counts.kept;
    object["removed"] = counts.removed;
    object["conflicts"] = counts.conflicts;
    return object;
}

Json merge_json(const MergeOutcome& outcome, bool with_password) {
    const MergeReport& report = outcome.report;
    Json object;
    object["vault"] = outcome.vault.string();
    object["other"] = outcome.other.string();
    object["ancestor"] = outcome.ancestor ? Json(outcome.ancestor->string()) : Json();
    object["added"] = rows_json(report.added, with_password);
    object["updated"] = rows_json(report.updated, with_password);
    for (std::size_t i = 0; i < report.updated_fields.size() && i < report.updated.size(); ++i) {
        Json fields = Json::array();
        for (const EntryField field : report.updated_fields[i]) {
            fields.push_back(field_key(field));
        }
        object["updated"][i]["fields_from_other"] = fields;
    }
    object["sync_state"] = report.with_sync_state;
    if (report.key.choice != KeyChoice::same) {
        Json key;
        key["kept_from"] = report.key.choice == KeyChoice::other ? "other" : "vault";
        key["vault_set_at"] = report.key.vault_set_at;
        key["other_set_at"] = report.key.other_set_at;
        object["master_password"] = key;
    }
    object["removed"] = rows_json(report.removed, with_password);
    object["kept"] = Json::array();
    for (const KeptEntry& item : report.kept) {
        Json kept = stored_json(item.entry, with_password);
        kept["removed_in"] = side_key(item.removed_in);
        object["kept"].push_back(kept);
    }
    object["conflicts"] = Json::array();
    for (const MergeConflict& conflict : report.conflicts) {
        Json item;
        item["fields"] = Json::array();
        for (const EntryField field : conflict.fields) {
            item["fields"].push_back(field_key(field));
        }
        item["kept_from"] = side_key(conflict.kept_from);
        item["dropped_in_history"] = conflict.in_history;
        item["kept"] = stored_json(conflict.kept, with_password);
        item["dropped"] = stored_json(conflict.dropped, with_password);
        object["conflicts"].push_back(item);
    }
    object["set_aside"] = outcome.set_aside ? Json(outcome.set_aside->string()) : Json();
    MergeCounts counts;
    counts.add(report);
    object["counts"] = counts_json(counts);
    return object;
}

}  // namespace quivane::cli
