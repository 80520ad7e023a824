#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quivane {

// One stored login. Texts are UTF-8; the vault stores them exactly as given.
struct Entry {
    std::string service;
    std::string login;
    std::string password;
    std::string url;
    std::string expiration;
    std::string note;
    std::optional<std::int64_t> id;

    bool operator==(const Entry&) const = default;
};

}  // namespace quivane
