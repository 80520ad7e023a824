#include <gtest/gtest.h>

#include "vault/normalize.hpp"

namespace quivane {
namespace {

TEST(NormalizeText, FoldsAsTheListingNeeds) {
    const std::pair<const char*, const char*> cases[] = {
        {"Éléphant", "elephant"},
        {"Crème brûlée", "creme brulee"},
        {"ÇA VA", "ca va"},
        {"Straße", "strasse"},
        {"\xef\xac\x81"
         "chier",
         "fichier"},  // the ligature U+FB01
        {"ＢＡＮＱＵＥ", "banque"},
        {"Œuvre", "œuvre"},
        {"Ørsted", "ørsted"},
        {"plain ascii 42", "plain ascii 42"},
        {"MiXeD", "mixed"},
        {"", ""},
        {"ΣΊΣΥΦΟΣ", "σισυφοσ"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalize_text(input), expected) << input;
    }
}

TEST(NormalizeText, ToleratesInvalidUtf8) {
    EXPECT_EQ(normalize_text("a\xff"
                             "B"),
              "a\xef\xbf\xbd"
              "b");
}

}  // namespace
}  // namespace quivane
