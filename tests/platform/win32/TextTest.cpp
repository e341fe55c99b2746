/*
 * Checks the conversion between UTF-8 and UTF-16 by MultiByteToWideChar and WideCharToMultiByte.
 * Most cases go the usual Win32 way: a first call without a buffer returns the length needed, a
 * second fills a buffer of that length, and a return of 0 means failure. Malformed text becomes
 * U+FFFD unless the strict flag is passed, which turns it into an error.
 */
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace text_test {

TEST(Win32Text, MultiByteToWideChar) {
    struct Case {
        std::string utf8;
        DWORD flags;
        std::u16string wide; // without the NUL
        DWORD error;         // 0 when the conversion succeeds
    };
    const Case cases[] = {
        {"abc", 0, u"abc", 0},
        {"\xC3\xA9\xE2\x82\xAC", MB_ERR_INVALID_CHARS, u"\u00E9\u20AC", 0},
        {"\xF0\x9F\x93\xB7", MB_ERR_INVALID_CHARS, u"\U0001F4F7", 0},
        {"a\xFF"
         "b",
         0, u"a\uFFFDb", 0},
        {"a\xFF"
         "b",
         MB_ERR_INVALID_CHARS, u"", ERROR_NO_UNICODE_TRANSLATION},
        {"\xC0\x80", MB_ERR_INVALID_CHARS, u"", ERROR_NO_UNICODE_TRANSLATION},     // overlong
        {"\xED\xA0\x80", MB_ERR_INVALID_CHARS, u"", ERROR_NO_UNICODE_TRANSLATION}, // surrogate
        {"\xF4\x90\x80\x80", MB_ERR_INVALID_CHARS, u"", ERROR_NO_UNICODE_TRANSLATION},
        {"\xE2\x82", 0, u"\uFFFD\uFFFD", 0}, // cut short
    };
    for (const Case& c : cases) {
        // Clearing the code first means that a match below comes from this call and not from an
        // earlier case.
        SetLastError(0);
        // A length of -1 takes the text together with its NUL. The size is asked for under CP_ACP
        // and the text converted under CP_UTF8, so both code pages must agree.
        int needed = MultiByteToWideChar(CP_ACP, c.flags, c.utf8.c_str(), -1, nullptr, 0);
        if (c.error != 0) {
            EXPECT_EQ(needed, 0) << c.utf8;
            EXPECT_EQ(GetLastError(), c.error) << c.utf8;
            continue;
        }
        // The size counts UTF-16 units, not characters: U+1F4F7 is a surrogate pair, so with the
        // NUL it needs 3.
        ASSERT_EQ(needed, static_cast<int>(c.wide.size()) + 1) << c.utf8;
        std::u16string out(needed, u'#');
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, c.flags, c.utf8.c_str(), -1, out.data(), needed),
                  needed);
        EXPECT_EQ(out, c.wide + u'\0') << c.utf8;
    }
}

TEST(Win32Text, WideCharToMultiByte) {
    // One byte for the letter, four for the surrogate pair, two for U+00E9 and one for the NUL
    // make the 8 expected.
    const WCHAR text[] = {u'a', 0xD83D, 0xDCF7, 0x00E9, 0};
    int needed =
        WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(needed, 8);
    std::string out(needed, '#');
    // Starts as TRUE so that the check below fails unless the call writes FALSE.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), needed, "?", &usedDefault), 8);
    EXPECT_EQ(out, std::string("a\xF0\x9F\x93\xB7\xC3\xA9", 8));
    EXPECT_FALSE(usedDefault);

    // No NUL ends this text, so its length of 3 has to be passed.
    const WCHAR lone[] = {u'x', 0xDC00, u'y'};
    EXPECT_EQ(
        WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, lone, 3, nullptr, 0, nullptr, nullptr),
        0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    char replaced[8] = {};
    // The lone surrogate becomes the three bytes of U+FFFD: 1 + 3 + 1 = 5.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, 3, replaced, 8, nullptr, nullptr), 5);
    EXPECT_EQ(std::string(replaced, 5), "x\xEF\xBF\xBDy");
}

TEST(Win32Text, RefusesBadArgumentsAndShortBuffers) {
    WCHAR small[2];
    // With its NUL the text needs 4 units, without it 3; neither fits in 2.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, small, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, small, 2), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", 2, small, 2), 2); // no NUL asked for
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A length of 0 is an error, not an empty text.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, nullptr, 0), 0);
    char narrow[2];
    const WCHAR wide[] = {u'a', u'b', u'c', 0};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

} // namespace text_test
} // namespace
