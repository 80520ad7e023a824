#pragma once

namespace quivane {

// Keeps the process's memory, which holds the vault key and every decrypted entry, out of core
// files and out of reach of other processes of the user: RLIMIT_CORE to 0 and PR_SET_DUMPABLE
// to 0 on Linux; elsewhere nothing. Call it first thing in main. Returns whether every step took
// effect; a refusal is no reason not to start.
bool disable_core_dumps() noexcept;

}  // namespace quivane
