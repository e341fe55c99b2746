/*
 * Checks how text is read from byte streams: the character table, line reading and a scanf-like
 * scanner. Most inputs come from memory; FileOver supplies a real file where a read has to cross
 * the end of the stream's buffer. The tests look at the return value and the stored values, and
 * often call Rest to see which bytes were left unread. That last check matters because a scan that
 * fails may already have consumed part of its input.
 */
#include "core/StreamText.h"
#include "core/CharClass.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {
namespace stream_text_test {

// Uses EXPECT rather than ASSERT because a fatal assertion can't return from a function with a
// result. A failed write or open is therefore reported, but the caller still gets a stream.
std::unique_ptr<CByteStream> FileOver(const std::string& bytes) {
    std::string path = UniqueTestPath(".txt");
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    auto stream = std::make_unique<CFileByteStream>();
    EXPECT_EQ(stream->Open(path.c_str(), GENERIC_READ), 1);
    return stream;
}

// What is left to read, consumed.
std::string Rest(CByteStream* stream) {
    // Stops at the first read that doesn't deliver one byte, so a failing stream looks the same
    // here as one at its end.
    std::string rest;
    char byte;
    while (stream->Read(&byte, 1) == 1)
        rest += byte;
    return rest;
}

TEST(CharClassTable, DigitValuesAndClasses) {
    struct Case {
        // Unsigned, so that 0xFF is passed on as 255 and not as a negative char.
        uint8_t c;
        uint8_t digit;
        uint8_t type;
    };
    // Hex digits of either case carry CHARCLASS_OTHER, while the letters after f have class 0.
    // Blanks are 1, brackets, "=" and the backslash 2, line ends 3; "{" is not grouped with "[".
    const Case cases[] = {
        {'0', 0, CHARCLASS_OTHER},     {'9', 9, CHARCLASS_OTHER},     {'a', 10, CHARCLASS_OTHER},
        {'F', 15, CHARCLASS_OTHER},    {'g', CHARCLASS_NO_DIGIT, 0},  {'x', CHARCLASS_NO_DIGIT, 0},
        {' ', CHARCLASS_NO_DIGIT, 1},  {'\t', CHARCLASS_NO_DIGIT, 1}, {'[', CHARCLASS_NO_DIGIT, 2},
        {']', CHARCLASS_NO_DIGIT, 2},  {'=', CHARCLASS_NO_DIGIT, 2},  {'\\', CHARCLASS_NO_DIGIT, 2},
        {'\n', CHARCLASS_NO_DIGIT, 3}, {'\r', CHARCLASS_NO_DIGIT, 3}, {',', CHARCLASS_NO_DIGIT, 0},
        {0xFF, CHARCLASS_NO_DIGIT, 0}, {'\0', CHARCLASS_NO_DIGIT, 0}, {'{', CHARCLASS_NO_DIGIT, 0},
    };
    for (const Case& c : cases) {
        // The cast makes a failure message print the code as a number; a uint8_t would be printed
        // as a raw character.
        EXPECT_EQ(HexDigitValue(c.c), c.digit) << int(c.c);
        EXPECT_EQ(CharClassOf(c.c), c.type) << int(c.c);
    }
}

TEST(StreamReadLine, LinesEndAfterTheLineFeedOrTheSize) {
    auto stream = MemoryOver(std::string("ab\r\ncd", 6));
    char line[128];
    ASSERT_EQ(StreamReadLine(line, sizeof(line), stream.get()), line);
    EXPECT_STREQ(line, "ab\r\n");
    ASSERT_EQ(StreamReadLine(line, sizeof(line), stream.get()), line);
    EXPECT_STREQ(line, "cd");
    // The end of the data gives an empty line, not a failure.
    ASSERT_EQ(StreamReadLine(line, sizeof(line), stream.get()), line);
    EXPECT_STREQ(line, "");

    stream = MemoryOver("abcdefg\nh");
    char small[4] = {'x', 'x', 'x', 'x'};
    // Size 1 has room for the NUL alone, so no input is consumed: the pieces read below still
    // start at "abc". Size 0 has no room even for the NUL and gives null.
    ASSERT_EQ(StreamReadLine(small, 1, stream.get()), small);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[1], 'x');
    EXPECT_EQ(StreamReadLine(small, 0, stream.get()), nullptr);
    // A size of 4 means three bytes and a NUL per call. The line feed ends the third piece early,
    // and "h" starts a new one.
    for (const char* piece : {"abc", "def", "g\n", "h", ""}) {
        ASSERT_EQ(StreamReadLine(small, sizeof(small), stream.get()), small);
        EXPECT_STREQ(small, piece);
    }

    // A NUL byte is copied like any other.
    stream = MemoryOver(std::string("a\0b\nc", 5));
    ASSERT_EQ(StreamReadLine(line, sizeof(line), stream.get()), line);
    // Compared as memory because a string comparison would stop at the NUL after "a". The fifth
    // byte is the terminator the call adds.
    EXPECT_EQ(std::memcmp(line, "a\0b\n\0", 5), 0);
    EXPECT_EQ(Rest(stream.get()), "c");
}

TEST(StreamReadLine, LineAcrossTheFileBufferAndFailingStream) {
    // The first line ends after the stream's first buffer, so the read must refill mid-line.
    std::string first(STREAM_BUFFER_UNIT + 99, 'x');
    first += '\n';
    auto stream = FileOver(first + "second\n");
    std::string line(first.size() + 10, '\0');
    ASSERT_NE(StreamReadLine(line.data(), static_cast<int32_t>(line.size()), stream.get()),
              nullptr);
    // Going through c_str() cuts the string at the terminator, dropping the unused end of the
    // oversized buffer.
    EXPECT_EQ(std::string(line.c_str()), first);
    ASSERT_NE(StreamReadLine(line.data(), static_cast<int32_t>(line.size()), stream.get()),
              nullptr);
    EXPECT_STREQ(line.c_str(), "second\n");

    // A stream that was never opened makes the first read fail. The result is null and not the
    // empty line of a normal end, yet the buffer is still terminated at its start.
    CFileByteStream closed;
    char buffer[16] = "unchanged";
    EXPECT_EQ(StreamReadLine(buffer, sizeof(buffer), &closed), nullptr);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(closed.error, ERROR_NOT_READY);
}

TEST(StreamScanFormatted, IntegerConversions) {
    // The count is the number of values stored, and rest is the input that must remain unread
    // after the call.
    struct Case {
        const char* format;
        const char* input;
        int32_t count;
        int32_t value;
        const char* rest;
    };
    // The scanner looks at a byte before taking it, so "abc" stays whole under %d. A sign already
    // taken is not given back: "- 1" leaves " 1". With %i the prefix picks the base, so "017" is 1
    // * 8 + 7 = 15, and with %o the 8 in "0178" ends the number. 4294967298 is 2^32 + 2 and is
    // stored as 2.
    const Case cases[] = {
        {"%d", "  -42x", 1, -42, "x"},  {"%d", "+7", 1, 7, ""},
        {"%d", "abc", 0, 0, "abc"},     {"%d", "", 0, 0, ""},
        {"%d", "   ", 0, 0, ""},        {"%3d", "12345", 1, 123, "45"},
        {"%2d", "-5", 1, -5, ""},       {"%1d", "-5", 0, 0, "5"}, // the width is spent on the sign
        {"%i", "0x1F,", 1, 31, ","},    {"%i", "017 ", 1, 15, " "},
        {"%i", "-017", 1, -15, ""},     {"%i", "19", 1, 19, ""},
        {"%i", "0", 1, 0, ""},          {"%o", "0178", 1, 15, "8"},
        {"%x", "1f", 1, 31, ""},        {"%x", "0X1fz", 1, 31, "z"},
        {"%X", "ff", 1, 255, ""},       {"%u", "4294967295", 1, -1, ""},
        {"%d", "4294967298", 1, 2, ""}, // wraps in 32 bits
        {"%D", "12", 1, 12, ""},        {"%Id", "12", 1, 12, ""},
        {"%I32d", "12", 1, 12, ""},     {"%ld", "12", 1, 12, ""},
        {"%lld", "12", 1, 12, ""},      {"%*d", "12 ", 0, 0, " "},
        {"%d", "-", 0, 0, ""},          {"%d", "- 1", 0, 0, " 1"},
        {"x%d", "x5", 1, 5, ""},        {"x%d", "y5", 0, 0, "y5"},
        {"%%%d", "%9", 1, 9, ""},       {" %d", "\t\n 3", 1, 3, ""},
        {"%0d", "  12", 0, 0, "12"}, // an explicit width of 0 only skips the whitespace
        {"%0d%d", "  12", 1, 12, ""},   {"%[0-9]", "12", 0, 0, "12"},
        {"%s", "word", 0, 0, "word"}, // a string needs a width
        {"%I", "0x10", 1, 16, ""},    // a lone I reads like i
    };
    for (const Case& c : cases) {
        auto stream = MemoryOver(c.input);
        // Two zeroed targets serve formats with one or two conversions. Their sum is compared, so
        // a case such as "%0d%d" needn't say which target received the number.
        int32_t value = 0;
        int32_t second = 0;
        EXPECT_EQ(StreamScanFormatted(stream.get(), c.format, &value, &second), c.count)
            << c.format << " on " << c.input;
        EXPECT_EQ(value + second, c.value) << c.format << " on " << c.input;
        EXPECT_EQ(Rest(stream.get()), c.rest) << c.format << " on " << c.input;
    }
}

TEST(StreamScanFormatted, StorageSizesFollowTheModifiers) {
    auto stream = MemoryOver("-2 70000 -3 0x123456789 1f");
    int16_t shortValue[2] = {0x1111, 0x1111};
    // The filled first element shows that all eight bytes are written: storing just the low half
    // of -3 would leave 0x11111111 above it.
    int64_t wide[2] = {0x1111111111111111, 0};
    uintptr_t pointer = 0;
    EXPECT_EQ(StreamScanFormatted(stream.get(), "%hd %hd %I64d %I64x %p", &shortValue[0],
                                  &shortValue[1], &wide[0], &wide[1], &pointer),
              5);
    EXPECT_EQ(shortValue[0], -2);
    // 70000 - 65536 = 4464 is what fits in the 16 bits that %hd stores.
    EXPECT_EQ(shortValue[1], static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(wide[0], -3);
    // This value needs 33 bits, so it would be cut short by a 32-bit conversion.
    EXPECT_EQ(wide[1], 0x123456789);
    EXPECT_EQ(pointer, 0x1fu);

    // %n stores what this call has consumed, and is not counted.
    stream = MemoryOver("17 rest");
    int32_t value = 0, consumed = 0;
    EXPECT_EQ(StreamScanFormatted(stream.get(), "%d%n", &value, &consumed), 1);
    EXPECT_EQ(value, 17);
    EXPECT_EQ(consumed, 2);
    // The stream now stands two bytes in, but the consumed count starts again from 0 with each
    // call.
    EXPECT_EQ(StreamScanFormatted(stream.get(), "%n", &consumed), 0);
    EXPECT_EQ(consumed, 0);
}

TEST(StreamScanFormatted, FloatConversions) {
    struct Case {
        const char* format;
        const char* input;
        int32_t count;
        double value;
        const char* rest;
    };
    // Once taken, a sign, point or exponent letter stays consumed even if no digit follows, so
    // "-x" and "1e+x" both leave "x". The width counts the point too: %3f takes "1.2" from
    // "1.2345".
    const Case cases[] = {
        {"%f", "3.5e+2 ", 1, 350.0, " "},
        {"%f", "-.25", 1, -0.25, ""},
        {"%f", "7.", 1, 7.0, ""},
        {"%e", "1e3x", 1, 1000.0, "x"},
        {"%g", "2E-1", 1, 0.2, ""},
        {"%f", "1ex", 1, 1.0, "x"}, // the e without digits is consumed, the number ends before
        {"%f", "1e+x", 1, 1.0, "x"},
        {"%f", "+", 0, 0.0, ""},
        {"%f", "-x", 0, 0.0, "x"},
        {"%f", ".x", 0, 0.0, "x"},
        {"%f", "abc", 0, 0.0, "abc"},
        {"%3f", "1.2345", 1, 1.2, "345"},
        {"%f", "1,5", 1, 1.0, ",5"}, // the point is '.' whatever the locale
        {"%0f%f", " 2.5", 1, 2.5, ""},
    };
    for (const Case& c : cases) {
        auto stream = MemoryOver(c.input);
        float value = 0, second = 0;
        EXPECT_EQ(StreamScanFormatted(stream.get(), c.format, &value, &second), c.count)
            << c.format << " on " << c.input;
        // The unused target stays 0, so the sum is the number read. The comparison allows for
        // float rounding, as 1.2 and 0.2 have no exact binary form.
        EXPECT_FLOAT_EQ(value + second, static_cast<float>(c.value))
            << c.format << " on " << c.input;
        EXPECT_EQ(Rest(stream.get()), c.rest) << c.format << " on " << c.input;
    }

    // With l (and L, and h) the value is a double.
    auto stream = MemoryOver("0.1 0.2 0.3");
    double values[3] = {};
    EXPECT_EQ(StreamScanFormatted(stream.get(), "%lf %Lf %hf", &values[0], &values[1], &values[2]),
              3);
    // Exact comparison is intended: a value that had passed through a float would differ from the
    // double 0.1.
    EXPECT_EQ(values[0], 0.1);
    EXPECT_EQ(values[1], 0.2);
    EXPECT_EQ(values[2], 0.3);

    // No more than 511 bytes make one number.
    stream = MemoryOver(std::string(600, '0') + "5");
    double zero = -1;
    EXPECT_EQ(StreamScanFormatted(stream.get(), "%lf", &zero), 1);
    EXPECT_EQ(zero, 0.0);
    // Of the 600 zeros 511 are consumed, which leaves 600 - 511 = 89 and the 5.
    EXPECT_EQ(Rest(stream.get()), std::string(89, '0') + "5");
}

TEST(StreamScanFormatted, CharactersAndStringsStayInsideTheirWidth) {
    auto stream = MemoryOver(" ab  longword x");
    char one = 0;
    char two[3] = {'-', '-', '-'};
    // A %4s field needs five bytes, four for the text and one for the NUL. The '#' fill makes a
    // missing NUL show up.
    char word[5];
    std::memset(word, '#', sizeof(word));
    // %c doesn't skip whitespace, so it takes the leading blank and %2c takes "ab". The blank in
    // the format then skips both spaces before "longword".
    EXPECT_EQ(StreamScanFormatted(stream.get(), "%c%2c %4s", &one, two, word), 3);
    EXPECT_EQ(one, ' ');
    EXPECT_EQ(std::string(two, 3), "ab-"); // no NUL after %c
    EXPECT_STREQ(word, "long");
    EXPECT_EQ(Rest(stream.get()), "word x");

    // The end of the data inside a field keeps what arrived and ends the scan.
    stream = MemoryOver("xy");
    // Zeroed beforehand because %c adds no NUL; the terminator after "xy" comes from this
    // initialisation.
    char three[4] = {};
    int32_t after = -1;
    EXPECT_EQ(StreamScanFormatted(stream.get(), "%3c%d", three, &after), 1);
    EXPECT_STREQ(three, "xy");
    EXPECT_EQ(after, -1);
}

TEST(StreamScanFormatted, EndOfDataAndFailures) {
    // A value that ends with the data is stored, and the scan stops after it.
    std::unique_ptr<CByteStream> stream = MemoryOver("12");
    int32_t a = 0, b = -1;
    EXPECT_EQ(StreamScanFormatted(stream.get(), "%d%n", &a, &b), 1);
    EXPECT_EQ(a, 12);
    // Even %n, which needs no input, isn't carried out once the data has ended, so b keeps its
    // starting value.
    EXPECT_EQ(b, -1);

    // Reads across the file buffer's end continue where the buffer left off.
    std::string text(STREAM_BUFFER_UNIT - 2, ' ');
    text += "123456 -7.5";
    stream = FileOver(text);
    int32_t number = 0;
    float real = 0;
    EXPECT_EQ(StreamScanFormatted(stream.get(), "%d%f", &number, &real), 2);
    EXPECT_EQ(number, 123456);
    EXPECT_EQ(real, -7.5f);

    CFileByteStream closed;
    EXPECT_EQ(StreamScanFormatted(&closed, "%d", &number), 0);
    // A count of 0 also results from input that doesn't match; the stream's error is what tells a
    // failed read apart.
    EXPECT_EQ(closed.error, ERROR_NOT_READY);
}

} // namespace stream_text_test
} // namespace
