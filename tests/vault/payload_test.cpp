#include <gtest/gtest.h>

#include <string_view>

#include "vault/vault.hpp"

namespace quivane {
namespace {

TEST(Payload, HasTheExactCompactForm) {
    const Entry entry{.service = "Élan \"q\" \\",
                      .login = "l",
                      .password = "p\x01\t",
                      .url = "",
                      .expiration = "e",
                      .note = "a\nb",
                      .id = 42};
    EXPECT_EQ(entry_payload(entry),
              "{\"service\":\"Élan \\\"q\\\" \\\\\",\"login\":\"l\",\"password\":\"p\\u0001\\t\","
              "\"url\":\"\",\"expiration\":\"e\",\"note\":\"a\\nb\"}");
}

TEST(Payload, RoundTripsEveryKindOfText) {
    const Entry entry{.service = "Zürich ✓ 🔑",
                      .login = "quote\" back\\slash",
                      .password = std::string("ctl\x01\x1f\x7f", 6),
                      .url = "https://exemple.fr/?a=1&b=<2>",
                      .expiration = "  espaces  ",
                      .note = "ligne 1\r\nligne 2\n\nfin",
                      .id = std::nullopt};
    EXPECT_EQ(parse_entry_payload(entry_payload(entry)), entry);
}

TEST(Payload, MissingOptionalMembersAreEmpty) {
    const Entry entry = parse_entry_payload(R"({"password":"x","service":"S"})");
    EXPECT_EQ(entry.service, "S");
    EXPECT_EQ(entry.password, "x");
    EXPECT_EQ(entry.login, "");
    EXPECT_EQ(entry.note, "");
}

TEST(Payload, RefusesWhatIsNotAnEntry) {
    const char* invalid[] = {
        R"({"login":"x"})",                    // no service
        R"({"service":"S","extra":"x"})",      // unknown member
        R"({"service":"S","id":"1"})",         // the id is never sealed
        R"(["service","S"])",                  // an array
        R"({"service":1})",                    // not a string
        R"({"service":"S","note":null})",      // not a string
        R"({"service":{"a":"b"}})",            // nested
        R"({"service":"S"} {"service":"T"})",  // trailing data
        R"({"service":"S")",                   // truncated
        "{\"service\":\"\xff\"}",              // invalid UTF-8
        "",                                    // nothing
        R"("service")",                        // a bare string
    };
    for (const char* payload : invalid) {
        EXPECT_ANY_THROW(parse_entry_payload(payload)) << payload;
    }
}

// The JSON parser stops at a NUL byte as at the end of its input; whatever follows must not
// slip through as part of a valid entry.
TEST(Payload, RefusesANulByteAnywhere) {
    using namespace std::string_view_literals;
    const std::string_view invalid[] = {
        "{\"service\":\"S\"}\0"sv,
        "{\"service\":\"S\"}\0 garbage \xff\xfe"sv,
        "\0{\"service\":\"S\"}"sv,
    };
    for (const std::string_view payload : invalid) {
        EXPECT_THROW(parse_entry_payload(payload), std::invalid_argument) << payload.size();
    }
}

}  // namespace
}  // namespace quivane
