#pragma once

#include <string>
#include <utility>

#include "vault/entry.hpp"

namespace quivane::testing {

// An entry with the texts given, in the order of the entry's fields; the others empty.
inline Entry entry(std::string service, std::string login = "", std::string password = "",
                   std::string url = "", std::string expiration = "", std::string note = "") {
    return Entry{.service = std::move(service),
                 .login = std::move(login),
                 .password = std::move(password),
                 .url = std::move(url),
                 .expiration = std::move(expiration),
                 .note = std::move(note),
                 .id = std::nullopt};
}

}  // namespace quivane::testing
