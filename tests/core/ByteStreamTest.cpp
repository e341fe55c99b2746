/*
 * Runs one set of read, write, seek and peek checks over memory and file streams and expects them
 * to agree. OpenOver builds a stream of the wanted kind over given bytes and returns it in a
 * Subject, whose Contents later yields what was written. Many tests loop over kReadableKinds or
 * kWritableKinds and add KindName to the failure text, so a failure tells which kind broke the
 * rule. The encoding and decoding loops work below the readers and writers: they advance a copy of
 * the stream's cursor, call the flush or refill function when it runs short, and store the cursor
 * back at the end.
 */
#include "core/ByteStream.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace {
namespace byte_stream_test {

// The stream kinds every reader and writer must behave alike on.
enum class Kind { Memory, MemoryReadOnly, FileRead, FileReadWrite, FileWrite };

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Memory:
        return "memory";
    case Kind::MemoryReadOnly:
        return "memory reopened for reading";
    case Kind::FileRead:
        return "file, read";
    case Kind::FileReadWrite:
        return "file, read and write";
    case Kind::FileWrite:
        return "file, write";
    }
    // Reached only for a value outside the five enumerators, since each of them returns above.
    return "?";
}

// Owns the stream and remembers which file lies behind it. The path also serves as the type tag:
// OpenOver sets it for the file kinds alone, and Contents relies on that when it casts.
struct Subject {
    std::unique_ptr<CByteStream> stream;
    std::string path; // empty for memory streams

    // The stream's data; a file stream is closed to get it.
    std::string Contents() {
        // An empty path means OpenOver made a CMemoryByteStream, which is what makes the
        // static_cast valid.
        if (path.empty()) {
            return MemoryContents(*static_cast<CMemoryByteStream*>(stream.get()));
        }
        // Closing comes before reading the file, so that bytes still held in the stream's buffer
        // are in it. The stream is closed afterwards, so a test takes Contents as its last use of
        // a file stream.
        EXPECT_EQ(stream->Close(), 1) << stream->error;
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(path, bytes));
        return bytes;
    }
};

// A stream of the given kind positioned at the start of bytes (a write-only file starts empty).
Subject OpenOver(Kind kind, const std::string& bytes) {
    Subject subject;
    if (kind == Kind::Memory || kind == Kind::MemoryReadOnly) {
        auto memory = std::make_unique<CMemoryByteStream>();
        EXPECT_EQ(memory->Open("data", GENERIC_READ | GENERIC_WRITE), 1);
        // The data goes in through a writable open even for the read-only kind, which gets its
        // restricted access from the second open below.
        EXPECT_EQ(memory->Write(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
        // Reopening under the same name keeps the data; the block stays larger than it.
        EXPECT_EQ(memory->Open("DATA",
                               kind == Kind::Memory ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ),
                  1);
        subject.stream = std::move(memory);
        return subject;
    }
    subject.path = UniqueTestPath(".bin");
    // The file is filled before the stream opens it, so the reading kinds find their data there.
    EXPECT_TRUE(WriteWholeFile(subject.path, bytes));
    uint32_t access = kind == Kind::FileRead        ? GENERIC_READ
                      : kind == Kind::FileReadWrite ? GENERIC_READ | GENERIC_WRITE
                                                    : GENERIC_WRITE;
    auto file = std::make_unique<CFileByteStream>();
    EXPECT_EQ(file->Open(subject.path.c_str(), access), 1) << file->error;
    subject.stream = std::move(file);
    return subject;
}

// Leaves out FileWrite, which has no read access.
const Kind kReadableKinds[] = {Kind::Memory, Kind::MemoryReadOnly, Kind::FileRead,
                               Kind::FileReadWrite};
// Leaves out MemoryReadOnly and FileRead, which are opened without write access.
const Kind kWritableKinds[] = {Kind::Memory, Kind::FileReadWrite, Kind::FileWrite};

// Eight different bytes, so a swapped or shifted read cannot give the right value by chance. None
// of them is zero, which matters because building a string from a plain literal stops at the first
// zero byte.
const std::string kOrderBytes = "\x12\x34\x56\x78\x9A\xBC\xDE\xF0";

TEST(ByteStream, HostOrderIsTheMachines) {
    int32_t expected = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? BYTE_ORDER_BIG : BYTE_ORDER_LITTLE;
    EXPECT_EQ(GetHostByteOrder(), expected);
    EXPECT_EQ(CMemoryByteStream().hostOrder, expected);
    EXPECT_EQ(CFileByteStream().hostOrder, expected);
}

TEST(ByteStream, OrderedReadersTakeTheAskedOrder) {
    // A width in bits, the order to ask for, and the value expected from the first width / 8 bytes
    // of kOrderBytes.
    struct Case {
        int width;
        int32_t order;
        uint64_t expected;
    };
    const Case cases[] = {
        {16, BYTE_ORDER_BIG, 0x1234},
        {16, BYTE_ORDER_LITTLE, 0x3412},
        {32, BYTE_ORDER_BIG, 0x12345678},
        {32, BYTE_ORDER_LITTLE, 0x78563412},
        {64, BYTE_ORDER_BIG, 0x123456789ABCDEF0},
        {64, BYTE_ORDER_LITTLE, 0xF0DEBC9A78563412},
    };
    for (Kind kind : kReadableKinds) {
        Subject subject = OpenOver(kind, kOrderBytes);
        CByteStream& s = *subject.stream;
        for (const Case& c : cases) {
            // Each case starts again from byte 0, so the position checked below is simply the
            // width in bytes, such as 4 after a 32-bit read.
            ASSERT_EQ(s.Seek(0, 0), 1);
            uint64_t value = c.width == 16   ? s.ReadUInt16(c.order)
                             : c.width == 32 ? s.ReadUInt32(c.order)
                                             : s.ReadUInt64(c.order);
            EXPECT_EQ(value, c.expected) << KindName(kind) << " " << c.width << "/" << c.order;
            EXPECT_EQ(s.Tell(), c.width / 8);
            EXPECT_EQ(s.error, 0u);
        }
        // Native readers and peeks take the host's order.
        bool little = GetHostByteOrder() == BYTE_ORDER_LITTLE;
        ASSERT_EQ(s.Seek(0, 0), 1);
        // Three peeks in a row see the same first bytes because none of them moves the position,
        // which the Tell below confirms is still 0.
        EXPECT_EQ(s.PeekNative32(), little ? 0x78563412u : 0x12345678u) << KindName(kind);
        EXPECT_EQ(s.PeekNative16(), little ? 0x3412u : 0x1234u);
        EXPECT_EQ(s.PeekByte(), 0x12u);
        EXPECT_EQ(s.Tell(), 0);
        uint8_t b = 0;
        uint16_t w = 0;
        uint32_t d = 0;
        // The native readers return the stream, so they chain. They take 1 + 2 + 4 = 7 of the 8
        // bytes: the 16-bit value starts at byte 1 (34 56) and the 32-bit value at byte 3 (78 9A
        // BC DE), giving 0x5634 and 0xDEBC9A78 on a little-endian host.
        s.ReadNative8(b).ReadNative16(w).ReadNative32(d);
        EXPECT_EQ(b, 0x12u);
        EXPECT_EQ(w, little ? 0x5634u : 0x3456u);
        EXPECT_EQ(d, little ? 0xDEBC9A78u : 0x789ABCDEu);
        EXPECT_EQ(s.error, 0u);
        // Only 1 byte is left for the next 32 bits.
        s.ReadNative32(d);
        EXPECT_EQ(d, 0u);
        EXPECT_EQ(s.error, ERROR_HANDLE_EOF);
    }
}

TEST(ByteStream, ValueCutShortByTheEndIsZeroAndConsumesTheRest) {
    // The read is a plain function pointer, which works because the lambdas below capture nothing.
    struct Case {
        const char* name;
        int64_t start; // of the 8 bytes
        uint64_t (*read)(CByteStream&);
    };
    const Case cases[] = {
        {"32 bits, 2 left", 6,
         [](CByteStream& s) -> uint64_t { return s.ReadUInt32(BYTE_ORDER_LITTLE); }},
        {"64 bits, 7 left", 1,
         [](CByteStream& s) -> uint64_t { return s.ReadUInt64(BYTE_ORDER_BIG); }},
        {"16 bits, 1 left", 7,
         [](CByteStream& s) -> uint64_t {
             // Starts as nonzero, so a result of 0 shows that the reader overwrote the variable
             // rather than leaving it alone when data ran out.
             uint16_t v = 0xFFFF;
             s.ReadNative16(v);
             return v;
         }},
        {"byte, none left", 8, [](CByteStream& s) -> uint64_t { return s.ReadByte(); }},
    };
    for (Kind kind : kReadableKinds) {
        for (const Case& c : cases) {
            // A new stream for each case, so an error left behind by one case cannot satisfy the
            // check of the next.
            Subject subject = OpenOver(kind, kOrderBytes);
            CByteStream& s = *subject.stream;
            ASSERT_EQ(s.Seek(c.start, 0), 1);
            EXPECT_EQ(c.read(s), 0u) << KindName(kind) << ": " << c.name;
            EXPECT_EQ(s.error, ERROR_HANDLE_EOF) << KindName(kind) << ": " << c.name;
            // The position ends at 8 even though no value was delivered: a 32-bit read from 6 uses
            // up the two remaining bytes.
            EXPECT_EQ(s.Tell(), 8) << KindName(kind) << ": " << c.name;
        }
    }
}

TEST(ByteStream, PeekAtTheEndReturnsZeroAndStays) {
    for (Kind kind : kReadableKinds) {
        Subject subject = OpenOver(kind, "abc");
        CByteStream& s = *subject.stream;
        ASSERT_EQ(s.Seek(3, 0), 1);
        EXPECT_EQ(s.PeekByte(), 0u) << KindName(kind);
        EXPECT_EQ(s.Tell(), 3);
        // Unlike the peek, a read at the end records the end-of-data error.
        EXPECT_EQ(s.ReadByte(), 0u);
        EXPECT_EQ(s.error, ERROR_HANDLE_EOF);
        // One byte short of a 16-bit peek: nothing moves, and the byte is still there.
        ASSERT_EQ(s.Seek(2, 0), 1);
        EXPECT_EQ(s.PeekNative16(), 0u) << KindName(kind);
        EXPECT_EQ(s.Tell(), 2);
        // This read succeeds although an earlier one ran into the end, so that error does not
        // block reading after a seek back.
        EXPECT_EQ(s.ReadByte(), 'c');
    }
}

// A peek that needs the next buffer refills without moving, and the read that follows agrees.
TEST(ByteStream, PeekAcrossTheBufferEdge) {
    std::string bytes = RandomBytes(3 * STREAM_BUFFER_UNIT, 7);
    for (Kind kind : {Kind::FileRead, Kind::FileReadWrite}) {
        Subject subject = OpenOver(kind, bytes);
        CByteStream& s = *subject.stream;
        // Stops one byte before the first buffer unit ends. The 4-byte peek that follows needs 1
        // byte from this unit and 3 from the next.
        std::string head(STREAM_BUFFER_UNIT - 1, '\0');
        ASSERT_EQ(s.Read(head.data(), static_cast<uint32_t>(head.size())), head.size());
        uint32_t expected;
        // Copying the raw bytes gives the value in host order, which is what both the native peek
        // and the read with GetHostByteOrder must return.
        std::memcpy(&expected, bytes.data() + head.size(), 4);
        EXPECT_EQ(s.PeekNative32(), expected) << KindName(kind);
        EXPECT_EQ(s.Tell(), static_cast<int64_t>(head.size()));
        EXPECT_EQ(s.ReadUInt32(GetHostByteOrder()), expected);
    }
}

TEST(ByteStream, WritersPutTheAskedOrder) {
    bool little = GetHostByteOrder() == BYTE_ORDER_LITTLE;
    // The explicit length is the sum of the ordered writes and the single byte: 2 + 2 + 4 + 4 + 8
    // + 8 + 1 = 29. The native writes add 2 + 4 = 6 more in host order. Both counts must change
    // along with the literals.
    std::string expected = std::string("\x12\x34"
                                       "\x34\x12"
                                       "\x12\x34\x56\x78"
                                       "\x78\x56\x34\x12"
                                       "\x01\x02\x03\x04\x05\x06\x07\x08"
                                       "\x08\x07\x06\x05\x04\x03\x02\x01"
                                       "\xAB",
                                       29) +
                           (little ? std::string("\x34\x12\x78\x56\x34\x12", 6)
                                   : std::string("\x12\x34\x12\x34\x56\x78", 6));
    for (Kind kind : kWritableKinds) {
        Subject subject = OpenOver(kind, "");
        CByteStream& s = *subject.stream;
        EXPECT_EQ(s.WriteUInt16(0x1234, BYTE_ORDER_BIG), 1);
        EXPECT_EQ(s.WriteUInt16(0x1234, BYTE_ORDER_LITTLE), 1);
        EXPECT_EQ(s.WriteUInt32(0x12345678, BYTE_ORDER_BIG), 1);
        EXPECT_EQ(s.WriteUInt32(0x12345678, BYTE_ORDER_LITTLE), 1);
        EXPECT_EQ(s.WriteUInt64(0x0102030405060708, BYTE_ORDER_BIG), 1);
        EXPECT_EQ(s.WriteUInt64(0x0102030405060708, BYTE_ORDER_LITTLE), 1);
        s.WriteByte(0xAB).WriteNative16(0x1234).WriteNative32(0x12345678);
        EXPECT_EQ(s.error, 0u);
        // Contents closes file streams, so the error check above has to come first.
        EXPECT_EQ(subject.Contents(), expected) << KindName(kind);
    }
}

// Values of every width written one after another span many buffer edges; reading them back
// must give the same values on every kind that can read.
TEST(ByteStream, MixedValuesRoundTripAcrossBufferEdges) {
    constexpr int kRecords = 5000; // 15 bytes each
    for (Kind kind : {Kind::Memory, Kind::FileReadWrite, Kind::FileWrite}) {
        Subject subject = OpenOver(kind, "");
        CByteStream& s = *subject.stream;
        for (int i = 0; i < kRecords; ++i) {
            // The values are chosen to be recomputed from i alone when reading back. The byte
            // wraps at 256, so record 300 stores 44, while i * 3 reaches at most 14997 and fits in
            // 16 bits.
            s.WriteByte(static_cast<uint8_t>(i));
            ASSERT_EQ(s.WriteUInt16(static_cast<uint16_t>(i * 3), BYTE_ORDER_BIG), 1);
            // Unsigned multiplication wraps modulo 2^32, so writer and reader compute the same
            // number, and it soon fills all four bytes.
            ASSERT_EQ(s.WriteUInt32(static_cast<uint32_t>(i) * 2654435761u, BYTE_ORDER_LITTLE), 1);
            // The shift binds tighter than the OR, so this is (i << 40) | 0x55, with bits set in
            // both halves of the 64-bit value.
            ASSERT_EQ(s.WriteUInt64(static_cast<uint64_t>(i) << 40 | 0x55, BYTE_ORDER_BIG), 1);
        }
        std::string data = subject.Contents();
        ASSERT_EQ(data.size(), 15u * kRecords) << KindName(kind);

        // Each writer's output is read by each readable kind, so a fault shared by one kind's
        // reader and writer cannot hide itself.
        for (Kind reader : kReadableKinds) {
            Subject back = OpenOver(reader, data);
            CByteStream& r = *back.stream;
            for (int i = 0; i < kRecords; ++i) {
                ASSERT_EQ(r.ReadByte(), static_cast<uint8_t>(i)) << KindName(reader) << " " << i;
                ASSERT_EQ(r.ReadUInt16(BYTE_ORDER_BIG), static_cast<uint16_t>(i * 3));
                ASSERT_EQ(r.ReadUInt32(BYTE_ORDER_LITTLE), static_cast<uint32_t>(i) * 2654435761u);
                ASSERT_EQ(r.ReadUInt64(BYTE_ORDER_BIG), static_cast<uint64_t>(i) << 40 | 0x55);
            }
            // Reading exactly up to the end is not an error. Only the next read, past the last
            // record, sets one.
            EXPECT_EQ(r.error, 0u);
            EXPECT_EQ(r.ReadByte(), 0u);
            EXPECT_EQ(r.error, ERROR_HANDLE_EOF);
        }
    }
}

// An encoding loop writes at the cursor and flushes when its room runs short. On a read-write
// file it overwrites in place and leaves the bytes after it alone.
TEST(ByteStream, EncodingLoopWritesThroughTheCursor) {
    const std::string payload = RandomBytes(20000, 11);
    const std::string old(30000, '\xEE');
    for (Kind kind : kWritableKinds) {
        Subject subject = OpenOver(kind, kind == Kind::FileReadWrite ? old : "");
        CByteStream& s = *subject.stream;
        // The loop works on local copies of the cursor and the remaining room. The stream does not
        // see them move until they are passed to the flush or stored back.
        uint8_t* cursor = s.cursor;
        int64_t room = s.GetWriteRoom();
        constexpr size_t kUnit = 7;
        for (size_t i = 0; i < payload.size(); i += kUnit) {
            // 20000 is 2857 units of 7 plus 1, so the last round copies a single byte.
            size_t n = std::min(kUnit, payload.size() - i);
            if (room < static_cast<int64_t>(n)) {
                // The flush gets both copies by address and updates them, so the loop goes on
                // writing wherever the cursor now points. The room must then hold a whole unit, or
                // the copy below would run past the buffer.
                ASSERT_EQ(FlushStreamBuffer(&room, &cursor, &s), 0u) << KindName(kind);
                ASSERT_GE(room, static_cast<int64_t>(n));
            }
            std::memcpy(cursor, payload.data() + i, n);
            cursor += n;
            room -= static_cast<int64_t>(n);
        }
        // The bytes copied since the last flush moved only the local cursor. Storing it back tells
        // the stream how far its data reaches before Tell and Contents are called.
        s.cursor = cursor;
        EXPECT_EQ(s.Tell(), 20000);
        // The read-write file held 30000 old bytes, so its last 10000 must survive. The other
        // kinds started empty and hold the payload alone.
        std::string expected = kind == Kind::FileReadWrite ? payload + old.substr(20000) : payload;
        EXPECT_EQ(subject.Contents(), expected) << KindName(kind);
    }
}

// A decoding loop reads units of 7 bytes; at the end the refill reports 38 and still hands back
// the last 3 bytes.
TEST(ByteStream, DecodingLoopReadsThroughRefills) {
    const std::string data = RandomBytes(20002, 13);
    for (Kind kind : kReadableKinds) {
        Subject subject = OpenOver(kind, data);
        CByteStream& s = *subject.stream;
        uint8_t* cursor = s.cursor;
        int64_t avail = s.GetBufferedBytes();
        std::string got;
        constexpr int64_t kUnit = 7;
        uint32_t result = 0;
        while (got.size() < data.size()) {
            if (avail < kUnit) {
                // The last argument is how many bytes are missing for a whole unit: with 3 left,
                // the loop asks for 4 more.
                result =
                    RefillStreamBuffer(&avail, &cursor, &s, static_cast<uint32_t>(kUnit - avail));
                if (result != 0)
                    break;
            }
            got.append(reinterpret_cast<char*>(cursor), kUnit);
            cursor += kUnit;
            avail -= kUnit;
        }
        // 20002 is 2857 units of 7 plus 3, so the loop always leaves through a failed refill, with
        // the 3 leftover bytes still at the cursor.
        EXPECT_EQ(result, ERROR_HANDLE_EOF) << KindName(kind);
        ASSERT_EQ(avail, 3) << KindName(kind);
        got.append(reinterpret_cast<char*>(cursor), 3);
        // Steps past the 3 bytes taken by hand, so that the stream's position matches what was
        // consumed.
        s.cursor = cursor + 3;
        EXPECT_EQ(got, data) << KindName(kind);
        EXPECT_EQ(s.Tell(), 20002);
    }
}

TEST(ByteStream, EncodingLoopOnAStreamThatCannotWriteStops) {
    CMemoryByteStream s;
    ASSERT_EQ(s.Open("x", GENERIC_READ), 1);
    uint8_t* cursor = s.cursor;
    int64_t room = s.GetWriteRoom();
    EXPECT_EQ(room, 0);
    // The room is 0 from the start, so an encoding loop asks for a flush before it writes
    // anything, and the error code makes it stop there.
    EXPECT_EQ(FlushStreamBuffer(&room, &cursor, &s), ERROR_ACCESS_DENIED);
    EXPECT_EQ(room, 0);
}

TEST(ByteStream, BufferedBytesOfAClosedStreamKeepTheError) {
    CFileByteStream file;
    CMemoryByteStream memory;
    for (CByteStream* s : {static_cast<CByteStream*>(&file), static_cast<CByteStream*>(&memory)}) {
        // An arbitrary value that must still be there after the call, which shows that asking a
        // stream that was never opened neither sets nor clears the error.
        s->error = 1234;
        EXPECT_EQ(s->GetBufferedBytes(), 0);
        EXPECT_EQ(s->error, 1234u);
    }
}

} // namespace byte_stream_test
} // namespace
