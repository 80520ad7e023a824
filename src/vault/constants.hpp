#pragma once

#include <cstddef>
#include <string_view>

namespace quivane {

inline constexpr std::string_view VAULT_FILENAME = "coffre.quivane";
inline constexpr int BACKUP_LIMIT = 20;

// Part of the file format: every vault ever written depends on these exact bytes.
inline constexpr std::string_view CHECK_VALUE = "Quivane coffre v1: cle OK.!";
inline constexpr std::string_view CHECK_AAD = "quivane/check-rec/v1";
inline constexpr std::string_view ENTRY_AAD = "quivane/entry-rec/v1";
static_assert(CHECK_VALUE.size() == 27);
static_assert(CHECK_AAD.size() == 20);
static_assert(ENTRY_AAD.size() == 20);

inline constexpr std::size_t KEY_BYTES = 32;
inline constexpr std::size_t SALT_BYTES = 16;
inline constexpr std::size_t NONCE_BYTES = 12;
inline constexpr std::size_t TAG_BYTES = 16;

// scrypt parameters (RFC 7914) and the memory the derivation may use.
inline constexpr unsigned long long SCRYPT_N = 32768;
inline constexpr unsigned SCRYPT_R = 8;
inline constexpr unsigned SCRYPT_P = 1;
inline constexpr unsigned long long SCRYPT_MAX_MEMORY = 64ull * 1024 * 1024;

}  // namespace quivane
