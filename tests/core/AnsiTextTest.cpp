/*
 * Checks conversion between UTF-8 and UTF-16 text and the case folding of narrow strings. A
 * successful conversion returns a block that the caller releases with free; null or malformed
 * input returns null.
 */
#include "core/AnsiText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
namespace ansi_text_test {

TEST(AnsiText, ConvertsBothWays) {
    struct Case {
        const char* ansi;
        std::u16string wide;
    };
    const Case cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
        {"\xF0\x9F\x93\xB7", u"\U0001F4F7"}, // a surrogate pair
    };
    for (const Case& c : cases) {
        WCHAR* wide = AnsiToWide(c.ansi);
        ASSERT_NE(wide, nullptr) << c.ansi;
        EXPECT_EQ(std::u16string(wide), c.wide) << c.ansi;
        char* back = WideToAnsi(wide);
        ASSERT_NE(back, nullptr) << c.ansi;
        EXPECT_STREQ(back, c.ansi);
        std::free(wide);
        std::free(back);
    }
}

TEST(AnsiText, InvalidInputGivesNothing) {
    EXPECT_EQ(AnsiToWide(nullptr), nullptr);
    EXPECT_EQ(WideToAnsi(nullptr), nullptr);
    // In turn: a byte that never occurs in UTF-8, a lead byte cut off from its second byte, an
    // overlong slash, and an encoded surrogate.
    for (const char* bad : {"\xFF", "ab\xC3", "\xC0\xAF", "\xED\xA0\x80"})
        EXPECT_EQ(AnsiToWide(bad), nullptr) << "invalid UTF-8";
    // A high surrogate must be followed by a low one, not by a letter.
    const WCHAR lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(WideToAnsi(lone), nullptr);
}

TEST(AnsiText, CaseFoldingTouchesAsciiLettersOnly) {
    EXPECT_EQ(CompareAnsiNoCase("Photo.JPG", "photo.jpg"), 0);
    EXPECT_LT(CompareAnsiNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareAnsiNoCase("b", "A"), 0);
    EXPECT_LT(CompareAnsiNoCase("ab", "abc"), 0);
    // These are the small and capital e with acute accent, which stay different.
    EXPECT_NE(CompareAnsiNoCase("\xC3\xA9", "\xC3\x89"), 0);
    EXPECT_EQ(AnsiToUpper('q'), 'Q');
    EXPECT_EQ(AnsiToUpper('\xE9'), '\xE9');
    EXPECT_EQ(AnsiToLower('Q'), 'q');
}

} // namespace ansi_text_test
} // namespace
