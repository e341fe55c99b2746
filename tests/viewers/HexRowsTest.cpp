#include "viewers/HexRows.h"
#include "core/FileByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace hex_rows_test {

// A file stream that counts the reads and seeks that reach it.
class CCountingStream : public CFileByteStream {
public:
    uint32_t Read(void* buffer, uint32_t count) override {
        ++reads;
        return CFileByteStream::Read(buffer, count);
    }
    int Seek(int64_t offset, int32_t origin) override {
        ++seeks;
        return CFileByteStream::Seek(offset, origin);
    }
    int reads = 0;
    int seeks = 0;
};

struct ParsedRow {
    uint64_t offset = 0;
    std::vector<int> bytes;
    std::string characters;
    bool operator==(const ParsedRow& other) const {
        return offset == other.offset && bytes == other.bytes && characters == other.characters;
    }
};

// A row of either dump: the offset, the byte pairs of the two groups, and the characters. xxd
// writes "OFFSET: " and 16 three-character byte columns; ours "OFFSET  " and the groups of
// eight with a space after each.
ParsedRow ParseRow(const std::string& row, bool xxd, int digits) {
    ParsedRow parsed;
    parsed.offset = std::stoull(row.substr(0, row.find_first_of(": ")), nullptr, 16);
    size_t at = row.find_first_of(": ") + 2;
    for (int i = 0; i < 16; ++i) {
        const std::string pair = row.substr(at, 2);
        if (pair != "  ")
            parsed.bytes.push_back(std::stoi(pair, nullptr, 16));
        at += 3 + (!xxd && i % 8 == 7 ? 1 : 0);
    }
    at += xxd ? 1 : 0;
    parsed.characters = row.size() > at ? row.substr(at) : "";
    (void)digits;
    return parsed;
}

std::vector<ParsedRow> XxdRows(const std::string& path, int64_t offset, int64_t length) {
    const std::string out = RunToolChecked(
        {"xxd", "-g1", "-u", "-s", std::to_string(offset), "-l", std::to_string(length), path});
    std::vector<ParsedRow> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        rows.push_back(ParseRow(line, true, 0));
    return rows;
}

std::vector<ParsedRow> OurRows(CHexRowCache& cache) {
    std::vector<ParsedRow> rows;
    for (int32_t i = 0; i < cache.CachedRows(); ++i)
        rows.push_back(ParseRow(cache.RowText(i), false, cache.OffsetDigits()));
    return rows;
}

std::string FileWith(const std::string& bytes) {
    const std::string path = UniqueTestPath(".bin");
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return path;
}

TEST(HexRows, AgreeWithXxd) {
    // ASCII bytes, so that xxd's character column is ours too.
    std::string ascii;
    for (int i = 0; i < 300; ++i)
        ascii += static_cast<char>((i * 37 + 11) % 128);
    for (size_t size : {0, 1, 16, 17, 20, 300}) {
        const std::string path = FileWith(ascii.substr(0, size));
        CFileByteStream stream;
        ASSERT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
        CHexRowCache cache;
        ASSERT_EQ(cache.SetRowsPerPage(100), 0u);
        ASSERT_EQ(cache.SetStream(&stream), 0u);
        EXPECT_EQ(cache.Rows(), static_cast<int64_t>((size + 15) / 16)) << size;
        EXPECT_EQ(OurRows(cache), XxdRows(path, 0, static_cast<int64_t>(size))) << size;
        for (int32_t i = 0; i < cache.CachedRows(); ++i) {
            const int64_t present = std::min<int64_t>(16, static_cast<int64_t>(size) - 16 * i);
            EXPECT_EQ(cache.RowLength(i), 60 + present) << size;
        }
    }
}

TEST(HexRows, LayoutOfAShortRowAndOneCellForEachByte) {
    // é, €, a C1 control, a direction override, and the Hebrew letters alef and bet, which
    // decoded would draw right to left.
    const uint8_t bytes[] = {'a',  0xC3, 0xA9, 0x00, 0xE2, 0x82, 0xAC, 0x7F,
                             0xC2, 0x85, 0xE2, 0x80, 0xAE, 0xD7, 0x90, 0xD7};
    char text[HEX_ROW_TEXT_MAX + 1];
    // A full row: offset, the groups, and one character for each byte: printable ASCII as
    // itself, every other byte a dot.
    EXPECT_EQ(std::string(text, FormatHexRow(0x10, bytes, 16, 8, text)),
              "00000010  61 C3 A9 00 E2 82 AC 7F  C2 85 E2 80 AE D7 90 D7  "
              "a...............");
    // Four bytes: twelve empty positions and four characters.
    EXPECT_EQ(std::string(text, FormatHexRow(0x10, bytes, 4, 8, text)),
              "00000010  61 C3 A9 00 " + std::string(38, ' ') + "a...");
    EXPECT_EQ(FormatHexRow(0, bytes, 4, 8, text), 8 + 2 + 50 + 4);
}

TEST(HexRows, OffsetsPast4GiBOfASparseFile) {
    const std::string path = UniqueTestPath(".bin");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const int64_t end = (int64_t{4} << 30) + 20;
    const char tail[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_EQ(::pwrite(fd, tail, 36, end - 36), 36);
    ::close(fd);

    CFileByteStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
    CHexRowCache cache;
    ASSERT_EQ(cache.SetRowsPerPage(3), 0u);
    ASSERT_EQ(cache.SetStream(&stream), 0u);
    EXPECT_EQ(cache.OffsetDigits(), 9);
    EXPECT_EQ(cache.Rows(), (end + 15) / 16);
    ASSERT_EQ(cache.ScrollTo(cache.Rows() - 4), 0u);
    ASSERT_EQ(cache.CachedRows(), 4);
    EXPECT_EQ(std::string(cache.RowText(0), 9), "0FFFFFFE0");
    EXPECT_EQ(OurRows(cache), XxdRows(path, (cache.Rows() - 4) * 16, 64));
    // Every row of the file has the same width, the first one too.
    ASSERT_EQ(cache.ScrollTo(0), 0u);
    EXPECT_EQ(cache.RowLength(0), HexRowChars(9));

    EXPECT_EQ(HexOffsetDigits(int64_t{1} << 32), 8);
    EXPECT_EQ(HexOffsetDigits((int64_t{1} << 32) + 1), 9);
    EXPECT_EQ(HexOffsetDigits(INT64_MAX), 16);
}

TEST(HexRows, ScrollingReadsOnlyTheRowsThatComeIntoView) {
    std::string bytes(16 * 1000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i / 16);
    const std::string path = FileWith(bytes);
    CCountingStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
    CHexRowCache cache;
    ASSERT_EQ(cache.SetRowsPerPage(30), 0u);
    ASSERT_EQ(cache.SetStream(&stream), 0u);
    struct Step {
        int64_t to;
        int reads;
    };
    const Step steps[] = {{1, 1}, {2, 1}, {1, 1}, {1, 0}, {20, 1}, {500, 1}, {480, 1}, {990, 1}};
    for (const Step& step : steps) {
        stream.reads = stream.seeks = 0;
        ASSERT_EQ(cache.ScrollTo(step.to), 0u);
        EXPECT_EQ(stream.reads, step.reads) << step.to;
        EXPECT_EQ(stream.seeks, step.reads) << step.to;
        EXPECT_EQ(cache.FirstRow(), step.to);
        EXPECT_EQ(cache.CachedRows(), std::min<int64_t>(31, 1000 - step.to));
        for (int32_t i = 0; i < cache.CachedRows(); ++i) {
            char expected[HEX_ROW_TEXT_MAX + 1];
            const int64_t row = step.to + i;
            FormatHexRow(row * 16, reinterpret_cast<const uint8_t*>(bytes.data()) + row * 16, 16, 8,
                         expected);
            ASSERT_STREQ(cache.RowText(i), expected) << "row " << row;
        }
    }
    // A taller page keeps the rows it has and reads the new ones.
    stream.reads = 0;
    ASSERT_EQ(cache.SetRowsPerPage(40), 0u);
    EXPECT_EQ(stream.reads, 0); // rows 990 to 999 were all there
    ASSERT_EQ(cache.ScrollTo(0), 0u);
    EXPECT_EQ(cache.CachedRows(), 41);
}

TEST(HexRows, RefusedStreamsAndAFileThatShrank) {
    CHexRowCache cache;
    EXPECT_EQ(cache.SetStream(nullptr), ERROR_INVALID_PARAMETER);
    const std::string path = FileWith(std::string(16 * 10000, 'x'));
    CFileByteStream writable;
    ASSERT_EQ(writable.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE), 1);
    EXPECT_EQ(cache.SetStream(&writable), ERROR_NOT_READY);
    EXPECT_EQ(writable.Close(), 1);
    CFileByteStream closed;
    EXPECT_EQ(cache.SetStream(&closed), ERROR_NOT_READY);

    CFileByteStream stream(8192);
    ASSERT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
    ASSERT_EQ(cache.SetRowsPerPage(4), 0u);
    ASSERT_EQ(cache.SetStream(&stream), 0u);
    ASSERT_EQ(::truncate(path.c_str(), 16 * 5000 + 3), 0);
    // The rows past the new end show their bytes missing; the row cut in its middle keeps the
    // bytes that are still there.
    EXPECT_NE(cache.ScrollTo(4999), 0u);
    ASSERT_EQ(cache.CachedRows(), 5);
    EXPECT_EQ(cache.RowLength(0), 76);
    EXPECT_EQ(cache.RowLength(1), 60 + 3);
    EXPECT_EQ(std::string(cache.RowText(2)), "00013890" + std::string(52, ' '));
}

TEST(HexRows, ScrollUnitKeepsPositionsWithinInt) {
    EXPECT_EQ(HexScrollUnit(0), 1);
    EXPECT_EQ(HexScrollUnit(INT_MAX), 1);
    EXPECT_EQ(HexScrollUnit(int64_t{INT_MAX} + 1), 2);
    const int64_t rows = int64_t{1} << 40;
    const int64_t unit = HexScrollUnit(rows);
    EXPECT_LE((rows - 1) / unit, INT_MAX);
    EXPECT_EQ(unit, 513);
}

} // namespace hex_rows_test
} // namespace
