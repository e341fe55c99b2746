#include "viewers/TextLines.h"
#include "core/FileByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "viewers/TextFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace text_lines_test {

std::vector<int64_t> Entries(const CLineTable& table) {
    std::vector<int64_t> entries;
    for (int64_t i = 0; i < table.Count(); ++i)
        entries.push_back(table.At(i));
    return entries;
}

// Lines of text broken at width characters of one pixel each.
std::vector<int64_t> Break(const std::string& text, int32_t width) {
    CFixedTextMeasure measure(1, 1);
    CLineTable table;
    int64_t height;
    EXPECT_EQ(BreakLines(measure, width, -1, text.data(), static_cast<int64_t>(text.size()), &table,
                         &height),
              0u);
    EXPECT_EQ(height, table.Count() - 1);
    return Entries(table);
}

TEST(BreakLines, Cases) {
    struct Case {
        const char* name;
        std::string text;
        int32_t width;
        std::vector<int64_t> entries;
    };
    const Case cases[] = {
        {"empty", "", 10, {0}},
        {"fits", "hello", 10, {0, 5}},
        {"n lines give n + 1 entries", "a\nb\nc\n", 10, {0, 2, 4, 6}},
        {"last line without end", "a\nb", 10, {0, 2, 3}},
        {"word moves whole after a blank", "hello world", 10, {0, 6, 11}},
        {"first word cut where it passes", "abcdefghijklmno", 10, {0, 10, 15}},
        {"long word after a blank moves, then is cut", "ab abcdefghijklm", 10, {0, 3, 13, 16}},
        {"blank that passes ends the line before it", "abcdefghij k", 10, {0, 10, 12}},
        {"CR, CR LF and CR CR LF are one end each", "a\rb\r\nc\r\r\nd", 10, {0, 2, 5, 9, 10}},
        {"CR CR alone are two ends", "a\r\rb", 10, {0, 2, 3, 4}},
        // Tabs are four spaces wide: two fit in 10, the third ends the line.
        {"tabs", "\t\t\tx", 10, {0, 2, 4}},
        // A UTF-8 sequence is one character: ten of them fit, never half of one.
        {"utf8 characters",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         10,
         {0, 20, 24}},
        // Where no character starts between the fitting part and the half of the rest, the
        // cut goes to the next character, not into the middle of this one.
        {"utf8 characters of three bytes and two", "\xE9\xAA\x9A\xC2\x9A", 1, {0, 3, 5}},
        // Nothing fits a width of 0, yet every line takes one character.
        {"zero width", "ab \xE2\x82\xAC", 0, {0, 1, 2, 3, 6}},
        {"line end belongs to the line", "abcdefghij\nk", 10, {0, 11, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Break(c.text, c.width), c.entries) << c.name;
}

TEST(BreakLines, HeightLimitStopsOncePassed) {
    CFixedTextMeasure measure(1, 10);
    CLineTable table;
    int64_t height;
    const std::string text = "1\n2\n3\n4\n5\n6\n";
    EXPECT_EQ(BreakLines(measure, 100, 25, text.data(), static_cast<int64_t>(text.size()), &table,
                         &height),
              0u);
    EXPECT_EQ(height, 30);
    EXPECT_EQ(table.Count(), 4);
}

TEST(CLineTable, OffsetsPast32BitsAndManyPages) {
    CLineTable table;
    std::vector<int64_t> offsets;
    int64_t offset = 0;
    for (int i = 0; i < 5000; ++i) {
        offsets.push_back(offset);
        ASSERT_TRUE(table.Append(offset));
        // Mostly short steps, now and then one that does not fit 32 bits.
        offset += i % 997 == 0 ? (int64_t{5} << 32) : 80 + i % 7;
    }
    ASSERT_EQ(table.Count(), 5000);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(table.At(i), offsets[i]) << i;
    EXPECT_EQ(table.At(5000), -1);
    EXPECT_EQ(table.At(-1), -1);
}

// The streamed text gives the same lines, at their file offsets, as the loaded text broken at
// once, whatever the slice size.
TEST(CStreamedText, SlicesGiveTheLinesOfTheWholeText) {
    std::string source;
    for (int i = 0; i < 200; ++i)
        source += "word " + std::string(i % 23, 'x') + " caf\xC3\xA9 \xF0\x9F\x98\x80" +
                  (i % 3 ? "\r\n" : " ") + (i % 50 == 0 ? std::string(70, 'y') : "");
    const std::string sourcePath = UniqueTestPath(".txt");
    ASSERT_TRUE(WriteWholeFile(sourcePath, source));
    const CFixedTextMeasure measure(1, 1);
    const int32_t width = 17;
    CLineTable expected;
    int64_t height;
    ASSERT_EQ(BreakLines(measure, width, -1, source.data(), static_cast<int64_t>(source.size()),
                         &expected, &height),
              0u);

    for (const char* encoding : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
        std::string path = sourcePath;
        if (std::string(encoding) != "UTF-8") {
            path = UniqueTestPath(".txt");
            const std::string mark = encoding[6] == 'L' ? "\xFF\xFE" : "\xFE\xFF";
            const std::string encoded =
                RunToolChecked({"iconv", "-f", "UTF-8", "-t", encoding, sourcePath});
            ASSERT_FALSE(HasFailure()) << encoding;
            ASSERT_TRUE(WriteWholeFile(path, mark + encoded));
        }
        for (int64_t slice : {97, 256, 4096}) {
            CFileByteStream stream;
            ASSERT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
            CStreamedText text;
            ASSERT_EQ(text.Open(&stream), 0u);
            bool done = false;
            for (int guard = 0; !done && guard < 100000; ++guard)
                ASSERT_EQ(text.BreakSlice(measure, width, slice, 0, &done), 0u);
            ASSERT_TRUE(done);
            ASSERT_EQ(text.Lines().Count(), expected.Count()) << encoding << " " << slice;
            for (int64_t i = 0; i + 1 < expected.Count(); ++i) {
                std::string line;
                ASSERT_EQ(text.ReadLine(i, &line), 0u);
                ASSERT_EQ(line,
                          source.substr(static_cast<size_t>(expected.At(i)),
                                        static_cast<size_t>(expected.At(i + 1) - expected.At(i))))
                    << encoding << " slice " << slice << " line " << i;
            }
            EXPECT_EQ(text.Lines().At(text.Lines().Count() - 1), text.TextEnd());
        }
    }
}

TEST(CStreamedText, ASliceEndInsideACharacterLeavesItWhole) {
    // Slices of 16 bytes: the first ends after the lead byte of é; at width 0 every line is one
    // character, and é must be one line, as breaking the whole text gives.
    const std::string source = std::string(15, 'a') + "\xC3\xA9" + "bc";
    const std::string path = UniqueTestPath(".txt");
    ASSERT_TRUE(WriteWholeFile(path, source));
    const CFixedTextMeasure measure(1, 1);
    CLineTable expected;
    int64_t height;
    ASSERT_EQ(BreakLines(measure, 0, -1, source.data(), static_cast<int64_t>(source.size()),
                         &expected, &height),
              0u);
    CFileByteStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
    CStreamedText text;
    ASSERT_EQ(text.Open(&stream), 0u);
    bool done = false;
    for (int guard = 0; !done && guard < 100; ++guard)
        ASSERT_EQ(text.BreakSlice(measure, 0, 16, 0, &done), 0u);
    ASSERT_TRUE(done);
    ASSERT_EQ(text.Lines().Count(), expected.Count());
    for (int64_t i = 0; i < expected.Count(); ++i)
        EXPECT_EQ(text.Lines().At(i), expected.At(i)) << i;
}

TEST(CStreamedText, FirstPageWithoutReadingOnAndAFileThatShrank) {
    std::string source;
    for (int i = 0; i < 20000; ++i)
        source += "line " + std::to_string(i) + "\n";
    const std::string path = UniqueTestPath(".txt");
    ASSERT_TRUE(WriteWholeFile(path, source));
    CFileByteStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
    CStreamedText text;
    ASSERT_EQ(text.Open(&stream), 0u);
    const CFixedTextMeasure measure(1, 1);
    bool done;
    ASSERT_EQ(text.BreakSlice(measure, 80, 1 << 20, 40, &done), 0u);
    EXPECT_FALSE(done);
    EXPECT_EQ(text.Lines().Count(), 41);
    std::string line;
    ASSERT_EQ(text.ReadLine(39, &line), 0u);
    EXPECT_EQ(line, "line 39\n");
    EXPECT_EQ(text.ReadLine(40, &line), 0u);
    EXPECT_EQ(text.ReadLine(41, &line), ERROR_INVALID_PARAMETER);

    // The file loses its end while shown: the text ends where its bytes end (what the stream
    // still holds in its buffer included).
    ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
    for (int guard = 0; !done && guard < 1000; ++guard)
        ASSERT_EQ(text.BreakSlice(measure, 80, 4096, 0, &done), 0u);
    EXPECT_TRUE(done);
    EXPECT_LT(text.TextEnd(), static_cast<int64_t>(source.size()));
    EXPECT_EQ(text.Lines().At(text.Lines().Count() - 1), text.TextEnd());
}

} // namespace text_lines_test
} // namespace
