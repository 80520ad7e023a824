#pragma once

// Reaches into a Vault for tests: its key buffer, which they check for wiping, and its seams:
// the hook between the steps of every write, the clock that names backups and the time it
// waits for another program's lock.

#include <chrono>
#include <functional>
#include <string_view>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "vault/vault.hpp"

namespace quivane {

struct VaultTestPeer {
    static const Key& key_buffer(const Vault& vault) { return vault.key_; }
    static void set_step_hook(Vault& vault, std::function<void(std::string_view)> hook) {
        vault.file_.set_step_hook(std::move(hook));
    }
    // Applies to the open connection and to every later one.
    static void set_busy_timeout(Vault& vault, int milliseconds) {
        vault.file_.set_busy_timeout(milliseconds);
    }
    // How old the file's last write must be for a listing to state the file as it read it.
    static void set_settle_time(Vault& vault, std::int64_t nanoseconds) {
        vault.settle_ns_ = nanoseconds;
    }
    static void set_backup_clock(Vault& vault,
                                 std::function<std::chrono::system_clock::time_point()> clock) {
        vault.file_.set_backup_clock(std::move(clock));
    }
};

}  // namespace quivane
