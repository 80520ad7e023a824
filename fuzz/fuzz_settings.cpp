// Any bytes as the settings file. Loading never fails and leaves the file alone; what it
// loads is a JSON object (empty for an unusable file) that saving writes in the documented
// form and that loads back unchanged.

#include <cstddef>
#include <cstdint>

#include "app/settings.hpp"
#include "fuzz_support.hpp"

using namespace quivane;
using namespace quivane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = scratch_dir() / "settings";
    const auto path = folder / "configuration.json";
    std::filesystem::create_directories(folder);
    write_file(path, {data, size});

    Settings settings(path);
    if (!settings.data().is_object()) {
        finding("loaded settings are not an object");
    }
    if (read_file(path) != Bytes(data, data + size)) {
        finding("loading changed the settings file");
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!settings.data().empty() && !is_valid_utf8(input)) {
        finding("a file that is not UTF-8 gave settings");
    }
    try {
        settings.save();
    } catch (const std::exception& error) {
        finding("saving loaded settings failed: " + describe(error));
    }
    const Bytes written = read_file(path);
    const std::string_view text(reinterpret_cast<const char*>(written.data()), written.size());
    if (!is_valid_utf8(text) || text.empty() || text.back() != '}') {
        finding("the saved settings file is not in the written form");
    }
    const Settings reloaded(path);
    if (reloaded.data() != settings.data()) {
        finding("saved settings do not load back unchanged");
    }
    return 0;
}
