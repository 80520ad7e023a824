// Any bytes to b64decode, as bytes and as text: both read alike, a refusal is
// std::invalid_argument, and what decodes is exactly what b64encode writes for the result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "fuzz_support.hpp"
#include "vault/base64.hpp"

using namespace quivane;
using namespace quivane::fuzz;

namespace {

template <typename Input>
std::optional<Bytes> decoded(Input input) {
    try {
        return b64decode(input);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        finding("b64decode refused with an undocumented error: " + describe(error));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto from_bytes = decoded(bytes);
    const auto from_text = decoded(text);
    if (from_bytes != from_text) {
        finding("bytes and text decode differently");
    }
    if (from_bytes && b64encode(*from_bytes) != text) {
        finding("a value that b64encode never writes was decoded");
    }
    const std::string encoded = b64encode(bytes);
    if (encoded.size() != (size + 2) / 3 * 4 ||
        b64decode(encoded) != Bytes(bytes.begin(), bytes.end())) {
        finding("encoding does not round-trip");
    }
    return 0;
}
