#include <gtest/gtest.h>

#include "vault/normalize.hpp"
#include "vault/service_search.hpp"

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

// Names of Latin characters with capitals take a faster road than the rest of Unicode; both
// must fold alike. Each character from U+0000 to U+024F is folded beside a CJK character,
// which sends the whole text the general way, and alone.
TEST(NormalizeText, LatinTextFoldsAsTheGeneralRoad) {
    const std::string cjk = "\xe4\xb8\x80";  // U+4E00, which folding leaves as it is
    for (char32_t c = 1; c < 0x250; ++c) {
        std::string character;
        if (c < 0x80) {
            character.push_back(static_cast<char>(c));
        } else {
            character.push_back(static_cast<char>(0xC0 | (c >> 6)));
            character.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        const std::string general = normalize_text(character + cjk + character);
        const std::string alone = normalize_text(character);
        EXPECT_EQ(general, alone + cjk + alone) << "U+" << std::hex << static_cast<int>(c);
    }
    EXPECT_EQ(normalize_text("Banque 123 ÉCOLE ǅ ß İ"), "banque 123 ecole dz ss i");
}

TEST(NormalizeText, ToleratesInvalidUtf8) {
    EXPECT_EQ(normalize_text("a\xff"
                             "B"),
              "a\xef\xbf\xbd"
              "b");
}

// The names are searched in one block: a match is within one name, never across two.
TEST(ServiceSearch, FoldedNamesContainTheFoldedQuery) {
    std::vector<std::string> folded;
    for (const char* name : {"École des Loisirs", "ECOLOGIE", "Banque", "Quebec", ""}) {
        folded.push_back(normalize_text(name));
    }
    const FoldedNames names(folded);
    const struct {
        const char* typed;
        std::vector<std::size_t> found;
    } cases[] = {
        {"éco", {0, 1}},       {"des l", {0}},  {"BANQ", {2}},
        {"equeb", {}},         {"quebec", {3}}, {"sec", {}},
        {"", {0, 1, 2, 3, 4}}, {" ", {0}},      {"banquequebec", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names.matching(search_query(c.typed)), c.found) << c.typed;
    }
    // Narrowing a search looks only at what the shorter one found.
    EXPECT_EQ(names.matching_among({0, 1}, search_query("ecolo")), std::vector<std::size_t>{1});
    EXPECT_EQ(names.matching_among({2}, search_query("eco")), std::vector<std::size_t>{});
}

}  // namespace
}  // namespace quivane
