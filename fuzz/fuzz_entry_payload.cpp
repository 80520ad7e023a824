// Any bytes as a decrypted entry payload. Reading gives an entry whose texts are valid UTF-8
// and that writes and reads back unchanged, or std::invalid_argument, which the listing turns
// into the damaged-entry error; any other exception would escape the listing undocumented.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "fuzz_support.hpp"
#include "vault/vault.hpp"

using namespace quivane;
using namespace quivane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    Entry entry;
    try {
        entry = parse_entry_payload(payload);
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::exception& error) {
        finding("payload refused with an undocumented error: " + describe(error));
    }
    if (!is_valid_utf8(payload)) {
        finding("a payload that is not valid UTF-8 was read");
    }
    for (const std::string* text : {&entry.service, &entry.login, &entry.password, &entry.url,
                                    &entry.expiration, &entry.note}) {
        if (!is_valid_utf8(*text)) {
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
