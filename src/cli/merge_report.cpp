/*
 * Turns the outcome of a merge into one JSON object: the paths, the rows grouped by what happened
 * to them, the conflicts and the totals. The rows of every group go through stored_json, so the
 * one with_password flag decides for all of them whether passwords appear. Json keeps its keys in
 * insertion order, so the order of the assignments is the order of the output.
 */
#include "cli/merge_report.hpp"

#include <algorithm>
#include <ostream>

namespace quivane::cli {
namespace {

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
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new field lacks its case.
    return "";
}

const char* side_key(MergeSide side) {
    return side == MergeSide::vault ? "vault" : "other";
}

// The note is left out of every row, whatever with_password says.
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
    // The key is present even without an ancestor, with null as its value.
    object["ancestor"] = outcome.ancestor ? Json(outcome.ancestor->string()) : Json();
    object["added"] = rows_json(report.added, with_password);
    object["updated"] = rows_json(report.updated, with_password);
    // updated_fields runs parallel to updated, and the loop stops at the shorter of the two: with
    // three rows and two field lists, the third row gets no "fields_from_other". The rows must
    // already be in the object, since the loop adds to them in place.
    for (std::size_t i = 0; i < report.updated_fields.size() && i < report.updated.size(); ++i) {
        Json fields = Json::array();
        for (const EntryField field : report.updated_fields[i]) {
            fields.push_back(field_key(field));
        }
        object["updated"][i]["fields_from_other"] = fields;
    }
    object["sync_state"] = report.with_sync_state;
    // "master_password" appears only when the two keys differ; any choice but `other` is reported
    // as "vault".
    if (report.key.choice != KeyChoice::same) {
        Json key;
        key["kept_from"] = report.key.choice == KeyChoice::other ? "other" : "vault";
        key["vault_set_at"] = report.key.vault_set_at;
        key["other_set_at"] = report.key.other_set_at;
        object["master_password"] = key;
    }
    object["removed"] = rows_json(report.removed, with_password);
    // Set before the loop so that a merge that kept nothing gives [] and not a missing key.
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
    // The totals are computed from the same report as the lists above.
    MergeCounts counts;
    counts.add(report);
    object["counts"] = counts_json(counts);
    return object;
}

}  // namespace quivane::cli
