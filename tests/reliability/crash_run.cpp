/*
 * Kills a child process that keeps changing a vault, then compares the files it leaves with a
 * model of what it had reported done. Report lines go from the pipe through read_and_apply into
 * apply, which updates the model (state_, copy_state_) and keeps in pending_ the change that has
 * begun and not ended. Once the child is dead, the checks accept the acknowledged state or the
 * pending change done whole, and the model takes over whichever was found, so the next child
 * starts from what is on disk. create_vault comes first, because the children are given the
 * password it stores; open_for_real belongs between kills, when nothing is pending.
 */
#include "crash_run.hpp"

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "child_process.hpp"
#include "crash_protocol.hpp"
#include "vault/base64.hpp"

namespace quivane::crash {
namespace fs = std::filesystem;
using Clock = ChildProcess::Clock;

namespace {

constexpr std::string_view INITIAL_PASSWORD = "premier mot de passe";

// A temporary file cannot pass for a backup here: its name starts with a dot.
bool is_backup_name(const std::string& name) {
    return name.starts_with("coffre_") && name.ends_with(".quivane");
}

// What a backup is written under until it is whole.
bool is_backup_temporary(const std::string& name) {
    // Static, so the expression is compiled once; regex_match needs the whole name to fit, not
    // just a part of it.
    static const std::regex form(R"(\.sauvegarde-[A-Za-z0-9]{6}\.tmp)");
    return std::regex_match(name, form);
}

// What a copy is written under until it is whole: hidden, beside it, of a name of its own.
bool is_copy_temporary(const std::string& name, const std::string& copy) {
    const std::string prefix = "." + copy + ".";
    // Six free characters, then the four of ".tmp". For "coffre copie.quivane" the prefix has 22
    // characters, so a match has 32. The six are counted but not looked at.
    return name.size() == prefix.size() + 6 + 4 && name.starts_with(prefix) &&
           name.ends_with(".tmp");
}

// True for the working copy and for its journal alike; a caller that wants to tell them apart must
// test the suffix itself.
bool is_working_copy(const std::string& name) {
    const std::string prefix = ".~coffre.quivane-";
    std::string_view rest(name);
    if (rest.ends_with("-journal")) {
        rest.remove_suffix(8);
    }
    return rest.size() == prefix.size() + 6 + 4 && rest.starts_with(prefix) &&
           rest.ends_with(".tmp");
}

void copy_if_present(const fs::path& from, const fs::path& to) {
    // Removing the target first matters twice: copy_file refuses an existing file, and a journal
    // left from an earlier kill must not end up beside a newer vault when the source has none.
    fs::remove(to);
    if (fs::exists(from)) {
        fs::copy_file(from, to);
    }
}

// entry_for leaves the id empty, since the number of a change is not the id of the entry it
// touches; the expected entry needs the real one before it can be compared.
Entry with_id(Entry entry, std::int64_t id) {
    entry.id = id;
    return entry;
}

}  // namespace

std::string CrashStats::summary() const {
    std::ostringstream out;
    out << kills << " kills: " << before_ready << " while opening, " << between_changes
        << " between changes";
    for (const auto& [kind, counts] : in_flight) {
        out << ", " << kind << " " << counts.first + counts.second << " (" << counts.first
            << " took effect)";
    }
    out << "; " << acknowledged << " changes acknowledged; " << hot_journals
        << " rollback journals left; " << backup_temporaries
        << " kills left a backup's temporary file; " << copy_temporaries
        << " kills left a copy's temporary file; " << full_opens << " real openings";
    return out.str();
}

// The scratch folder lies beside the vault's folder, not in it, so check_folder does not meet the
// inspection copies. dir_ is declared first, hence initialised before the paths built from it.
CrashRun::CrashRun(fs::path dir, std::string child, std::uint64_t seed)
    : dir_(std::move(dir)),
      vault_(dir_ / "vault" / "coffre.quivane"),
      copy_(dir_ / "vault" / "copies" / "coffre copie.quivane"),
      backups_(dir_ / "vault" / "Sauvegardes"),
      scratch_(dir_ / "inspect"),
      child_(std::move(child)),
      random_(seed) {
    fs::create_directories(scratch_);
}

void CrashRun::create_vault() {
    Vault vault(vault_);
    vault.create(INITIAL_PASSWORD);
    state_.password = std::string(INITIAL_PASSWORD);
    passwords_.push_back(state_.password);
}

// A backup or copy keeps the password the vault had when it was made, so judging an unknown backup
// takes the whole list, not just the current password.
std::vector<std::string> CrashRun::passwords_newest_first() const {
    return {passwords_.rbegin(), passwords_.rend()};
}

// Moves the model on by one report: B opens a change, the A of the same number commits it. After
// "B 7 update 3" and "A 7", entry 3 is entry_for(7) and next_n_ is 8. Returns "" or what is wrong
// with the report; a B while another change is open, or an A that does not match, is a broken
// protocol.
std::string CrashRun::apply(const std::string& line) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "R") {
        return "";
    }
    if (tag == "E") {
        return "the child failed: " + line.substr(2);
    }
    std::int64_t n = 0;
    in >> n;
    if (tag == "B") {
        if (pending_) {
            return "change " + std::to_string(n) + " began before the last one ended";
        }
        // An add, a copy or a password change carries no id: the read then fails and id stays 0,
        // which those kinds do not use.
        Pending begun;
        begun.n = n;
        in >> begun.kind >> begun.id;
        pending_ = begun;
        return "";
    }
    if (tag != "A" || !pending_ || pending_->n != n) {
        return "unexpected report: " + line;
    }
    const Pending done = *pending_;
    pending_.reset();
    ++stats_.acknowledged;
    // The next child numbers its changes from here, so no two changes write the same content and a
    // stale entry cannot pass for a new one.
    next_n_ = n + 1;
    // Must come before the change is applied, because what counts is whether the vault held
    // entries beforehand. The first add to an empty vault leaves pruned_ as it was; deleting the
    // last entry sets it.
    pruned_ = pruned_ || (done.kind != "copy" && !state_.entries.empty());
    if (done.kind == "add") {
        std::int64_t id = 0;
        in >> id;
        state_.entries[id] = with_id(entry_for(n), id);
    } else if (done.kind == "update") {
        state_.entries[done.id] = with_id(entry_for(n), done.id);
    } else if (done.kind == "delete") {
        state_.entries.erase(done.id);
    } else if (done.kind == "copy") {
        // The whole snapshot, password included: later changes to the vault must not alter what
        // the copy is expected to hold.
        copy_state_ = state_;
    } else if (done.kind == "password") {
        std::string salt;
        in >> salt;
        state_.password = password_for(n);
        passwords_.push_back(state_.password);
        inspector_.learn(b64decode(salt), state_.password);
    }
    return "";
}

// One round: start, watch, kill, drain, check, then settle the change in flight. An early return
// leaves pending_ set, so the campaign has to stop at the first problem; another child's first B
// would be refused.
std::string CrashRun::kill_once() {
    // Out of 100: rolls 0 to 3 kill while opening, 4 to 84 aim within the first 4 changes, 85 to
    // 99 within the first 12.
    const auto roll = random_() % 100;
    // Now and then while it opens the vault, which writes nothing; mostly a few changes in,
    // sometimes far enough for a master password change. A child to be killed while it opens
    // derives the key at full length; the others take the keys derived before them.
    const bool while_opening = roll < 4;
    std::vector<std::string> args = {"changes",
                                     vault_.string(),
                                     copy_.string(),
                                     state_.password,
                                     std::to_string(random_()),
                                     std::to_string(next_n_),
                                     while_opening ? "-" : (dir_ / "cles").string()};
    ChildProcess child(child_, args);
    ++stats_.kills;
    // Both flags describe one child. pruned_ is raised by apply or check_vault and read by
    // check_backups, so it must be cleared before the first line is read.
    pruned_ = false;
    ready_ = false;
    // With a condition that is never met, reading ends at the deadline, somewhere below 250 ms, or
    // when the child ends by itself.
    const std::string watched =
        while_opening
            ? read_and_apply(child, Clock::now() + std::chrono::microseconds(random_() % 250'000),
                             [] { return false; })
            : aim_inside_a_change(child, roll < 85 ? 4 : 12);
    if (!watched.empty()) {
        return watched;
    }
    // Lines written before the kill may still sit in the pipe. They must be applied before the
    // files are judged: with an unread "A 9", change 9 would pass for one in flight and losing it
    // would be excused.
    for (const std::string& line : child.kill_and_drain()) {
        if (auto problem = apply(line); !problem.empty()) {
            return problem;
        }
    }
    // A kill with a change in flight is tallied in check_vault, where its outcome is known.
    if (!ready_) {
        ++stats_.before_ready;
    } else if (!pending_) {
        ++stats_.between_changes;
    }
    // The order counts: check_vault settles whether the pending change took effect and updates
    // state_, passwords_ and pruned_, which the checks of the copy and the backups then rely on.
    for (auto check : {&CrashRun::check_vault, &CrashRun::check_copy, &CrashRun::check_backups,
                       &CrashRun::check_folder}) {
        if (auto problem = (this->*check)(); !problem.empty()) {
            return problem;
        }
    }
    // Cleared only now because the checks read it. Its number is used up whether or not the change
    // took effect.
    if (pending_) {
        next_n_ = pending_->n + 1;
        pending_.reset();
    }
    return "";
}

std::string CrashRun::read_and_apply(ChildProcess& child, Clock::time_point until,
                                     const std::function<bool()>& done) {
    // The condition is tested before each read, so the call returns right after the line that
    // fulfils it and leaves the following ones in the pipe.
    while (!done()) {
        const auto line = child.read_line(until);
        if (!line) {
            return "";  // the deadline, or the child's end: the caller judges what it needed
        }
        // Time is taken as the line is read, and an A is measured before apply, which clears
        // pending_ and with it the kind the length belongs to.
        const auto now = Clock::now();
        ready_ = ready_ || *line == "R";
        if (line->starts_with("B ")) {
            began_at_ = now;
        } else if (line->starts_with("A ") && pending_) {
            auto& [total, count] = lengths_[pending_->kind];
            total += now - began_at_;
            ++count;
        }
        if (auto problem = apply(*line); !problem.empty()) {
            return problem;
        }
    }
    return "";
}

std::string CrashRun::aim_inside_a_change(ChildProcess& child, std::uint64_t most_changes) {
    // The kill is aimed at the change that begins after a random number of others, at a random
    // instant of the time such a change has taken so far: most kills land inside one, whatever
    // the speed of the machine, and the rest land just after one ended.
    const auto limit = Clock::now() + std::chrono::seconds(60);
    if (auto problem = read_and_apply(child, limit, [this] { return ready_; });
        !problem.empty() || !ready_) {
        return problem.empty() ? "the child never reported the vault open" : problem;
    }
    // With next_n_ at 20 and most_changes at 4, the aim is one of changes 20 to 23; 20 is the
    // first this child makes.
    const std::int64_t aimed = next_n_ + static_cast<std::int64_t>(random_() % most_changes);
    const auto reached = [&] { return pending_ && pending_->n >= aimed; };
    if (auto problem = read_and_apply(child, limit, reached); !problem.empty() || !reached()) {
        return problem.empty() ? "the child stopped changing the vault" : problem;
    }
    // The first change of a kind has no average yet, and the fallback of 30 ms stands in for it.
    const auto& [total, count] = lengths_[pending_->kind];
    const auto typical = count == 0
                             ? std::chrono::microseconds(30'000)
                             : std::chrono::duration_cast<std::chrono::microseconds>(total / count);
    // A quarter beyond the average, so that slow changes can be hit near their end too. An average
    // of 40 ms gives 0 to 50 ms; the added 1 keeps the modulo from dividing by zero.
    const auto span = static_cast<std::uint64_t>(typical.count()) * 5 / 4 + 1;
    const auto until = Clock::now() + std::chrono::microseconds(random_() % span);
    // Keeps reading while it waits, so a change that ends before the deadline is acknowledged and
    // timed as usual.
    return read_and_apply(child, until, [] { return false; });
}

// A pending copy leaves the vault's expected state unchanged. For an add that never reached the
// file there is no new id, and the result equals state_.
CrashRun::Snapshot CrashRun::with_pending_applied(const Inspection& found) const {
    Snapshot after = state_;
    if (!pending_) {
        return after;
    }
    const std::int64_t n = pending_->n;
    if (pending_->kind == "add") {
        // The one new id, whichever the database gave; a second one makes the check fail.
        for (const auto& [id, entry] : found.entries) {
            if (!state_.entries.contains(id)) {
                after.entries[id] = with_id(entry_for(n), id);
                break;
            }
        }
    } else if (pending_->kind == "update") {
        after.entries[pending_->id] = with_id(entry_for(n), pending_->id);
    } else if (pending_->kind == "delete") {
        after.entries.erase(pending_->id);
    } else if (pending_->kind == "password") {
        after.password = password_for(n);
    }
    return after;
}

std::string CrashRun::check_vault() {
    // The child's next opening must meet a left-behind journal itself, so look at a copy.
    const fs::path look = scratch_ / "coffre.quivane";
    // The journal is copied under the name that belongs to the copied vault, so the pair is
    // inspected as the kill left it.
    copy_if_present(vault_, look);
    copy_if_present(fs::path(vault_.string() + "-journal"), fs::path(look.string() + "-journal"));
    if (fs::exists(look.string() + "-journal")) {
        ++stats_.hot_journals;
    }
    std::vector<std::string> candidates = {state_.password};
    // A password change killed half-way may have left either password in force, and both outcomes
    // are legitimate.
    if (pending_ && pending_->kind == "password") {
        candidates.push_back(password_for(pending_->n));
    }
    const Inspection found = inspector_.inspect(look, candidates, true);
    if (!found.ok()) {
        return "the vault does not open: " + found.problem;
    }
    // Either nothing of the change in flight happened, or all of it.
    const Snapshot after = with_pending_applied(found);
    const bool changes_vault = pending_ && pending_->kind != "copy";
    const bool before =
        found.password == state_.password && compare_entries(state_.entries, found.entries).empty();
    const bool whole = changes_vault && found.password == after.password &&
                       compare_entries(after.entries, found.entries).empty();
    if (pending_) {
        auto& [took, did_not] = stats_.in_flight[pending_->kind];
        // Both can be true, when the change makes no visible difference, as with an add that left
        // no new id; that counts as not having taken effect.
        ++(whole && !before ? took : did_not);
    }
    if (!before && !whole) {
        std::string account = compare_entries(state_.entries, found.entries);
        if (found.password != state_.password) {
            account = "it opens with another password";
        }
        return "the vault is neither as acknowledged nor with change " +
               (pending_ ? std::to_string(pending_->n) + " (" + pending_->kind + ")" : "none") +
               " whole: " + account;
    }
    // The change reached the disk but its A was never read. The model adopts it, or the next kill
    // would be judged against a state the vault has left. pruned_ is worked out first, while
    // state_ still holds the entries from before the change.
    if (whole && !before) {
        pruned_ = pruned_ || !state_.entries.empty();
        state_ = after;
        if (pending_->kind == "password") {
            passwords_.push_back(after.password);
            inspector_.learn(found.salt, after.password);
        }
    }
    inspector_.learn(found.salt, found.password);
    return "";
}

std::string CrashRun::check_copy() {
    std::error_code absent;
    // With the error code, a copies folder that does not exist yet gives an empty loop instead of
    // an exception. The break makes this a count of kills, not of files.
    for (const auto& item : fs::directory_iterator(copy_.parent_path(), absent)) {
        if (is_copy_temporary(item.path().filename().string(), copy_.filename().string())) {
            ++stats_.copy_temporaries;
            break;
        }
    }
    const bool copying = pending_ && pending_->kind == "copy";
    // No copy is fine until one has been acknowledged; from then on, even a kill during the next
    // copy must leave the old one or the new one in place.
    if (!fs::exists(copy_)) {
        return copy_state_ ? "the acknowledged copy is gone" : "";
    }
    std::vector<std::string> candidates;
    if (copy_state_) {
        candidates.push_back(copy_state_->password);
    }
    if (copying) {
        candidates.push_back(state_.password);
    }
    const Inspection found = inspector_.inspect(copy_, candidates, false);
    if (!found.ok()) {
        return "the copy is not a complete vault: " + found.problem;
    }
    const auto matches = [&](const Snapshot& snapshot) {
        return found.password == snapshot.password &&
               compare_entries(snapshot.entries, found.entries).empty();
    };
    if (copy_state_ && matches(*copy_state_)) {
        return "";
    }
    // The copy in flight was finished without its acknowledgement: it becomes the one later kills
    // are held to.
    if (copying && matches(state_)) {
        copy_state_ = state_;
        return "";
    }
    return "the copy holds neither the acknowledged copy nor the one in flight";
}

std::string CrashRun::check_backups() {
    if (!fs::exists(backups_)) {
        return "";
    }
    const bool backing_up = pending_ && pending_->kind != "copy";
    std::vector<std::string> names;
    std::set<std::string> temporaries;
    for (const auto& item : fs::directory_iterator(backups_)) {
        const std::string name = item.path().filename().string();
        if (is_backup_temporary(name)) {
            temporaries.insert(name);
            continue;
        }
        // Pruning removes backups only: anything else would stay there for good.
        if (!is_backup_name(name)) {
            return "a file that pruning never removes is in the backup folder: " + name;
        }
        names.push_back(name);
    }
    // A kill while a backup is written leaves its temporary file, and the next backup's
    // pruning removes it.
    for (const std::string& name : temporaries) {
        // A leftover already known may stay only until a run prunes; a new one needs a change in
        // flight that makes a backup.
        if (stale_temporaries_.contains(name) && pruned_) {
            return "a backup's temporary file outlived the next pruning: " + name;
        }
        if (!stale_temporaries_.contains(name) && !backing_up) {
            return "a backup's temporary file without a backup in flight: " + name;
        }
    }
    // One child has at most one change in flight, so the set can grow by one file per kill.
    if (temporaries.size() > stale_temporaries_.size() + 1) {
        return "more than one backup's temporary file from one kill";
    }
    stats_.backup_temporaries += temporaries.size() > stale_temporaries_.size() ? 1 : 0;
    stale_temporaries_ = temporaries;
    // After this run's last pruning, at most the backup of the change in flight was added; a
    // run without one adds at most that one to what the last run left.
    const std::size_t allowed = (pruned_ ? BACKUP_LIMIT : backups_allowed_) + 1;
    if (names.size() > allowed) {
        return std::to_string(names.size()) + " backups, more than the " + std::to_string(allowed) +
               " that pruning allows";
    }
    // Carries the excess over to the next run. If a kill leaves BACKUP_LIMIT + 1 backups, a
    // following run that does not prune may leave BACKUP_LIMIT + 2; one that prunes is back to
    // BACKUP_LIMIT + 1.
    backups_allowed_ = std::max<std::size_t>(names.size(), BACKUP_LIMIT);
    // A backup gets its name only once it is whole: none may be cut short, not even the one
    // being written when the child died.
    for (const std::string& name : names) {
        // Each backup is inspected when its name first turns up, which keeps the cost of a kill to
        // the new ones.
        if (backups_seen_.contains(name)) {
            continue;
        }
        const Inspection found =
            inspector_.inspect(backups_ / name, passwords_newest_first(), false);
        // An empty backup is a failure too: as in the rule for pruned_, a vault without entries is
        // not expected to be backed up.
        if (!found.ok() || found.entries.empty()) {
            return "backup " + name + " is damaged: " +
                   (found.ok() ? std::string("it holds no entry") : found.problem);
        }
        backups_seen_.insert(name);
    }
    return "";
}

// Looks at names only, one level deep; what the backup folder holds is left to check_backups.
std::string CrashRun::check_folder() {
    const std::pair<fs::path, std::set<std::string>> folders[] = {
        {vault_.parent_path(),
         {"coffre.quivane", "coffre.quivane-journal", "Sauvegardes", "copies"}},
        {copy_.parent_path(), {copy_.filename().string()}},
    };
    // Counts working copies without their journals. The first is excused; a second falls through
    // to the list of allowed names and is reported, and so is a working copy's journal.
    int working_copies = 0;
    for (const auto& [folder, allowed] : folders) {
        if (!fs::exists(folder)) {
            continue;
        }
        for (const auto& item : fs::directory_iterator(folder)) {
            const std::string name = item.path().filename().string();
            // A copy killed half-way leaves its temporary file: its name is unique, so no
            // later copy can take it for its own.
            if (folder == copy_.parent_path() &&
                is_copy_temporary(name, copy_.filename().string())) {
                continue;
            }
            // So does a change killed before its rename: its working copy is never the vault,
            // and the next change removes it, so there is never more than one.
            if (folder == vault_.parent_path() && is_working_copy(name) &&
                !name.ends_with("-journal") && ++working_copies == 1) {
                continue;
            }
            if (!allowed.contains(name)) {
                return "unexpected file left behind: " + item.path().string();
            }
        }
    }
    return "";
}

// Works on the files themselves, not on a scratch copy, and expects state_ to be settled, so call
// it after a kill_once that returned "". Entries of the vault are compared in full, those of the
// copy and the backup by number.
std::string CrashRun::open_for_real() {
    ++stats_.full_opens;
    Vault vault(vault_);
    vault.open(state_.password);
    Entries listed;
    for (const Entry& entry : vault.list_entries()) {
        listed[*entry.id] = entry;
    }
    vault.close();
    if (auto problem = compare_entries(state_.entries, listed); !problem.empty()) {
        return "Vault lists other entries than acknowledged: " + problem;
    }
    if (copy_state_) {
        ++stats_.full_opens;
        Vault copy(copy_);
        copy.open(copy_state_->password);
        if (copy.list_entries().size() != copy_state_->entries.size()) {
            return "the copy lists other entries than it was made with";
        }
    }
    std::string newest;
    // The set is sorted by name, so the last name still on disk wins; names pruned since they were
    // checked are skipped.
    for (const std::string& name : backups_seen_) {
        if (fs::exists(backups_ / name)) {
            newest = name;
        }
    }
    if (!newest.empty()) {
        // The inspection finds out which of the past passwords the backup opens with, and Vault is
        // then given that one.
        const Inspection found =
            inspector_.inspect(backups_ / newest, passwords_newest_first(), false);
        ++stats_.full_opens;
        Vault backup(backups_ / newest);
        backup.open(found.password);
        if (backup.list_entries().size() != found.entries.size()) {
            return "backup " + newest + " lists other entries through Vault";
        }
    }
    return "";
}

}  // namespace quivane::crash
