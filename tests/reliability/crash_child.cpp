// The process that the crash test kills: it opens a vault and changes it without pause,
// reporting each change before it begins and after it is done.
//
//   crash_child changes VAULT COPY PASSWORD SEED FIRST KEYS
//                                                        a long series of changes; KEYS is
//                                                        the file of the keys derived before
//                                                        (KeyFile below), or - for none
//   crash_child create VAULT PASSWORD                    one creation, then exit
//   crash_child lock VAULT immediate|exclusive           holds the write lock until killed
//   crash_child driven VAULT PASSWORD                    changes the vault on orders (below)

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <SQLiteCpp/Exception.h>

#include <iostream>
#include <sstream>

#include "crash_protocol.hpp"
#include "vault/base64.hpp"
#include "vault/kdf.hpp"
#include "vault/vault.hpp"
#include "vault_test_peer.hpp"

using namespace quivane;
using namespace quivane::crash;

namespace {

void report(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(REPORT_FD, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::_Exit(3);  // the test is gone
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string current_salt(const std::string& vault) {
    sqlite3* db = nullptr;
    std::string salt;
    if (sqlite3_open_v2(vault.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'salt'", -1, &query,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW) {
            salt.assign(static_cast<const char*>(sqlite3_column_blob(query, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(query, 0)));
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return salt;
}

std::string to_hex(std::span<const unsigned char> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0xf];
    }
    return text;
}

std::optional<Bytes> from_hex(const std::string& text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

// The keys that the earlier children of one run derived, in a file beside the vault's folder:
// each child would otherwise spend a full key derivation to open a vault whose key a child
// before it derived. One line a key; a line that a kill cut short is passed over. "-": none.
class KeyFile {
  public:
    explicit KeyFile(std::string path) : path_(std::move(path)) {
        if (path_ == "-") {
            return;
        }
        std::ifstream in(path_);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string password, salt, key, more;
            if (!(words >> password >> salt >> key) || (words >> more)) {
                continue;
            }
            const auto password_bytes = from_hex(password);
            const auto salt_bytes = from_hex(salt);
            const auto key_bytes = from_hex(key);
            if (!password_bytes || !salt_bytes || salt_bytes->size() != SALT_BYTES || !key_bytes ||
                key_bytes->size() != KEY_BYTES) {
                continue;
            }
            Key known{};
            std::copy(key_bytes->begin(), key_bytes->end(), known.begin());
            DerivationMemo::remember(std::string(password_bytes->begin(), password_bytes->end()),
                                     *salt_bytes, known);
        }
    }

    // Notes the key of the open vault, under its current salt, in one write.
    void note(const Vault& vault, const std::string& password) const {
        if (path_ == "-") {
            return;
        }
        const std::string line = "\n" + to_hex(as_bytes(password)) + " " +
                                 to_hex(b64decode(current_salt(vault.path().string()))) + " " +
                                 to_hex(VaultTestPeer::key_buffer(vault)) + "\n";
        const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }

  private:
    DerivationMemo memo_;
    std::string path_;
};

[[noreturn]] void run_changes(const std::string& path, const std::string& copy,
                              const std::string& password, std::uint64_t seed, std::int64_t n,
                              const std::string& key_file) {
    const KeyFile keys(key_file);
    Vault vault(path);
    vault.open(password);
    keys.note(vault, password);
    std::vector<std::int64_t> ids;
    for (const Entry& entry : vault.list_entries()) {
        ids.push_back(*entry.id);
    }
    report("R");
    std::mt19937_64 random(seed);
    for (;; ++n) {
        const std::string number = std::to_string(n);
        const auto roll = random() % 1000;
        // Grow to about 40 entries, then hover there; a master password change now and then.
        const std::uint64_t add_share = ids.size() < 40 ? 550 : 300;
        if (roll < 30) {
            report("B " + number + " password");
            vault.change_password(password_for(n));
            report("A " + number + " " + current_salt(path));
            keys.note(vault, password_for(n));
        } else if (roll < 80) {
            report("B " + number + " copy");
            vault.save_copy(copy);
            report("A " + number);
        } else if (ids.empty() || roll < 80 + add_share) {
            report("B " + number + " add");
            const std::int64_t id = vault.add_entry(entry_for(n));
            ids.push_back(id);
            report("A " + number + " " + std::to_string(id));
        } else {
            const std::size_t pick = random() % ids.size();
            const std::string id = std::to_string(ids[pick]);
            if (random() % 2 == 0) {
                report("B " + number + " update " + id);
                Entry entry = entry_for(n);
                entry.id = ids[pick];
                vault.update_entry(entry);
            } else {
                report("B " + number + " delete " + id);
                vault.delete_entry(ids[pick]);
                ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(pick));
            }
            report("A " + number);
        }
    }
}

// Another process holding the database's lock, as a second program on the file would.
[[noreturn]] void hold_lock(const std::string& path, const std::string& mode) {
    sqlite3* db = nullptr;
    const std::string begin = mode == "exclusive" ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, begin.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        report(std::string("E ") + sqlite3_errmsg(db));
        std::_Exit(1);
    }
    report("R");
    for (;;) {
        ::pause();
    }
}

// The outcome of one order: "OK [value]" or "ERR kind text", kind being changed (the master
// password was changed by another program), busy (the lock stayed taken) or other.
std::string outcome_of(Vault& vault, const std::string& order) {
    std::istringstream in(order);
    std::string verb;
    std::int64_t a = 0, b = 0;
    in >> verb >> a >> b;
    try {
        if (verb == "add") {
            return "OK " + std::to_string(vault.add_entry(entry_for(a)));
        }
        if (verb == "batch") {
            const auto ids = vault.add_entries({entry_for(a), entry_for(a + 1)});
            return "OK " + std::to_string(ids.at(0)) + " " + std::to_string(ids.at(1));
        }
        if (verb == "update") {
            Entry entry = entry_for(b);
            entry.id = a;
            vault.update_entry(entry);
            return "OK";
        }
        if (verb == "delete") {
            vault.delete_entry(a);
            return "OK";
        }
        if (verb == "password") {
            vault.change_password(password_for(a));
            return "OK";
        }
        if (verb == "list") {
            return "OK " + std::to_string(vault.list_entries().size());
        }
        return "ERR other unknown order " + order;
    } catch (const VaultChangedError& error) {
        return std::string("ERR changed ") + error.what();
    } catch (const SQLite::Exception& error) {
        const bool busy = (error.getErrorCode() & 0xFF) == SQLITE_BUSY;
        return std::string("ERR ") + (busy ? "busy " : "other ") + error.what();
    } catch (const std::exception& error) {
        return std::string("ERR other ") + error.what();
    }
}

// Takes orders from the standard input, one a line: "pause STEP" makes the next write stop
// at that step, report "S STEP" and wait for a line "go"; any other order is carried out and
// its outcome reported.
[[noreturn]] void run_driven(const std::string& path, const std::string& password) {
    Vault vault(path);
    vault.open(password);
    report("R");
    std::string pause_at;
    VaultTestPeer::set_step_hook(vault, [&](std::string_view step) {
        if (step != pause_at) {
            return;
        }
        pause_at.clear();
        report("S " + std::string(step));
        std::string line;
        if (!std::getline(std::cin, line) || line != "go") {
            std::_Exit(4);  // the test is gone or confused
        }
    });
    std::string order;
    while (std::getline(std::cin, order)) {
        if (order.starts_with("pause ")) {
            pause_at = order.substr(6);
        } else if (order == "quit") {
            break;
        } else {
            report(outcome_of(vault, order));
        }
    }
    vault.close();
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 7 && args[0] == "changes") {
            run_changes(args[1], args[2], args[3], std::stoull(args[4]), std::stoll(args[5]),
                        args[6]);
        }
        if (args.size() == 3 && args[0] == "create") {
            Vault vault(args[1]);
            vault.create(args[2]);
            report("A create");
            return 0;
        }
        if (args.size() == 3 && args[0] == "driven") {
            run_driven(args[1], args[2]);
        }
        if (args.size() == 3 && args[0] == "lock") {
            hold_lock(args[1], args[2]);
        }
        report("E bad arguments");
        return 2;
    } catch (const std::exception& error) {
        report(std::string("E ") + error.what());
        return 1;
    }
}
