#pragma once

// One crash campaign on one vault: starts the crash child, kills it at a random moment, reads
// what it had acknowledged and checks the files against that, again and again.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "vault_inspector.hpp"

namespace quivane::crash {

// Tallies for the closing report.
struct CrashStats {
    int kills = 0;
    int before_ready = 0;                                  // killed while opening
    int between_changes = 0;                               // no change had begun and not ended
    std::map<std::string, std::pair<int, int>> in_flight;  // kind: (took effect, did not)
    int acknowledged = 0;
    int hot_journals = 0;        // the vault's rollback journal was left behind
    int backup_temporaries = 0;  // kills after which a backup's temporary file remained
    int copy_temporaries = 0;    // kills after which a copy's temporary file remained
    int full_opens = 0;          // real openings through Vault
    std::string summary() const;
};

class CrashRun {
  public:
    CrashRun(std::filesystem::path dir, std::string child, std::uint64_t seed);

    // Creates the vault in this process.
    void create_vault();

    // Starts the child, kills it at a random moment and checks everything. Returns "" or the
    // first broken promise.
    std::string kill_once();

    // Opens the vault, the copy and the newest backup through the Vault class and compares
    // them with what was acknowledged (one key derivation each).
    std::string open_for_real();

    const CrashStats& stats() const { return stats_; }

  private:
    struct Pending {
        std::int64_t n = 0;
        std::string kind;
        std::int64_t id = 0;
    };
    struct Snapshot {
        std::string password;
        Entries entries;
    };

    std::string apply(const std::string& line);
    // Reads and applies the child's lines until `done`, `until` or the child's end; "" or the
    // broken promise.
    std::string read_and_apply(ChildProcess& child, ChildProcess::Clock::time_point until,
                               const std::function<bool()>& done);
    // Lets the child open the vault and begin a few changes, then lets the last one run for a
    // random part of its usual length.
    std::string aim_inside_a_change(ChildProcess& child, std::uint64_t most_changes);
    // The acknowledged state with the change in flight done whole.
    Snapshot with_pending_applied(const Inspection& found) const;
    std::string check_vault();
    std::string check_copy();
    std::string check_backups();
    std::string check_folder();
    std::vector<std::string> passwords_newest_first() const;

    std::filesystem::path dir_, vault_, copy_, backups_, scratch_;
    std::string child_;
    std::mt19937_64 random_;
    VaultInspector inspector_;
    CrashStats stats_;

    // What the child has acknowledged.
    Snapshot state_;
    std::optional<Snapshot> copy_state_;
    std::optional<Pending> pending_;
    std::int64_t next_n_ = 1;
    std::vector<std::string> passwords_;       // every password the vault has had
    std::set<std::string> backups_seen_;       // each one checked whole
    std::set<std::string> stale_temporaries_;  // left by a kill, for the next pruning
    // Backups may outnumber the limit by the ones made since the last pruning, one per kill.
    std::size_t backups_allowed_ = BACKUP_LIMIT;
    bool pruned_ = false;  // a change of this run made (and so pruned) a backup
    bool ready_ = false;   // the child of this run has opened the vault

    // How long each kind of change has taken: the sum and the count, to aim the kills.
    std::map<std::string, std::pair<ChildProcess::Clock::duration, int>> lengths_;
    ChildProcess::Clock::time_point began_at_;
};

}  // namespace quivane::crash
