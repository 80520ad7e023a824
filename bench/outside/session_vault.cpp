// Writes the vaults that quivane_session opens, so that the session program itself links
// nothing that the real program does not:
//   session_vault N PATH    a vault of N window entries at PATH, under the sessions' password.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/bench_vaults.hpp"
#include "support/session_password.hpp"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: session_vault N PATH\n");
        return 2;
    }
    quivane::bench::write_vault(argv[2], quivane::bench::SESSION_PASSWORD, std::stoi(argv[1]),
                                quivane::bench::window_entry);
    return 0;
}
