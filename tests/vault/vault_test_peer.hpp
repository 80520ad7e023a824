#pragma once

// Reaches into a Vault for tests: its key buffer, which they check for wiping, and its two
// seams, the hook between the steps of every write and the clock that names backups.

#include <chrono>
#include <functional>
#include <string_view>
#include <utility>

#include "vault/vault.hpp"

namespace quivane {

struct VaultTestPeer {
    static const Key& key_buffer(const Vault& vault) { return vault.key_; }
    static void set_step_hook(Vault& vault, std::function<void(std::string_view)> hook) {
        vault.step_hook_ = std::move(hook);
    }
    static void set_backup_clock(Vault& vault,
                                 std::function<std::chrono::system_clock::time_point()> clock) {
        vault.backup_clock_ = std::move(clock);
    }
};

}  // namespace quivane
