#pragma once

#include "sqlite_util.hpp"
#include "vault.hpp"

namespace quivane {

class Vault::CheckedRead {
  public:
    CheckedRead(const Vault& vault, SQLite::Database& connection);
    ~CheckedRead();
    CheckedRead(const CheckedRead&) = delete;
    CheckedRead& operator=(const CheckedRead&) = delete;

  private:
    void end() noexcept;

    SQLite::Database& connection_;
    bool began_ = false;
};

}  // namespace quivane
