// Secrets: no entry's decrypted content travels in an error (the event loop prints errors and
// their causes on the standard error stream), and core dumps are off once the program asked.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/process_security.hpp"
#include "vault/cipher.hpp"
#include "vault_fixture.hpp"

namespace quivane {
namespace {

std::string chain_of(const std::exception& error) {
    std::string texts = error.what();
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        texts += "\n" + chain_of(cause);
    }
    return texts;
}

class SecretsTest : public VaultTest {};

// Sealed under the right key, so they pass the cipher and fail only as JSON or UTF-8.
TEST_F(SecretsTest, DamagedEntryErrorsCarryNoPlaintext) {
    const std::string secret = "hunter2-tres-secret";
    const std::string payloads[] = {
        R"({"service":"Banque","password":")" + secret,                  // cut short
        R"({"service":"Banque","password":")" + secret + "\xff\"}",      // not UTF-8
        R"({"service":"Banque","password":")" + secret + "\x01\"}",      // a raw control
        R"({"service":"Banque","password":")" + secret + R"(\ud800"})",  // a lone surrogate
    };
    auto vault = make_vault();
    const Key key = VaultTestPeer::key_buffer(*vault);
    auto db = raw();
    for (const std::string& payload : payloads) {
        const Bytes nonce(NONCE_BYTES, 7);
        const Bytes sealed = aes_gcm_seal(key, nonce, as_bytes(payload), as_bytes(ENTRY_AAD));
        db.exec("DELETE FROM entries");
        SQLite::Statement insert(db,
                                 "INSERT INTO entries (nonce, ciphertext, created_at, updated_at)"
                                 " VALUES (?, ?, 'x', 'x')");
        insert.bind(1, nonce.data(), static_cast<int>(nonce.size()));
        insert.bind(2, sealed.data(), static_cast<int>(sealed.size()));
        insert.exec();
        try {
            vault->list_entries();
            ADD_FAILURE() << "listed a damaged entry: " << payload;
        } catch (const VaultCorruptedError& error) {
            const std::string texts = chain_of(error);
            EXPECT_EQ(texts.find("hunter2"), std::string::npos) << texts;
            EXPECT_NE(texts.find('\n'), std::string::npos) << "the cause is kept";
        }
    }
}

// Checked in a child process: the test process itself must stay dumpable for the sanitizers.
TEST(ProcessSecurity, DisablesCoreDumps) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int failures = 0;
        failures += disable_core_dumps() ? 0 : 1;
        rlimit limit{};
        failures +=
            ::getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur == 0 && limit.rlim_max == 0 ? 0
                                                                                                : 2;
        failures += ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 4;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 refused, 2 RLIMIT_CORE not 0, 4 still dumpable";
}

}  // namespace
}  // namespace quivane
