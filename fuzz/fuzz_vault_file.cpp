// Any bytes as the vault file: opening gives the vault or one of its documented errors, and
// an opened vault lists its entries or reports a damaged one.

#include <cstddef>
#include <cstdint>

#include "fuzz_sql.hpp"

using namespace quivane;
using namespace quivane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = scratch_dir() / "coffre.quivane";
    std::filesystem::remove(scratch_dir() / "coffre.quivane-journal");
    write_file(path, {data, size});
    Vault vault(path);
    if (open_checked(vault, PASSWORD) == OpenOutcome::opened) {
        list_checked(vault);
    }
    vault.close();
    return 0;
}
