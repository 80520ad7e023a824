#include "app/merge_account.hpp"

#include <algorithm>
#include <ostream>

namespace quivane {
namespace {

std::string single_line(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    return line;
}

std::string field_list(const std::vector<EntryField>& fields) {
    std::string list;
    for (const EntryField field : fields) {
        list += (list.empty() ? "" : ", ") + std::string(merge_field_name(field));
    }
    return list;
}

std::string describe(const Entry& entry) {
    std::string text = single_line(entry.service);
    if (!entry.login.empty()) {
        text += " (" + single_line(entry.login) + ")";
    }
    return text;
}

void print_entries(std::ostream& out, const std::string& title,
                   const std::vector<StoredEntry>& rows,
                   const std::vector<std::vector<EntryField>>* fields = nullptr) {
    if (rows.empty()) {
        return;
    }
    out << title << " (" << rows.size() << ") :\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out << "  " << describe(rows[i].entry);
        if (fields != nullptr && i < fields->size() && !(*fields)[i].empty()) {
            out << " : " << field_list((*fields)[i]);
        }
        out << "\n";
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
        const std::string fields = field_list(conflict.fields);
        const MergeSide dropped_from =
            conflict.kept_from == MergeSide::vault ? MergeSide::other : MergeSide::vault;
        out << "  " << describe(conflict.kept.entry) << " : " << fields << "\n";
        print_version(out, "gardée", conflict.kept, conflict.kept_from, with_password);
        print_version(out, "écartée", conflict.dropped, dropped_from, with_password);
    }
}

}  // namespace

const char* merge_field_name(EntryField field) {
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
    if (outcome.ancestor) {
        out << "Ancêtre commun : " << outcome.ancestor->string() << "\n";
    } else {
        out << "Ancêtre commun : aucun parmi les sauvegardes ; aucune fiche n'est supprimée.\n";
    }
    print_entries(out, "Ajoutées", report.added);
    print_entries(out, "Mises à jour", report.updated, &outcome.updated_fields);
    print_entries(out, "Supprimées", report.removed);
    print_kept(out, report.kept);
    print_conflicts(out, report.conflicts, with_password);
    const bool vault_version_dropped =
        std::any_of(report.conflicts.begin(), report.conflicts.end(),
                    [](const MergeConflict& c) { return c.kept_from == MergeSide::other; });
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

}  // namespace quivane
