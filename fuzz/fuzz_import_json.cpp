// Any bytes as a JSON export: this program's own (a list) or Bitwarden's (an object), as the
// import recognises them. Entries or a refusal naming its line or its item, the same on a second
// reading, and no password in a note.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

#include "import_check.hpp"

using namespace quivane;
using namespace quivane::fuzz;

namespace {

SourceTexts members(const std::string& content) {
    SourceTexts texts;
    const nlohmann::json document = nlohmann::json::parse(content);
    std::vector<const nlohmann::json*> open = {&document};
    while (!open.empty()) {
        const nlohmann::json& value = *open.back();
        open.pop_back();
        if (value.is_object()) {
            for (const auto& [key, member] : value.items()) {
                texts.push_back(key);
                open.push_back(&member);
            }
        } else if (value.is_array()) {
            for (const nlohmann::json& item : value) {
                open.push_back(&item);
            }
        } else if (value.is_string()) {
            texts.push_back(value.get<std::string>());
        } else {
            texts.push_back(value.dump());
        }
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const char first = first_character(input);
    if (first != '[' && first != '{') {
        return 0;
    }
    check_import(input, {}, members, {"ligne", "élément", "« items »", "« folders »", "chiffré"});
    return 0;
}
