/*
 * Runs the rules for typed entries and new master passwords over tables of input and expected
 * outcome. Both rule functions answer with a null pointer for acceptance or with the French
 * message to show, so the wording is checked too. Applying the rules to an entry also rewrites
 * some of its fields in place, but only once the entry is accepted.
 */
#include <gtest/gtest.h>

#include "vault/entry_rules.hpp"

namespace quivane {
namespace {

TEST(EntryRules, TrimmingRemovesWhiteSpaceOfEveryKindAndNothingElse) {
    // Only the two ends are trimmed: the no-break space and the space inside "un deux" both stay.
    const std::pair<const char*, const char*> cases[] = {
        {"  Forum  ", "Forum"},
        {"\t\n\r\v\fForum\n", "Forum"},
        // No-break, em, ideographic and narrow no-break spaces; NEL; line and paragraph
        // separators.
        {"\u00a0\u2003\u3000Banque\u202f\u0085", "Banque"},
        {"\u2028Ligne\u2029", "Ligne"},
        {"un\u00a0 deux", "un\u00a0 deux"},
        // Not white space: a zero-width space, a byte order mark, a lone combining mark.
        {"\u200bx\ufeff", "\u200bx\ufeff"},
        {" \u0301", "\u0301"},
        {"   ", ""},
        {"", ""},
        // An invalid sequence reads as U+FFFD, as the window's text fields would hold it.
        {" a\xff ", "a\ufffd"},
        {"\xe2\x80", "\ufffd"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(trimmed_text(input), expected) << input;
    }
}

TEST(EntryRules, TheDialogsFieldsAndTheRequiredService) {
    Entry entry{.service = " Forum\u00a0",
                .login = " moi ",
                .password = " pw ",
                .url = "\thttps://forum.fr\n",
                .expiration = " 12/2030 ",
                .note = " note \n"};
    // Service, address and expiration come back trimmed. Login, password and note keep their
    // spaces, since those may belong to the value.
    EXPECT_EQ(apply_entry_rules(entry), nullptr);
    EXPECT_EQ(entry.service, "Forum");
    EXPECT_EQ(entry.url, "https://forum.fr");
    EXPECT_EQ(entry.expiration, "12/2030");
    EXPECT_EQ(entry.login, " moi ");
    EXPECT_EQ(entry.password, " pw ");
    EXPECT_EQ(entry.note, " note \n");

    // This service is nothing but white space, so it is empty once trimmed. The refusal must come
    // before the address is written back.
    Entry blank{.service = "\u3000\n", .url = " x "};
    EXPECT_STREQ(apply_entry_rules(blank), "Le nom du service est obligatoire.");
    EXPECT_EQ(blank.url, " x ") << "a refused entry is left as typed";
}

TEST(EntryRules, NewMasterPasswordsCountCharactersNotBytes) {
    using enum NewMasterPassword;
    const char* first_short = "Choisis un mot de passe d'au moins quatre caractères.";
    const char* change_short = "Choisis un mot de passe maître d'au moins huit caractères.";
    const char* differ = "Les deux mots de passe sont différents.";
    // The minimum is four characters for a first password and eight for a change: "éàèùâêî" is 14
    // bytes but seven characters, so a change to it is refused.
    const struct {
        const char* password;
        const char* confirmation;
        NewMasterPassword where;
        const char* refusal;
    } cases[] = {
        {"abc", "abc", first, first_short},
        {"abcd", "abcd", first, nullptr},
        {"éàè", "éàè", first, first_short},  // six bytes, three characters
        {"éàèù", "éàèù", first, nullptr},
        {"   ", "   ", first, first_short},  // spaces count, and nothing is trimmed
        {"    ", "    ", first, nullptr},
        {"abcdefg", "abcdefg", change, change_short},
        {"éàèùâêî", "éàèùâêî", change, change_short},
        {"éàèùâêîô", "éàèùâêîô", change, nullptr},
        {"abcdefgh", "abcdefgX", change, differ},
        {"abcd", "abce", first, differ},
        {"abc", "autre chose", first, first_short},  // too short is said first
        {"abcdefgh", "abcdefgh ", change, differ},
    };
    for (const auto& c : cases) {
        const char* refusal = new_master_password_refusal(c.password, c.confirmation, c.where);
        // EXPECT_STREQ takes two null pointers as equal and a null as different from any text, so
        // acceptance needs no branch of its own.
        EXPECT_STREQ(refusal, c.refusal) << c.password << " / " << c.confirmation;
    }
}

TEST(EntryRules, Utf8Validity) {
    // The last two cases are well-formed bit patterns that UTF-8 forbids: a slash spread over two
    // bytes, and U+D800.
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"maître", true},
        {"\xf0\x9f\x94\x91", true},
        {"abc\xff", false},
        {"\xc3", false},
        {"\xc0\xaf", false},      // overlong
        {"\xed\xa0\x80", false},  // a surrogate
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(text), valid) << text;
    }
}

}  // namespace
}  // namespace quivane
