#pragma once

#include <string>
#include <vector>

namespace quivane::fuzz {

struct ImportSeed {
    std::string target;
    std::string name;
    std::string content;
};

// A few exports of each import family: a CSV under each known header (and with semicolons and
// tabs), this program's JSON, Bitwarden's JSON and KeePass's XML.
std::vector<ImportSeed> import_seeds();

}  // namespace quivane::fuzz
