#include "documents/password.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace quivane {
namespace {

constexpr std::string_view kLower = "abcdefghijkmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view kDigits = "23456789";
constexpr std::string_view kSpecials = "!#$%&*+-=?@_";

bool in(std::string_view group, char c) {
    return group.find(c) != std::string_view::npos;
}

bool in_alphabet(char c) {
    return in(kLower, c) || in(kUpper, c) || in(kDigits, c) || in(kSpecials, c);
}

TEST(GeneratePassword, DefaultLengthIsEighteen) {
    EXPECT_EQ(generate_password().size(), 18u);
}

// Every length from 4 to 64, many draws each: the shape of each result, and the alphabet as
// a whole over all of them.
TEST(GeneratePassword, EveryLengthHasEachGroupAndOnlyTheAlphabet) {
    constexpr int kDraws = 150;
    std::set<char> seen;
    for (int length = 4; length <= 64; ++length) {
        for (int draw = 0; draw < kDraws; ++draw) {
            const std::string password = generate_password(length);
            ASSERT_EQ(password.size(), static_cast<std::size_t>(length));
            for (char c : password) {
                ASSERT_TRUE(in_alphabet(c)) << "'" << c << "' in " << password;
                ASSERT_EQ(std::string_view("lIO01 \"'`,.;:/\\()[]{}<>^|~").find(c),
                          std::string_view::npos)
                    << password;
                seen.insert(c);
            }
            auto has = [&](std::string_view group) {
                return std::any_of(password.begin(), password.end(),
                                   [&](char c) { return in(group, c); });
            };
            ASSERT_TRUE(has(kLower)) << password;
            ASSERT_TRUE(has(kUpper)) << password;
            ASSERT_TRUE(has(kDigits)) << password;
            ASSERT_TRUE(has(kSpecials)) << password;
        }
    }
    EXPECT_EQ(seen.size(), 69u);
}

// At length 4 each group gives exactly one character, and the shuffle moves every group to
// every place.
TEST(GeneratePassword, LengthFourIsOneOfEachGroupAtRandomPlaces) {
    const std::string_view groups[] = {kLower, kUpper, kDigits, kSpecials};
    bool group_at[4][4] = {};
    for (int draw = 0; draw < 400; ++draw) {
        const std::string password = generate_password(4);
        ASSERT_EQ(password.size(), 4u);
        for (int g = 0; g < 4; ++g) {
            const auto count = std::count_if(password.begin(), password.end(),
                                             [&](char c) { return in(groups[g], c); });
            ASSERT_EQ(count, 1) << password;
            for (int place = 0; place < 4; ++place) {
                if (in(groups[g], password[static_cast<std::size_t>(place)])) {
                    group_at[g][place] = true;
                }
            }
        }
    }
    for (int g = 0; g < 4; ++g) {
        for (int place = 0; place < 4; ++place) {
            EXPECT_TRUE(group_at[g][place]) << "group " << g << " never at place " << place;
        }
    }
}

// Each character's frequency over many passwords against its exact expectation: one pick in
// its own group per password plus the free picks among all 69. A pick by plain modulo of a
// random byte favours the first 49 characters of the alphabet by a third; chi-square catches
// that far beyond chance (68 degrees of freedom: 150 is exceeded with odds below 1e-8).
TEST(GeneratePassword, CharacterFrequenciesAreUnbiased) {
    constexpr int kLength = 64;
    constexpr int kDraws = 3000;
    std::map<char, int> counts;
    for (int draw = 0; draw < kDraws; ++draw) {
        for (char c : generate_password(kLength)) {
            ++counts[c];
        }
    }
    double chi_square = 0;
    for (std::string_view group : {kLower, kUpper, kDigits, kSpecials}) {
        const double per_password = 1.0 / static_cast<double>(group.size()) + (kLength - 4) / 69.0;
        const double expected = per_password * kDraws;
        for (char c : group) {
            const double difference = counts[c] - expected;
            chi_square += difference * difference / expected;
        }
    }
    EXPECT_LT(chi_square, 150.0);
}

TEST(GeneratePassword, RepeatedCallsDiffer) {
    std::set<std::string> results;
    for (int i = 0; i < 50; ++i) {
        results.insert(generate_password());
    }
    EXPECT_EQ(results.size(), 50u);
}

class GeneratePasswordTooShort : public testing::TestWithParam<int> {};

TEST_P(GeneratePasswordTooShort, FailsWithTheMessage) {
    try {
        (void)generate_password(GetParam());
        FAIL() << "no error for length " << GetParam();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(),
                     "Un mot de passe généré doit contenir au moins quatre caractères.");
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, GeneratePasswordTooShort,
                         testing::Values(3, 2, 1, 0, -1, -18, INT_MIN));

}  // namespace
}  // namespace quivane
