// The process of the rename test, run with the rename shim preloaded (rename_shim.cpp):
//
//   rename_child VAULT ARRIVING PASSWORD add|update|password
//
// On each line "run N" of its standard input it opens the vault, arms the shim to rename
// ARRIVING over VAULT just before the Nth file system call from there, makes its one change and
// reports on REPORT_FD "D SHIM|OUTCOME|KEPT": what the shim did ("unfired", or "fired CALL
// before|after" the swap), "OK" or "ERR text", and the conflict copy the change said it kept.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>

#include "crash_protocol.hpp"
#include "vault/vault.hpp"

using namespace quivane;

namespace {

void report(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(crash::REPORT_FD, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::_Exit(3);
        }
        done += static_cast<std::size_t>(n);
    }
}

Entry entry(const std::string& service) {
    return Entry{.service = service,
                 .login = "moi@example.org",
                 .password = "s3cret",
                 .url = "",
                 .expiration = "",
                 .note = "",
                 .id = std::nullopt};
}

void change(Vault& vault, const std::string& kind) {
    if (kind == "add") {
        vault.add_entry(entry("nouvelle"));
    } else if (kind == "update") {
        Entry edited = entry("a modifiée");
        edited.id = 1;
        vault.update_entry(edited);
    } else {
        vault.change_password("un nouveau mot de passe");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        report("E bad arguments");
        return 2;
    }
    const std::string path = argv[1], arriving = argv[2], password = argv[3], kind = argv[4];
    using Arm = void (*)(long, const char*, const char*);
    using Result = const char* (*)();
    const auto arm = reinterpret_cast<Arm>(::dlsym(RTLD_DEFAULT, "quivane_rename_shim_arm"));
    const auto result =
        reinterpret_cast<Result>(::dlsym(RTLD_DEFAULT, "quivane_rename_shim_result"));
    if (arm == nullptr || result == nullptr) {
        report("E the rename shim is not loaded");
        return 2;
    }
    report("R");
    std::string order;
    while (std::getline(std::cin, order) && order.starts_with("run ")) {
        std::string outcome = "OK";
        std::string kept;
        try {
            Vault vault(path);
            vault.open(password);
            vault.on_kept_copy([&](const std::filesystem::path& copy) { kept = copy.string(); });
            arm(std::stol(order.substr(4)), arriving.c_str(), path.c_str());
            try {
                change(vault, kind);
            } catch (const std::exception& error) {
                outcome = std::string("ERR ") + error.what();
            }
        } catch (const std::exception& error) {
            outcome = std::string("ERR opening: ") + error.what();
        }
        report("D " + std::string(result()) + "|" + outcome + "|" + kept);
    }
    return 0;
}
