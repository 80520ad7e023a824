#pragma once

// A vault under an injected fault: every change is tried, each must fail with the error the
// fault causes (or succeed, where the fault does not concern it), and the vault's rows must
// stay byte for byte as they were.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vault/vault.hpp"

namespace quivane::faults {

inline const std::string PASSWORD = "mot de passe d'essai";

// How an operation ended: nothing thrown, or the exception's kind, code and text.
struct Outcome {
    bool failed = false;
    std::string kind;  // "sqlite", "system" or the type's name
    int code = 0;      // SQLite's primary result code, or errno
    std::string text;
    std::string describe() const;
};

Outcome outcome_of(const std::function<void()>& operation);

// What an operation must do under the fault: succeed, or fail with one of these codes.
struct Expect {
    bool fails = true;
    std::set<int> sqlite_codes;
    std::set<int> errnos;
};

class FaultTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A vault in `folder` under the test's folder, holding `entries` entries, open.
    std::unique_ptr<Vault> make_vault(const std::filesystem::path& folder, int entries);

    // Every row of the vault file, as text: meta and entries, each value in hex with its type.
    static std::string rows_of(const std::filesystem::path& vault);

    // Runs each named operation (add, batch, update, delete, copy, password) under the fault. After
    // each: the outcome is as expected and, when `rows_readable`, the rows equal `rows`.
    // `copy_to` is the copy's destination.
    void check_operations(Vault& vault, const std::string& rows,
                          const std::filesystem::path& copy_to,
                          const std::map<std::string, Expect>& expected, bool rows_readable = true);

    // What a failed operation left that it should not have: a file under a backup's name that
    // is not a whole backup, a stray file in the backup folder, a copy's temporary file.
    static std::string leftovers(const std::filesystem::path& backups,
                                 const std::filesystem::path& copy);

    // Once the fault is gone: the same vault still changes, and it opens afterwards with its
    // password and lists what it held plus that change.
    void check_recovers(std::unique_ptr<Vault> vault);

    std::filesystem::path dir;
    std::vector<std::filesystem::path> mounts;  // undone in TearDown, last first
};

}  // namespace quivane::faults
