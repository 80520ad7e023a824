#pragma once

#include "sqlite_util.hpp"
#include "vault.hpp"

namespace quivane {

class Vault::CheckedRead {
  public:
    // Follows a file renamed over the path first (VaultFile::follow_path), unless a write holds the
    // connection already.
    explicit CheckedRead(Vault& vault);
    SQLite::Database& connection() { return connection_; }
    ~CheckedRead();
    CheckedRead(const CheckedRead&) = delete;
    CheckedRead& operator=(const CheckedRead&) = delete;

  private:
    static SQLite::Database& follow(Vault& vault);
    void end() noexcept;

    SQLite::Database& connection_;
    bool began_ = false;
};

}  // namespace quivane
