// Any bytes as a decrypted entry payload. The reader promises the JSON library's rules: it reads
// exactly the payloads that the library reads as one object of payload fields with text values,
// and the same entry from them. Reading gives an entry whose texts are valid UTF-8 and that
// writes and reads back unchanged, or std::invalid_argument, which the listing turns into the
// damaged-entry error; any other exception would escape the listing undocumented.

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "fuzz_support.hpp"
#include "vault/vault.hpp"

using namespace quivane;
using namespace quivane::fuzz;

namespace {

using Field = std::string Entry::*;

// The entry that the JSON library reads from `payload`, or nothing when it refuses it or finds
// no entry there. A raw NUL byte is in no JSON text; the library alone stops at one as at the
// end of a C string, and the reader refuses it wherever it stands.
std::optional<Entry> read_with_json_library(std::string_view payload) {
    if (payload.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto json =
        nlohmann::json::parse(payload.data(), payload.data() + payload.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("service")) {
        return std::nullopt;
    }
    Entry entry;
    for (const auto& [name, value] : json.items()) {
        Field field = nullptr;
        for (const auto& [known, member] : ENTRY_FIELDS) {
            field = name == known ? member : field;
        }
        if (field == nullptr || !value.is_string()) {
            return std::nullopt;
        }
        entry.*field = value.get<std::string>();
    }
    return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const std::optional<Entry> expected = read_with_json_library(payload);
    Entry entry;
    try {
        entry = parse_entry_payload(payload);
    } catch (const std::invalid_argument&) {
        if (expected) {
            finding("a payload that the JSON library reads as an entry was refused");
        }
        return 0;
    } catch (const std::exception& error) {
        finding("payload refused with an undocumented error: " + describe(error));
    }
    if (!expected) {
        finding("a payload that the JSON library refuses was read");
    }
    if (entry != *expected) {
        finding("the payload was read as another entry than the JSON library reads");
    }
    if (!is_valid_utf8(payload)) {
        finding("a payload that is not valid UTF-8 was read");
    }
    for (const auto& [name, field] : ENTRY_FIELDS) {
        if (!is_valid_utf8(entry.*field)) {
            finding("an entry text is not valid UTF-8");
        }
    }
    if (entry.id) {
        finding("the payload gave the entry an id");
    }
    const std::string written = entry_payload(entry);
    if (parse_entry_payload(written) != entry) {
        finding("an entry does not read back from its own payload");
    }
    return 0;
}
