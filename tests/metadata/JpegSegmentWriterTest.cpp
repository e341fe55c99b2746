/*
 * Checks byte for byte what the JPEG segment writers put out for Exif, XMP and IPTC data, and the
 * sizes at which they refuse. A test fills a record or a packet, opens memory streams, calls one
 * writer and compares the output stream with bytes spelled out by hand. The Exif and IPTC writers
 * also take a scratch stream; an old block or resources to be kept must be in it before the call.
 * The limits follow from the 16-bit length field of a segment, which counts itself but not the two
 * marker bytes.
 */
#include "metadata/JpegSegmentWriter.h"

#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/MemoryStreams.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
namespace jpeg_segment_writer_test {

// Gives the outcome as text, so that a failed ASSERT_EQ against "" prints the reason.
std::string OpenScratch(CMemoryByteStream& stream) {
    return stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE) ? "" : "cannot open";
}

// A record that owns its tag table and blocks for the length of a test.
struct OwnedRecord : MetadataRecord {
    // Value-initialises the base: AddTag relies on tags starting as null and on partsPresent
    // starting with no bits set.
    OwnedRecord() : MetadataRecord() {}
    // Do not copy a record: both copies would release the same blocks.
    ~OwnedRecord() { FreeMetadata(this); }

    // The table is made on the first call, so a record that never gets a tag has no META_TAGS bit
    // either. For FIELD_ASCII the count takes in the closing NUL: "Cam" is 4. A failed assertion
    // leaves only this method, not the test that called it.
    void AddTag(uint16_t tag, uint16_t type, uint32_t count, const void* data) {
        if (tags == nullptr)
            tags = CreateTagTable();
        partsPresent |= META_TAGS;
        ASSERT_EQ(SetTagValue(AddMetadataTag(tags, tag, 1), type, count, data), 0u);
    }
    // The length comes from the string object, because IPTC blocks hold zero bytes. Call it once
    // per record, as the pointer is simply replaced.
    void SetIptc(const std::string& bytes) {
        iptc = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
        std::memcpy(iptc, bytes.data(), bytes.size());
        iptcLength = static_cast<uint32_t>(bytes.size());
        partsPresent |= META_IPTC;
    }
};

TEST(WriteExifSegment, WritesALittleEndianTiffBlockPointingAtItsDirectory) {
    OwnedRecord tagged;
    tagged.AddTag(271, FIELD_ASCII, 4, "Cam");
    tagged.AddTag(272, FIELD_ASCII, 9, "Model X1");
    OwnedRecord untagged;
    // What a picture from a file without tags lends: a table that holds nothing.
    OwnedRecord emptyTable;
    emptyTable.tags = CreateTagTable();
    emptyTable.partsPresent |= META_TAGS;

    struct Case {
        const char* name;
        MetadataRecord* record;
        std::string expected;
    };
    // In the first case "Model X1" with its NUL takes 9 bytes from offset 8, and a pad byte brings
    // the directory to 18 (0x12). Two entries need 2 + 2 * 12 + 4 = 30 bytes, so the block has 48
    // and the length field is 2 + 6 + 48 = 56 (0x38). "Cam" with its NUL is 4 bytes and sits
    // inside its entry.
    const Case cases[] = {
        {"tags: long value first, then the directory at an even place", &tagged,
         std::string("\xFF\xE1\x00\x38"
                     "Exif\0\0"
                     "II\x2A\x00\x12\x00\x00\x00"
                     "Model X1\0"
                     "\0"
                     "\x02\x00"
                     "\x0F\x01\x02\x00\x04\x00\x00\x00"
                     "Cam\0"
                     "\x10\x01\x02\x00\x09\x00\x00\x00\x08\x00\x00\x00"
                     "\x00\x00\x00\x00",
                     4 + 6 + 48)},
        {"no tags: no segment, not an empty directory", &untagged, ""},
        {"an empty table: no segment", &emptyTable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryByteStream out, scratch;
        ASSERT_EQ(OpenScratch(out), "");
        ASSERT_EQ(OpenScratch(scratch), "");
        ASSERT_EQ(WriteExifSegment(&out, &scratch, c.record), 0u);
        EXPECT_EQ(MemoryContents(out), c.expected);
        if (c.expected.empty()) {
            EXPECT_EQ(scratch.GetLength64(), 0) << "the next segment starts from an empty scratch";
        }
    }
}

TEST(WriteExifSegment, RefusesABlockTooLongForASegment) {
    struct Case {
        uint32_t valueBytes;
        uint32_t result;
        int64_t segmentBytes;
    };
    // 8 header bytes, the value, and a one-entry directory of 18 bytes at an even place.
    const Case cases[] = {
        {65500, 0, 2 + 8 + 8 + 65500 + 18},
        {65501, ERR_JPEG_BAD_LENGTH, 0},
    };
    // A value of 65500 bytes ends at 65508, already even, and the length field is 2 + 6 + 65508 +
    // 18 = 65534. One byte more ends at the odd 65509 and needs a pad, which makes 65536, one more
    // than 16 bits hold.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valueBytes);
        OwnedRecord record;
        std::string comment(c.valueBytes, 'c');
        record.AddTag(37510, FIELD_UNDEFINED, c.valueBytes, comment.data());
        CMemoryByteStream out, scratch;
        ASSERT_EQ(OpenScratch(out), "");
        ASSERT_EQ(OpenScratch(scratch), "");
        EXPECT_EQ(WriteExifSegment(&out, &scratch, &record), c.result);
        EXPECT_EQ(out.GetLength64(), c.segmentBytes);
        if (c.result == 0) {
            EXPECT_EQ(MemoryContents(out).substr(2, 2),
                      Be16(static_cast<uint32_t>(c.segmentBytes - 2)));
        }
    }
}

TEST(WriteExifSegment, MergesIntoAnOldBlockKeepingItsByteOrderAndThumbnailDirectory) {
    OwnedRecord record;
    record.AddTag(271, FIELD_ASCII, 4, "Cam");
    CMemoryByteStream out, scratch;
    ASSERT_EQ(OpenScratch(out), "");
    ASSERT_EQ(OpenScratch(scratch), "");
    // A big-endian block: an empty IFD0 linked to an IFD1 holding the compression tag.
    const std::string old("MM\0\x2A\0\0\0\x08"
                          "\0\0\0\0\0\x0E"
                          "\0\x01\x01\x03\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0",
                          32);
    // The scratch takes the bare TIFF block, without marker or "Exif" signature. IFD0 at 8 has no
    // entries, and its link 0x0E leads to IFD1 at 14, whose 18 bytes end the block at 32.
    ASSERT_TRUE(scratch.Write(old.data(), 32));
    ASSERT_EQ(WriteExifSegment(&out, &scratch, &record), 0u);
    // IFD0 grows, so it moves to the end and the header points at it; it still leads to IFD1.
    std::string block = old;
    block.replace(4, 4, std::string("\0\0\0\x20", 4));
    // The new IFD0 is appended at 32 (0x20) with the old link 0x0E, so IFD1 keeps its place. The
    // block is now 32 + 18 = 50 bytes, and 8 more for length and signature give 0x3A.
    block += std::string("\0\x01\x01\x0F\0\x02\0\0\0\x04"
                         "Cam\0\0\0\0\x0E",
                         18);
    EXPECT_EQ(MemoryContents(out), std::string("\xFF\xE1\0\x3A"
                                               "Exif\0\0",
                                               10) +
                                       block);
}

TEST(WriteXmpSegment, WritesTheSignatureAndPacketUpToTheLengthLimit) {
    // The explicit count keeps the closing NUL, which belongs to the signature; without it the
    // string would end one byte early.
    const std::string signature("http://ns.adobe.com/xap/1.0/\0", 29);
    struct Case {
        uint32_t packetBytes;
        uint32_t result;
    };
    // The length field is 2 + 29 + the packet: 65504 gives 65535, the largest value it can hold.
    // An empty packet still makes a segment, of length 31.
    const Case cases[] = {{0, 0}, {11, 0}, {65504, 0}, {65505, ERR_JPEG_BAD_LENGTH}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packetBytes);
        std::string packet(c.packetBytes, 'x');
        CMemoryByteStream out;
        ASSERT_EQ(OpenScratch(out), "");
        EXPECT_EQ(
            WriteXmpSegment(&out, reinterpret_cast<const uint8_t*>(packet.data()), c.packetBytes),
            c.result);
        // Stays empty for the refused size, so the comparison also shows that nothing went out
        // before the refusal.
        std::string expected;
        if (c.result == 0)
            expected = "\xFF\xE1" + Be16(c.packetBytes + 31) + signature + packet;
        EXPECT_EQ(MemoryContents(out), expected);
    }
}

TEST(WritePhotoshopSegment, AppendsTheIptcResourceBehindTheKeptOnes) {
    const std::string header("Photoshop 3.0\0", 14);
    const std::string kept("8BIM\x03\xED\0\0\0\0\0\x02\x01\x02", 14);
    struct Case {
        const char* name;
        std::string scratch;
        std::string iptc;
        std::string resources;
    };
    // A resource is "8BIM", a two-byte id, two bytes for an empty name, a four-byte length and the
    // data. The length leaves out the pad: it is 7 in the second case, though 8 bytes follow.
    const Case cases[] = {
        {"even data", "", std::string("\x1C\x02\x78\x00\x02hi", 7) + "!",
         std::string("8BIM\x04\x04\0\0", 8) + Be32(8) + std::string("\x1C\x02\x78\x00\x02hi!", 8)},
        {"odd data gets a pad byte", kept, std::string("\x1C\x02\x78\x00\x02hi", 7),
         kept + std::string("8BIM\x04\x04\0\0", 8) + Be32(7) +
             std::string("\x1C\x02\x78\x00\x02hi\0", 8)},
        {"no IPTC held: only the kept resources", kept, "", kept},
        {"a block of nothing but its version: only the kept resources", kept,
         std::string("\x1C\x02\x00\x00\x02\x00\x04", 7), kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRecord record;
        if (!c.iptc.empty())
            record.SetIptc(c.iptc);
        CMemoryByteStream out, scratch;
        ASSERT_EQ(OpenScratch(out), "");
        ASSERT_EQ(OpenScratch(scratch), "");
        ASSERT_TRUE(scratch.Write(c.scratch.data(), static_cast<uint32_t>(c.scratch.size())));
        ASSERT_EQ(WritePhotoshopSegment(&out, &scratch, &record), 0u);
        // The 16 is the length field's own 2 bytes plus the 14 of the signature: 20 bytes of
        // resources in the first case give 36.
        EXPECT_EQ(MemoryContents(out), "\xFF\xED" +
                                           Be16(static_cast<uint32_t>(c.resources.size() + 16)) +
                                           header + c.resources);
    }
}

// A block of nothing but its version, with no resource to keep, makes no segment at all.
TEST(WritePhotoshopSegment, WritesNoSegmentForAVersionAlone) {
    OwnedRecord record;
    // The same seven bytes as in the last case above, but here the scratch stays empty, so not
    // even the signature is written.
    record.SetIptc(std::string("\x1C\x02\x00\x00\x02\x00\x04", 7));
    CMemoryByteStream out, scratch;
    ASSERT_EQ(OpenScratch(out), "");
    ASSERT_EQ(OpenScratch(scratch), "");
    ASSERT_EQ(WritePhotoshopSegment(&out, &scratch, &record), 0u);
    EXPECT_EQ(out.GetLength64(), 0);
}

TEST(WritePhotoshopSegment, RefusesResourcesTooLongForASegment) {
    struct Case {
        uint32_t iptcBytes;
        uint32_t result;
    };
    // 16 bytes of segment head and signature, 12 of resource head, the data and its pad.
    const Case cases[] = {
        {65506, 0}, {65507, ERR_JPEG_BAD_LENGTH}, {0x7FFFFFFF, ERR_JPEG_BAD_LENGTH}};
    // 65506 is even and gives 16 + 12 + 65506 = 65534. 65507 would give 65535 and fit, but its pad
    // byte makes it 65536.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iptcBytes);
        CMemoryByteStream out, scratch;
        ASSERT_EQ(OpenScratch(out), "");
        ASSERT_EQ(OpenScratch(scratch), "");
        // The length alone must decide: a refused block is never read.
        uint8_t dummy = 0;
        std::string iptc(c.iptcBytes <= 65507 ? c.iptcBytes : 0, 'i');
        // A plain MetadataRecord, because iptc points at a string's buffer or a local byte here,
        // and OwnedRecord's destructor would pass that to FreeMetadata.
        MetadataRecord record = {};
        record.iptc = c.iptcBytes <= 65507 ? reinterpret_cast<uint8_t*>(iptc.data()) : &dummy;
        record.iptcLength = c.iptcBytes;
        record.partsPresent = META_IPTC;
        EXPECT_EQ(WritePhotoshopSegment(&out, &scratch, &record), c.result);
        EXPECT_EQ(out.GetLength64(), c.result == 0 ? 2 + 16 + 12 + c.iptcBytes : 0);
    }
}

} // namespace jpeg_segment_writer_test
} // namespace
