/*
 * Exercises a byte stream that keeps all its data in one growable memory block. The tests mostly
 * open a stream or attach a block, write a known text or pattern, move the cursor and read the
 * bytes back. Calls answer 1 or 0, or a byte count, and leave the reason in the error field. The
 * block's pointers and ownership flag are read directly to see whether data moved or was handed
 * over. Each test builds its own streams, so none depends on another.
 */
#include "core/MemoryByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {
namespace memory_byte_stream_test {

constexpr uint32_t kReadWrite = GENERIC_READ | GENERIC_WRITE;

// Multiples of 7 alone would repeat every 256 bytes. The i / 251 term breaks that cycle: byte 0 is
// 0 but byte 256 is 1, so data shifted by 256 bytes does not compare equal.
std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

TEST(MemoryByteStream, RewindingAndAskingForRoomKeepTheData) {
    const std::string bytes = Pattern(20000);
    CMemoryByteStream s;
    ASSERT_EQ(s.Open(nullptr, kReadWrite), 1);
    ASSERT_EQ(s.Write(bytes.data(), 20000), 1);
    ASSERT_EQ(s.Seek32(0, 0), 1);
    // With the cursor back at 0, asking for room must neither drop the 20000 bytes ahead of it nor
    // shorten the length.
    EXPECT_GE(s.GetWriteRoom(), STREAM_BUFFER_UNIT);
    EXPECT_EQ(s.GetLength64(), 20000);
    EXPECT_GE(s.bufferEnd - s.bufferStart, 20000);
    std::string back(20000, '\0');
    EXPECT_EQ(s.Read(back.data(), 20000), 20000u);
    EXPECT_EQ(back, bytes);
}

TEST(MemoryByteStream, BorrowedBlockIsCopiedWhenItMustGrow) {
    char block[100];
    std::memset(block, '.', sizeof block);
    CMemoryByteStream s;
    // The last argument 0 marks the block as borrowed: it is this function's array, which the
    // stream must not free or resize.
    s.Attach(block, 100, kReadWrite, 0);
    ASSERT_EQ(s.Seek(0, 0), 1);
    ASSERT_EQ(s.Write(std::string(60, 'a').data(), 60), 1);
    EXPECT_EQ(s.bufferStart, reinterpret_cast<uint8_t*>(block)); // written in place so far
    // This write would end at 120, past the 100 bytes of the array, so the stream has to move to a
    // block of its own.
    ASSERT_EQ(s.Write(std::string(60, 'b').data(), 60), 1);

    EXPECT_NE(s.bufferStart, reinterpret_cast<uint8_t*>(block));
    EXPECT_EQ(s.ownsBlock, 1);
    // The caller's array keeps its 40 dots: no part of the second write reached it before the
    // move.
    EXPECT_EQ(std::string(block, 100), std::string(60, 'a') + std::string(40, '.'));
    EXPECT_EQ(MemoryContents(s), std::string(60, 'a') + std::string(60, 'b'));
    EXPECT_EQ((s.bufferEnd - s.bufferStart) % STREAM_BUFFER_UNIT, 0);
}

TEST(MemoryByteStream, ReopeningKeepsTheDataOnlyUnderTheSameName) {
    struct Case {
        const char* first;
        const char* second;
        int64_t length;
    };
    // Names are compared without regard to case. Two opens without a name do not count as the same
    // name, so the data is dropped there too.
    const Case cases[] = {
        {"Scratch.bin", "sCRATCH.BIN", 5},
        {"Scratch.bin", "other.bin", 0},
        {"Scratch.bin", nullptr, 0},
        {nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        CMemoryByteStream s;
        ASSERT_EQ(s.Open(c.first, kReadWrite), 1);
        ASSERT_EQ(s.Write("hello", 5), 1);
        ASSERT_EQ(s.Open(c.second, GENERIC_READ), 1);
        EXPECT_EQ(s.GetLength64(), c.length) << (c.second ? c.second : "(null)");
        EXPECT_EQ(s.Tell(), 0);
        // The access of the second open replaces the first one even when the data is kept.
        EXPECT_EQ(s.access, GENERIC_READ);
        char buffer[8] = {};
        EXPECT_EQ(s.Read(buffer, 8), static_cast<uint32_t>(c.length));
        EXPECT_EQ(std::string(buffer), std::string("hello").substr(0, c.length));
    }
}

// A memory stream has nothing beyond its data: every target is clamped into it.
TEST(MemoryByteStream, SeekClampsIntoTheData) {
    struct Case {
        const char* name;
        int64_t from;
        int64_t offset;
        int32_t origin;
        int result;
        int64_t expected;
    };
    // Origins 0, 1 and 2 count from the start, the position and the end. 0x100000000 cut to 32
    // bits would be 0 instead of the end at 100, and 50 + INT64_MAX does not fit in 64 bits, yet
    // must clamp to 100 as well.
    const Case cases[] = {
        {"from the start", 0, 5, 0, 1, 5},
        {"before the start", 50, -5, 0, 1, 0},
        {"beyond the end", 0, 150, 0, 1, 100},
        {"from the end", 0, -10, 2, 1, 90},
        {"after the end", 0, 10, 2, 1, 100},
        {"back from the position", 50, -20, 1, 1, 30},
        {"a 64-bit offset is not cut to 32 bits", 0, 0x100000000, 0, 1, 100},
        {"an overflowing sum", 50, INT64_MAX, 1, 1, 100},
        {"unknown origin", 50, 0, 3, 0, 50},
    };
    CMemoryByteStream s;
    ASSERT_EQ(s.Open(nullptr, kReadWrite), 1);
    ASSERT_EQ(s.Write(Pattern(100).data(), 100), 1);
    for (const Case& c : cases) {
        // Puts the cursor at the case's start, since the previous case left it elsewhere. The
        // refused origin must leave it there.
        ASSERT_EQ(s.Seek(c.from, 0), 1);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.result) << c.name;
        EXPECT_EQ(s.error, c.result ? 0u : ERROR_INVALID_PARAMETER) << c.name;
        EXPECT_EQ(s.Tell(), c.expected) << c.name;
    }
    EXPECT_EQ(s.Seek32(0, 3), 0);
    EXPECT_EQ(s.error, ERROR_INVALID_PARAMETER);
}

TEST(MemoryByteStream, ReadPastTheEndAndFill) {
    const std::string bytes = Pattern(100);
    CMemoryByteStream s;
    ASSERT_EQ(s.Open(nullptr, kReadWrite), 1);
    ASSERT_EQ(s.Write(bytes.data(), 100), 1);
    ASSERT_EQ(s.Seek(0, 0), 1);
    std::string buffer(150, '\0');
    EXPECT_EQ(s.Read(buffer.data(), 150), 100u);
    EXPECT_EQ(s.error, ERROR_HANDLE_EOF);
    EXPECT_EQ(buffer.substr(0, 100), bytes);
    ASSERT_EQ(s.Seek(90, 0), 1);
    // Ten bytes are still unread, but Fill fails because there is no source behind the block to
    // fetch more from. The cursor and the unread bytes stay as they were.
    EXPECT_EQ(s.Fill(1), 0);
    EXPECT_EQ(s.error, ERROR_HANDLE_EOF);
    EXPECT_EQ(s.GetBufferedBytes(), 10);
    EXPECT_EQ(s.Tell(), 90);
}

TEST(MemoryByteStream, TruncateDetachAndAttach) {
    CMemoryByteStream s;
    ASSERT_EQ(s.Open("x", kReadWrite), 1);
    ASSERT_EQ(s.Write("0123456789", 10), 1);
    ASSERT_EQ(s.Seek(4, 0), 1);
    // The data is cut at the cursor, so 10 bytes become 4.
    ASSERT_EQ(s.Truncate(), 1);
    EXPECT_EQ(s.GetLength64(), 4);

    int64_t length = -1;
    // Detach passes the block to the caller and leaves the stream closed, which is why the read
    // below fails with ERROR_NOT_READY rather than end of data.
    void* block = s.Detach(&length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::string(static_cast<char*>(block), 4), "0123");
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.Read(&length, 1), 0u);
    EXPECT_EQ(s.error, ERROR_NOT_READY);

    // Handed back as owned, the block is read and then freed by the stream.
    s.Attach(block, 4, GENERIC_READ, 1);
    EXPECT_EQ(s.ReadUInt32(BYTE_ORDER_BIG), 0x30313233u);
    // A read past the end also returns 0, so only the error tells it from a real zero byte.
    EXPECT_EQ(s.ReadByte(), 0u);
    EXPECT_EQ(s.error, ERROR_HANDLE_EOF);
    EXPECT_EQ(s.Close(), 1);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.GetLength64(), 0);
    EXPECT_EQ(s.error, ERROR_NOT_READY);
}

TEST(MemoryByteStream, FlushGivesABlockToAStreamWithout) {
    CMemoryByteStream s(10000);
    // The 10000 bytes asked for become two whole units. The constructor only notes the size; the
    // block itself comes with Flush.
    EXPECT_EQ(s.bufferSize, 2 * STREAM_BUFFER_UNIT);
    EXPECT_FALSE(s.IsOpen());
    ASSERT_EQ(s.Flush(), 1);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.bufferEnd - s.bufferStart, 2 * STREAM_BUFFER_UNIT);
}

TEST(MemoryByteStream, SizesThatCannotBeHeldAreRefused) {
    CMemoryByteStream s;
    ASSERT_EQ(s.Open(nullptr, kReadWrite), 1);
    ASSERT_EQ(s.Write("abc", 3), 1);
    uint8_t* block = s.bufferStart;
    uint8_t* end = s.bufferEnd;
    struct Case {
        int64_t needed;
        uint32_t error;
    };
    // Adding a unit to INT64_MAX would overflow, while the second size plus a unit just fits in 64
    // bits but is more than can be allocated. Both must end in the same error.
    for (const Case& c : {Case{INT64_MAX, ERROR_NOT_ENOUGH_MEMORY},
                          Case{INT64_MAX - STREAM_BUFFER_UNIT, ERROR_NOT_ENOUGH_MEMORY},
                          Case{-1, ERROR_INVALID_PARAMETER}}) {
        EXPECT_EQ(s.Grow(c.needed), 0) << c.needed;
        EXPECT_EQ(s.error, c.error) << c.needed;
        // A refused Grow must leave the old block in place, or the three bytes written before
        // would be lost.
        EXPECT_EQ(s.bufferStart, block);
        EXPECT_EQ(s.bufferEnd, end);
    }
    EXPECT_EQ(s.Write(nullptr, 5), 0);
    EXPECT_EQ(s.error, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MemoryContents(s), "abc");
}

TEST(MemoryByteStream, SaveToFile) {
    const std::string bytes = Pattern(20000);
    std::string path = UniqueTestPath(".bin");
    CMemoryByteStream s;
    ASSERT_EQ(s.Open(nullptr, kReadWrite), 1);
    ASSERT_EQ(s.Write(bytes.data(), 20000), 1);
    ASSERT_EQ(s.Seek(5, 0), 1); // the whole data is saved, wherever the cursor is
    ASSERT_EQ(s.SaveToFile(path.c_str()), 1) << s.error;
    std::string back;
    ASSERT_TRUE(ReadWholeFile(path, back));
    EXPECT_EQ(back, bytes);

    // An empty stream saves an empty file over the old one.
    CMemoryByteStream empty;
    ASSERT_EQ(empty.Open(nullptr, kReadWrite), 1);
    ASSERT_EQ(empty.SaveToFile(path.c_str()), 1);
    ASSERT_TRUE(ReadWholeFile(path, back));
    EXPECT_EQ(back, "");

    // Without a block there is nothing to save and no file is made.
    CMemoryByteStream closed;
    std::string missing = UniqueTestPath(".bin");
    EXPECT_EQ(closed.SaveToFile(missing.c_str()), 0);
    EXPECT_EQ(closed.error, ERROR_NOT_READY);
    struct stat st;
    EXPECT_NE(::stat(missing.c_str(), &st), 0);
}

} // namespace memory_byte_stream_test
} // namespace
