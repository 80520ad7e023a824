#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "vault/vault.hpp"
#include "vault_test_peer.hpp"

namespace quivane {

inline const std::string PASSWORD = "correct horse";

// The names of the items in `folder`; none when it does not exist.
inline std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code absent;
    for (auto it = std::filesystem::directory_iterator(folder, absent);
         it != std::filesystem::directory_iterator(); ++it) {
        names.insert(it->path().filename().string());
    }
    return names;
}

// The whole content of `file`, for comparing a file before and after.
inline std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every test runs in a folder of its own, removed afterwards.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quivane-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;
};

class VaultTest : public TempDirTest {
  protected:
    std::filesystem::path vault_path() const { return dir / "coffre.quivane"; }

    // A created vault, open.
    std::unique_ptr<Vault> make_vault() {
        auto vault = std::make_unique<Vault>(vault_path());
        vault->create(PASSWORD);
        return vault;
    }

    // A second connection to the vault file, for looking at or damaging its rows.
    SQLite::Database raw(const std::filesystem::path& file) const {
        return SQLite::Database(file, SQLite::OPEN_READWRITE);
    }
    SQLite::Database raw() const { return raw(vault_path()); }

    static Entry sample(std::string service) {
        return Entry{.service = std::move(service),
                     .login = "moi@example.org",
                     .password = "s3cret",
                     .url = "example.org",
                     .expiration = "2030",
                     .note = "ligne 1\nligne 2",
                     .id = std::nullopt};
    }

    static std::vector<std::string> services(const std::vector<Entry>& entries) {
        std::vector<std::string> out;
        for (const auto& entry : entries) {
            out.push_back(entry.service);
        }
        return out;
    }
};

// Runs `action` and returns the text of the exception of type E it throws ("" if none).
template <typename E, typename F>
std::string error_text(F&& action) {
    try {
        action();
    } catch (const E& error) {
        return error.what();
    }
    return "";
}

}  // namespace quivane
