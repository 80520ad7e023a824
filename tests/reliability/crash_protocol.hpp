#pragma once

// What the crash child and the test that kills it agree on: the child's arguments, the lines
// it reports through the pipe, and the content of the entry that change number n writes.
//
// Lines (one write each, so a line is in the pipe whole or not at all):
//   R                 the vault is open; changes begin
//   B n kind [id]     change n begins: add, update id, delete id, copy, password
//   A n [value]       change n is done: the new id for add, the new salt (Base64) for password
//   E text            the child failed; the test fails with the text

#include <cstdint>
#include <string>

#include "vault/entry.hpp"

namespace quivane::crash {

// The pipe's descriptor in the child.
inline constexpr int REPORT_FD = 3;

inline Entry entry_for(std::int64_t n) {
    const std::string number = std::to_string(n);
    return Entry{.service = "Service " + number + " «é»",
                 .login = "login" + number + "@example.org",
                 .password = "mdp-" + number + "-Straße✓",
                 .url = "https://example.org/" + number,
                 .expiration = "2030-" + number,
                 .note = "ligne 1\nfiche " + number,
                 .id = std::nullopt};
}

inline std::string password_for(std::int64_t n) {
    return "mot de passe n°" + std::to_string(n);
}

}  // namespace quivane::crash
