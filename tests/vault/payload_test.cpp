#include <gtest/gtest.h>

#include <optional>
#include <string>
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
        EXPECT_ANY_THROW(parse_entry_service(payload)) << payload;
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

// Payloads written by other JSON writers, or by earlier versions, read as the JSON rules give:
// white space, a byte order mark, every escape, surrogate pairs, a member given twice.
TEST(Payload, ReadsEveryFormThatJsonAllows) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view payload;
        std::string service;
        std::string note;
    } cases[] = {
        {" \t\r\n{ \"service\" : \"S\" , \"note\" :\"n\" } \n"sv, "S", "n"},
        {"\xef\xbb\xbf{\"service\":\"S\"}"sv, "S", ""},
        {R"({"service":"\"\\\/\b\f\n\r\t"})"sv, "\"\\/\b\f\n\r\t", ""},
        {R"({"service":"\u00e9\u00C9\u20ac\ud83d\ude00"})"sv, "é\xc3\x89€😀", ""},
        {R"({"service":"a\u0000b"})"sv, std::string("a\0b", 3), ""},
        {R"({"\u0073ervice":"S"})"sv, "S", ""},
        {R"({"service":"first","note":"n","service":"last"})"sv, "last", "n"},
        {"{\"service\":\"\xf4\x8f\xbf\xbf \xed\x9f\xbf \xe0\xa0\x80 \xf0\x90\x80\x80 \xc2\x80\"}"sv,
         "\xf4\x8f\xbf\xbf \xed\x9f\xbf \xe0\xa0\x80 \xf0\x90\x80\x80 \xc2\x80", ""},
        {"{\"service\":\"\x7f\"}"sv, "\x7f", ""},
        // Only a member's last value counts; an earlier one may be any JSON value.
        {R"({"service":[1,{"a":[]},-0.5e+3],"service":"S","note":true,"note":"n"})"sv, "S", "n"},
        {R"({"note":1e308,"note":{"x":"\u00e9"},"service":"S","note":null,"note":"n"})"sv, "S",
         "n"},
    };
    for (const auto& c : cases) {
        Entry entry;
        ASSERT_NO_THROW(entry = parse_entry_payload(c.payload)) << c.payload;
        EXPECT_EQ(entry.service, c.service) << c.payload;
        EXPECT_EQ(entry.note, c.note) << c.payload;
        Entry service_only;
        ASSERT_NO_THROW(service_only = parse_entry_service(c.payload)) << c.payload;
        EXPECT_EQ(service_only, Entry{.service = c.service}) << c.payload;
    }
}

TEST(Payload, RefusesWhatJsonRefuses) {
    using namespace std::string_view_literals;
    const std::string_view invalid[] = {
        "\xef\xbb{\"service\":\"S\"}"sv,         // a cut byte order mark
        " \xef\xbb\xbf{\"service\":\"S\"}"sv,    // a byte order mark after white space
        "{\"service\":\"S\",}"sv,                // a trailing comma
        "{,\"service\":\"S\"}"sv,                // a leading comma
        "{\"service\" \"S\"}"sv,                 // no colon
        "{\"service\":\"S\" \"note\":\"n\"}"sv,  // no comma
        "{\"service\":\"S\"\f}"sv,               // form feed is no JSON white space
        "{'service':'S'}"sv,                     // single quotes
        "{service:\"S\"}"sv,                     // a bare name
        "{\"service\":\"a\tb\"}"sv,              // a raw control character
        "{\"service\":\"a\x1f b\"}"sv,           // the last raw control character
        "{\"service\":\"a\\x41\"}"sv,            // an unknown escape
        "{\"service\":\"\\u12\"}"sv,             // a short \u escape
        "{\"service\":\"\\u12g4\"}"sv,           // a \u escape that is not hexadecimal
        "{\"service\":\"\\ud83d\"}"sv,           // a lone high surrogate
        "{\"service\":\"\\ud83dx\"}"sv,          // a high surrogate before a plain character
        "{\"service\":\"\\ud83d\\u0041\"}"sv,    // a high surrogate before a non-surrogate
        "{\"service\":\"\\ude00\"}"sv,           // a lone low surrogate
        "{\"service\":\"\xc0\xaf\"}"sv,          // an overlong form
        "{\"service\":\"\xe0\x9f\xbf\"}"sv,      // an overlong three-byte form
        "{\"service\":\"\xf0\x8f\xbf\xbf\"}"sv,  // an overlong four-byte form
        "{\"service\":\"\xed\xa0\x80\"}"sv,      // an encoded surrogate
        "{\"service\":\"\xf4\x90\x80\x80\"}"sv,  // past U+10FFFF
        "{\"service\":\"\xf5\x80\x80\x80\"}"sv,  // a lead byte that never starts a character
        "{\"service\":\"\xc3\"}"sv,              // a cut sequence before the quote
        "{\"service\":\"\xe2\x82\"}"sv,          // a cut three-byte sequence
        "{\"service\":\"\x80\"}"sv,              // a lone continuation byte
        "{\"service\":\"S\\"sv,                  // cut inside an escape
        "{\"service\":\"S\"}}"sv,                // a second closing brace
        "{\"service\":\"S\"}x"sv,                // trailing text
        "{\"service\":true}"sv,                  // not a string
        "{\"service\":\"S\",\"note\":[]}"sv,     // an array value
        "{\"service\":\"S\",\"note\":\"n\",\"note\":0}"sv,      // text first, a number last
        "{\"service\":\"S\",\"note\":1e400,\"note\":\"n\"}"sv,  // past a double's range
        "{\"service\":\"S\",\"note\":[1,],\"note\":\"n\"}"sv,   // a trailing comma inside
        "{\"service\":\"S\",\"note\":01,\"note\":\"n\"}"sv,     // a leading zero
        "{\"service\":\"S\",\"note\":[1}"sv,                    // brackets that do not match
        "{}"sv,                                                 // no service
        "{"sv,                                                  // cut after the brace
    };
    for (const std::string_view payload : invalid) {
        EXPECT_THROW(parse_entry_payload(payload), std::invalid_argument) << payload;
        EXPECT_THROW(parse_entry_service(payload), std::invalid_argument) << payload;
    }
}

// Plain text is stepped over eight bytes at a time: a byte that needs a look of its own must be
// seen wherever it falls in a word, in every member.
TEST(Payload, SeesEverySpecialByteWhereverItFallsInALongText) {
    const struct {
        std::string written;
        std::optional<std::string> read;  // none: refused
    } specials[] = {
        {"\\n", "\n"},
        {"\\\"", "\""},
        {"\\u00e9", "é"},
        {"é", "é"},
        {"\xf0\x9f\x94\x91", "🔑"},
        {"\t", std::nullopt},
        {std::string(1, '\0'), std::nullopt},
        {"\x1f", std::nullopt},
        {"\xff", std::nullopt},
        {"\xc3", std::nullopt},
        {"\x80", std::nullopt},
        {"\\q", std::nullopt},
    };
    for (const auto& special : specials) {
        for (std::size_t before = 0; before < 20; ++before) {
            const std::string head(before, 'a');
            const std::string tail(19 - before, 'z');
            for (const char* member : {"service", "note"}) {
                const std::string text = head + special.written + tail;
                const std::string payload = std::string(member) == "service"
                                                ? "{\"service\":\"" + text + "\"}"
                                                : "{\"service\":\"S\",\"note\":\"" + text + "\"}";
                const std::string where = payload + " at " + std::to_string(before);
                if (!special.read) {
                    EXPECT_THROW(parse_entry_payload(payload), std::invalid_argument) << where;
                    EXPECT_THROW(parse_entry_service(payload), std::invalid_argument) << where;
                    continue;
                }
                const std::string expected = head + *special.read + tail;
                Entry entry;
                ASSERT_NO_THROW(entry = parse_entry_payload(payload)) << where;
                EXPECT_EQ(std::string(member) == "service" ? entry.service : entry.note, expected)
                    << where;
                ASSERT_NO_THROW(entry = parse_entry_service(payload)) << where;
                EXPECT_EQ(entry.service, std::string(member) == "service" ? expected : "S")
                    << where;
            }
        }
    }
}

// Reading the service alone still reads every other member through: what the full reading
// refuses there, it refuses too.
TEST(Payload, ReadingTheServiceAloneRefusesTheOtherMembersAsTheFullReadingDoes) {
    using namespace std::string_view_literals;
    const std::string_view values[] = {
        "\"a\tb\""sv,
        "\"a\\x41\""sv,
        "\"\\ud83d\""sv,
        "\"\xc0\xaf\""sv,
        "\"\xed\xa0\x80\""sv,
        "\"\xf4\x90\x80\x80\""sv,
        "\"\xc3\""sv,
        "\"\x80\""sv,
        "\"S\\"sv,
        "true"sv,
        "[]"sv,
        "\"ok\" \"no\""sv,
    };
    for (const char* member : {"login", "password", "url", "expiration", "note"}) {
        for (const std::string_view value : values) {
            const std::string payload =
                "{\"service\":\"S\",\"" + std::string(member) + "\":" + std::string(value) + "}";
            EXPECT_THROW(parse_entry_payload(payload), std::invalid_argument) << payload;
            EXPECT_THROW(parse_entry_service(payload), std::invalid_argument) << payload;
        }
    }
    EXPECT_THROW(parse_entry_service(R"({"service":"S","other":"x"})"), std::invalid_argument);
}

}  // namespace
}  // namespace quivane
