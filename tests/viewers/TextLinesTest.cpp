#include "viewers/TextLines.h"
#include "core/FileByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "viewers/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Characters of advance/64 pixels each, a run of them as wide as their advances' sum rounded
// to the nearest pixel (a half up): a font whose advances are not whole pixels. Counts what it
// is asked.
class CFractionalMeasure : public CTextMeasure {
public:
    CFractionalMeasure(int32_t advance, int32_t space) : m_advance(advance) {
        spaceWidth = space;
        tabWidth = 4 * space;
        lineHeight = 1;
    }
    int32_t MeasureText(const char* text, int32_t length) const override {
        ++runs;
        CFixedTextMeasure characters(1, 1);
        return (characters.MeasureText(text, length) * m_advance + 32) / 64;
    }
    mutable int64_t runs = 0;
    mutable int64_t advances = 0;

protected:
    int32_t MeasureAdvance(uint32_t codePoint) const override {
        ++advances;
        // A combining acute accent takes no width, as it sits on the letter before it.
        return codePoint == 0x301 ? 0 : m_advance;
    }

private:
    int32_t m_advance;
};

std::vector<int64_t> BreakWith(const CTextMeasure& measure, const std::string& text,
                               int32_t width) {
    CLineTable table;
    int64_t height;
    EXPECT_EQ(BreakLines(measure, width, -1, text.data(), static_cast<int64_t>(text.size()), &table,
                         &height),
              0u);
    return Entries(table);
}

// A word is as wide as a run of it measures: its characters' advances added up, then rounded;
// blanks are whole pixels.
TEST(BreakLines, AWordIsAsWideAsItsAdvancesAddedUpAndRounded) {
    struct Case {
        const char* name;
        int32_t advance; // in 64ths of a pixel
        std::string text;
        int32_t width;
        std::vector<int64_t> entries;
    };
    const Case cases[] = {
        // 7.8125 pixels a letter, as DejaVu Sans Mono of 13 pixels: ten make 78.125, which a
        // run measures as 78; letters rounded one by one (8) would let nine fit.
        {"ten letters of 7.8125 fit 78 pixels", 500, "abcdefghijk", 78, {0, 10, 11}},
        // Two halves make one pixel; three make 1.5, which a run rounds up to 2.
        {"a run of 1.5 pixels is 2", 32, "abc", 1, {0, 2, 3}},
        // Words of 1.25 pixels measure 1 each: with the space both fit 3 pixels, where their
        // exact sum, 3.5, would not.
        {"each word rounded on its own", 40, "ab ab", 3, {0, 5}},
    };
    for (const Case& c : cases) {
        const CFractionalMeasure measure(c.advance, 1);
        EXPECT_EQ(BreakWith(measure, c.text, c.width), c.entries) << c.name;
    }
}

// However long a line or a word, each character is measured once for the font and the breaking
// only adds up advances: no run of the text is measured.
TEST(BreakLines, EachCharacterIsMeasuredOnceHoweverLongTheLine) {
    std::string letters;
    for (int i = 0; letters.size() < (32u << 10); ++i)
        letters += static_cast<char>('a' + i * 7 % 26);
    std::string ideographs; // 2000 different ones, three bytes each
    for (uint32_t i = 0; i < 2000; ++i) {
        const uint32_t codePoint = 0x4E00 + i;
        ideographs += static_cast<char>(0xE0 | codePoint >> 12);
        ideographs += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        ideographs += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    for (const std::string& text : {letters, ideographs + ideographs}) {
        const CFractionalMeasure measure(500, 8);
        const std::vector<int64_t> entries = BreakWith(measure, text, 400);
        const int64_t characters = text == letters ? 26 : 2000;
        EXPECT_EQ(measure.advances, characters);
        EXPECT_EQ(measure.runs, 0);
        // 51 characters of 7.8125 pixels make 398.4: every line but the last holds 51.
        const int64_t bytes = text == letters ? 1 : 3;
        ASSERT_GT(entries.size(), 2u);
        for (size_t i = 1; i + 1 < entries.size(); ++i)
            ASSERT_EQ(entries[i] - entries[i - 1], 51 * bytes) << i;
    }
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

// Text in memory broken a slice at a time has the lines of the whole text broken at once,
// whatever the slices: among them lines ended by the most characters without width a line holds
// (a long run of accents), and by the most bytes (characters of 1/64 pixel).
TEST(CMemoryText, SlicesGiveTheLinesOfTheWholeText) {
    std::string words;
    for (int i = 0; i < 3000; ++i)
        words += "word " + std::string(i % 37, 'x') + (i % 5 ? " " : "\r\n") +
                 (i % 700 == 0 ? std::string(500, 'y') : "");
    std::string accents = "a";
    for (int i = 0; i < 40000; ++i)
        accents += "\xCC\x81"; // U+0301
    struct Case {
        const char* name;
        std::string text;
        int32_t advance;
        int32_t width;
        int64_t longest; // the longest line in bytes
    };
    const Case cases[] = {
        {"words and accents", words + "\n" + accents + "\nend", 500, 300,
         1 + 2 * TEXT_LINE_WIDTHLESS_MAX},
        {"characters of 1/64 pixel", std::string(100000, 'x'), 1, 1000, TEXT_LINE_BYTES_MAX},
    };
    for (const Case& c : cases) {
        const CFractionalMeasure measure(c.advance, 8);
        const std::vector<int64_t> whole = BreakWith(measure, c.text, c.width);
        int64_t longest = 0;
        for (size_t i = 1; i < whole.size(); ++i)
            longest = std::max(longest, whole[i] - whole[i - 1]);
        EXPECT_EQ(longest, c.longest) << c.name;

        for (int64_t slice : {int64_t{1}, int64_t{100000}, int64_t{1} << 30}) {
            CMemoryText memory;
            memory.SetText(c.text.data(), static_cast<int64_t>(c.text.size()));
            bool done = false;
            // The first page: the lines asked for and no more; then slices of the size.
            ASSERT_EQ(memory.BreakSlice(measure, c.width, int64_t{1} << 30, 2, &done), 0u);
            EXPECT_FALSE(done);
            EXPECT_EQ(memory.Lines().Count(), 3);
            for (int guard = 0; !done && guard < 100000; ++guard)
                ASSERT_EQ(memory.BreakSlice(measure, c.width, slice, 0, &done), 0u);
            ASSERT_TRUE(done);
            EXPECT_EQ(Entries(memory.Lines()), whole) << c.name << " " << slice;
            std::string line;
            ASSERT_EQ(memory.ReadLine(1, &line), 0u);
            EXPECT_EQ(line, c.text.substr(static_cast<size_t>(whole[1]),
                                          static_cast<size_t>(whole[2] - whole[1])));
            EXPECT_EQ(memory.ReadLine(static_cast<int64_t>(whole.size()), &line),
                      ERROR_INVALID_PARAMETER);
        }
    }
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
