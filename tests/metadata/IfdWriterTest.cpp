#include "metadata/IfdWriter.h"

#include "core/ByteStream.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/WinError.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/MemoryStreams.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {
namespace ifd_writer_test {

struct TableDeleter {
    void operator()(MetadataTagTable* table) const { FreeTagTable(table); }
};
using TablePtr = std::unique_ptr<MetadataTagTable, TableDeleter>;

MetadataTag* Put(MetadataTagTable* table, uint16_t tag, uint16_t type, uint32_t count,
                 const void* data) {
    MetadataTag* entry = AddMetadataTag(table, tag, 1);
    EXPECT_EQ(SetTagValue(entry, type, count, data), 0u);
    return entry;
}

class WriteIfdInBothOrders : public ::testing::TestWithParam<int32_t> {};

// One table that shows every rule of the layout: inline and long values, the even padding
// before values and directories, a sub-directory written ahead of its parent, offsets counted
// from a base that is not the stream's start, and the entries that are left out.
TEST_P(WriteIfdInBothOrders, WritesValuesSubDirectoryAndDirectoryByteForByte) {
    int32_t order = GetParam();
    TablePtr table(CreateTagTable());
    Put(table.get(), 271, FIELD_ASCII, 4, "Cam");
    Put(table.get(), 272, FIELD_ASCII, 9, "Model X1");
    uint16_t orientation = 6;
    Put(table.get(), 274, FIELD_SHORT, 1, &orientation);
    uint32_t resolution[2] = {300, 1};
    Put(table.get(), 282, FIELD_RATIONAL, 1, resolution);

    MetadataTag* pointer = AddMetadataTag(table.get(), 34665, 1);
    pointer->flags = TAG_NESTED;
    pointer->type = FIELD_IFD;
    pointer->count = 1;
    auto* exif = CreateTagTable();
    pointer->value = exif;
    uint32_t exposure[2] = {1, 125};
    Put(exif, 33434, FIELD_RATIONAL, 1, exposure);
    uint16_t iso[2] = {100, 200};
    Put(exif, 34855, FIELD_SHORT, 2, iso);
    Put(exif, 36864, FIELD_UNDEFINED, 4, "0230");
    Put(exif, 36867, FIELD_ASCII, 20, "2024:01:02 03:04:05");
    Put(exif, 42016, FIELD_ASCII, 5, "ABCD");

    // Left out: a count of 0, no value at all, a heap block shorter than the count says, a
    // value not where the storage rule keeps it, an unknown type, a size past 32 bits.
    Put(table.get(), 305, FIELD_ASCII, 0, "");
    MetadataTag* empty = AddMetadataTag(table.get(), 306, 1);
    empty->type = FIELD_ASCII;
    empty->count = 20;
    MetadataTag* shortBlock = AddMetadataTag(table.get(), 315, 1);
    shortBlock->flags = TAG_HEAP;
    shortBlock->type = FIELD_ASCII;
    shortBlock->count = 20;
    shortBlock->value = std::calloc(1, 8);
    shortBlock->capacity = 8;
    MetadataTag* misplaced = AddMetadataTag(table.get(), 316, 1);
    misplaced->flags = TAG_INLINE;
    misplaced->type = FIELD_SHORT;
    misplaced->count = 3;
    Put(table.get(), 50000, 20, 2, "xy");
    MetadataTag* huge = AddMetadataTag(table.get(), 50001, 1);
    huge->flags = TAG_HEAP;
    huge->type = FIELD_DOUBLE;
    huge->count = 0x20000000;
    huge->value = std::calloc(1, 16);
    huge->capacity = 16;

    CMemoryByteStream out;
    ASSERT_TRUE(out.Open(nullptr, GENERIC_READ | GENERIC_WRITE));
    const std::string prefix(9, '\xAA');
    ASSERT_TRUE(out.Write(prefix.data(), 9));
    uint64_t position = 9;
    ASSERT_EQ(WriteIfd(&out, &position, 1, table.get(), order), 0u);

    // Expected file bytes, laid out by hand in the table's byte order.
    Bytes expected(order == BYTE_ORDER_LITTLE ? Endian::Little : Endian::Big);
    auto entry = [&expected](uint16_t tag, uint16_t type, uint32_t count) {
        return UintBytes(tag, 2, expected.Order()) + UintBytes(type, 2, expected.Order()) +
               UintBytes(count, 4, expected.Order());
    };
    expected.Add(prefix)
        .Add(std::string("\0Model X1\0", 10)) // pad at 9, value at 10
        .Add(std::string(1, '\0'))
        .U32(300)
        .U32(1) // pad at 19, value at 20
        .U32(1)
        .U32(125)                                      // 28
        .Add(std::string("2024:01:02 03:04:05\0", 20)) // 36
        .Add(std::string("ABCD\0", 5))                 // 56
        .Add(std::string(1, '\0'))                     // pad at 61
        .U16(5)                                        // sub-directory at 62
        .Add(entry(33434, FIELD_RATIONAL, 1))
        .U32(27)
        .Add(entry(34855, FIELD_SHORT, 2))
        .U16(100)
        .U16(200)
        .Add(entry(36864, FIELD_UNDEFINED, 4))
        .Add("0230")
        .Add(entry(36867, FIELD_ASCII, 20))
        .U32(35)
        .Add(entry(42016, FIELD_ASCII, 5))
        .U32(55)
        .U32(0)
        .U16(5) // directory at 128
        .Add(entry(271, FIELD_ASCII, 4))
        .Add(std::string("Cam\0", 4))
        .Add(entry(272, FIELD_ASCII, 9))
        .U32(9)
        .Add(entry(274, FIELD_SHORT, 1))
        .U16(6)
        .U16(0)
        .Add(entry(282, FIELD_RATIONAL, 1))
        .U32(19)
        .Add(entry(34665, FIELD_LONG, 1))
        .U32(61)
        .U32(0);
    ASSERT_EQ(expected.size(), 194u);
    EXPECT_EQ(MemoryContents(out), expected);
    EXPECT_EQ(position, 194u);
    EXPECT_EQ(table->ifdOffset, 128u);
    EXPECT_EQ(exif->ifdOffset, 62u);
    // The pointer entry now says what was written for it.
    pointer = AddMetadataTag(table.get(), 34665, 0);
    EXPECT_EQ(pointer->type, FIELD_LONG);
    EXPECT_EQ(pointer->count, 1u);
    EXPECT_EQ(AddMetadataTag(table.get(), 272, 0)->length, 9u);
    EXPECT_EQ(AddMetadataTag(exif, 36867, 0)->length, 20u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, WriteIfdInBothOrders,
                         ::testing::Values(BYTE_ORDER_LITTLE, BYTE_ORDER_BIG),
                         [](const auto& info) {
                             return std::string(info.param == BYTE_ORDER_LITTLE ? "Little" : "Big");
                         });

// A stream that only counts what it is given, so that positions near and past 4 GiB cost no
// memory, and that can fail like a full disk.
class CountingStream : public CByteStream {
public:
    CountingStream(int64_t start, int64_t failAt) : position(start), failAt(failAt) {
        access = GENERIC_WRITE;
    }
    CByteStream* Clone() override { return nullptr; }
    int Open(const char*, uint32_t) override { return 0; }
    int Close() override { return 1; }
    int IsOpen() override { return 1; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    int Write(const void*, uint32_t count) override {
        if (position + count > failAt) {
            error = ERROR_DISK_FULL;
            return 0;
        }
        position += count;
        return 1;
    }
    int Seek(int64_t, int32_t) override { return 0; }
    int Seek32(int32_t, int32_t) override { return 0; }
    int64_t Tell() override { return position; }
    uint32_t GetLength() override { return static_cast<uint32_t>(position); }
    int64_t GetLength64() override { return position; }
    int Fill(uint32_t) override { return 0; }
    int Flush() override { return 1; }
    int64_t GetBufferedBytes() override { return 0; }
    int CloseAndDelete() override { return 1; }
    int Truncate() override { return 1; }

    int64_t position;
    int64_t failAt;
};

TEST(WriteIfd, RefusesOffsetsPast32BitsAndPassesStreamFailuresOn) {
    constexpr int64_t k4G = int64_t(1) << 32;
    struct Case {
        const char* name;
        int64_t streamAt;
        uint64_t position;
        uint64_t base;
        int64_t failAt;
        uint32_t result;
    };
    const Case cases[] = {
        // The 16-byte value still starts below 4 GiB; the directory behind it cannot.
        {"directory past 4 GiB", k4G - 16, k4G - 16, 0, INT64_MAX, ERROR_HANDLE_EOF},
        {"value past 4 GiB", k4G, k4G, 0, INT64_MAX, ERROR_HANDLE_EOF},
        {"offsets count from the base", k4G + 2, k4G + 2, k4G, INT64_MAX, 0},
        {"full disk", 8, 8, 0, 20, ERROR_DISK_FULL},
        {"position is not the stream's", 10, 8, 0, INT64_MAX, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TablePtr table(CreateTagTable());
        double values[2] = {1.5, 2.5};
        Put(table.get(), 0x1234, FIELD_DOUBLE, 2, values);
        CountingStream out(c.streamAt, c.failAt);
        uint64_t position = c.position;
        EXPECT_EQ(WriteIfd(&out, &position, c.base, table.get(), BYTE_ORDER_LITTLE), c.result);
        if (c.result == 0) {
            EXPECT_EQ(table->ifdOffset, c.position + 16);
            EXPECT_EQ(position, c.position + 16 + 18);
            EXPECT_EQ(out.position, static_cast<int64_t>(position));
        }
    }
}

// Every possible tag at once is one entry more than a directory's 16-bit count can say; the
// count must not wrap to 0 over entries that are there.
TEST(WriteIfd, RefusesMoreEntriesThanADirectoryCanCount) {
    TablePtr table(CreateTagTable());
    uint8_t value = 1;
    for (uint32_t tag = 0; tag <= 0xFFFF; ++tag)
        Put(table.get(), static_cast<uint16_t>(tag), FIELD_BYTE, 1, &value);
    CMemoryByteStream out;
    ASSERT_TRUE(out.Open(nullptr, GENERIC_READ | GENERIC_WRITE));
    uint64_t position = 0;
    EXPECT_EQ(WriteIfd(&out, &position, 0, table.get(), BYTE_ORDER_LITTLE),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(out.GetLength64(), 0);

    table->count = 0xFFFF; // the last tag dropped: now it fits
    ASSERT_EQ(WriteIfd(&out, &position, 0, table.get(), BYTE_ORDER_LITTLE), 0u);
    EXPECT_EQ(position, 6u + 12u * 0xFFFF);
    EXPECT_EQ(MemoryContents(out).substr(0, 2), "\xFF\xFF");
}

} // namespace ifd_writer_test
} // namespace
