#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The entry's six texts, each by its name in every file the program reads or writes (the sealed
// payload, the export's columns and members, the JSON import), in the order they appear there.
inline constexpr std::array<std::pair<std::string_view, std::string Entry::*>, 6> ENTRY_FIELDS{{
    {"service", &Entry::service},
    {"login", &Entry::login},
    {"password", &Entry::password},
    {"url", &Entry::url},
    {"expiration", &Entry::expiration},
    {"note", &Entry::note},
}};

}  // namespace quivane
