/*
 * Turns the outcome of a merge into French text on a stream and changes nothing in that outcome.
 * print_merge sets the order: the files, the basis of the merge, then one section per kind of
 * change, each handed to a helper that writes nothing when its list is empty. The helpers name
 * entries through describe and fields through merge_field_name, so that wording stays the same
 * across sections. Totals are separate: a caller gathers reports in a MergeCounts and passes it to
 * print_counts.
 */
#include "app/merge_account.hpp"

#include "vault/entry_rules.hpp"

#include <algorithm>
#include <ostream>

namespace quivane {
namespace {

// The separator goes in front of a name once the list has content, so password and note give "mot
// de passe, note" with no comma left over. No fields give an empty string.
std::string field_list(const std::vector<EntryField>& fields) {
    std::string list;
    for (const EntryField field : fields) {
        list += (list.empty() ? "" : ", ") + std::string(merge_field_name(field));
    }
    return list;
}

// The login is added only when there is one: "Banque (anna)", but just "Banque" without it. The
// password is not part of this text, so it can be used whatever `with_password` says.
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

// The updated entries with the fields each took from the other file: the merge on sync state
// tells them, for a merge on an ancestor they are those that differ from the vault's version.
void print_updated(std::ostream& out, const MergeOutcome& outcome) {
    const MergeReport& report = outcome.report;
    if (report.updated.empty()) {
        return;
    }
    // The report's own lists win as soon as there is one; the outcome's lists serve only when the
    // report has none. The choice is made for the whole list, not entry by entry.
    const auto& fields =
        report.updated_fields.empty() ? outcome.updated_fields : report.updated_fields;
    out << "Mises à jour (" << report.updated.size() << ") :\n";
    for (std::size_t i = 0; i < report.updated.size(); ++i) {
        out << "  " << describe(report.updated[i].entry);
        // Fields are matched to entries by position, so both lists must keep the same order. An
        // entry beyond the end of `fields`, or with an empty list, is still printed, only without
        // its fields.
        if (i < fields.size() && !fields[i].empty()) {
            out << " : " << field_list(fields[i]) << " de l'autre fichier";
        }
        out << "\n";
    }
}

std::string key_date(const std::string& at) {
    return at.empty() ? "date inconnue" : "défini le " + at;
}

// Writes nothing when both files share the same master password. Otherwise it gives both dates
// first, then which password the vault ends up under.
void print_key(std::ostream& out, const KeyOutcome& key, bool dry_run) {
    if (key.choice == KeyChoice::same) {
        return;
    }
    out << "Mot de passe maître : les deux fichiers sont sous des mots de passe différents "
           "(coffre : "
        << key_date(key.vault_set_at) << ", autre fichier : " << key_date(key.other_set_at)
        << ", UTC).\n";
    if (key.choice == KeyChoice::other) {
        // A dry run needs the conditional, since the vault has not moved to the other password.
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
        // `removed_in` names the side that deleted the entry; the change was therefore made on the
        // opposite side, which is why one value settles both halves of the sentence.
        out << "  " << describe(item.entry.entry) << " : "
            << (item.removed_in == MergeSide::vault
                    ? "supprimée dans le coffre, modifiée dans l'autre fichier"
                    : "supprimée dans l'autre fichier, modifiée dans le coffre")
            << "\n";
    }
}

// Serves both the kept and the dropped version of a conflict. The password is written in clear,
// and only when `with_password` is set.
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
        // A conflict records only the side that was kept. With two sides, the dropped version
        // comes from the opposite one: kept from the vault means dropped from the other file.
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

}  // namespace

// The switch has no default, so that a compiler can warn when a new EntryField is not handled. The
// empty string after it is reached only by a value outside the cases.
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

// Adds to the totals instead of replacing them, so one MergeCounts can sum several merges: reports
// with 2 and 3 added entries give 5.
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
    // The sync state takes precedence: when it was used, an ancestor is not mentioned even if the
    // outcome has one.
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
    print_updated(out, outcome);
    print_entries(out, "Supprimées", report.removed);
    print_kept(out, report.kept);
    print_conflicts(out, report.conflicts, with_password);
    // Looks for a conflict where the other file won and the vault's version did not go into the
    // entry's history. One such conflict is enough; if they all went into the history, the
    // sentence about the backup is not printed.
    const bool vault_version_dropped = std::any_of(
        report.conflicts.begin(), report.conflicts.end(),
        [](const MergeConflict& c) { return c.kept_from == MergeSide::other && !c.in_history; });
    // The sentence speaks of a backup made before the merge, so it is left out of a dry run.
    if (vault_version_dropped && !dry_run) {
        out << "Les versions écartées du coffre restent dans la sauvegarde faite avant la "
               "fusion.\n";
    }
    if (outcome.set_aside) {
        out << "Copie mise de côté : " << outcome.set_aside->string() << "\n";
    }
}

// Zero counts are written too, unlike the sections of print_merge, so the line has the same shape
// for each merge. A dry run ends it by saying that nothing was changed.
void print_counts(std::ostream& out, const std::string& prefix, const MergeCounts& counts,
                  bool dry_run) {
    out << prefix << "Ajoutées : " << counts.added << ", mises à jour : " << counts.updated
        << ", conservées : " << counts.kept << ", supprimées : " << counts.removed
        << ", conflits : " << counts.conflicts << (dry_run ? ". Rien n'a été modifié.\n" : ".\n");
}

}  // namespace quivane
