/*
 * Builds small JPEG and PSD files in memory and checks which metadata parts ReadMetadata takes
 * from them and what it returns. Segment and Resource wrap payloads, Jpeg and the PSD strings in
 * the tests wrap those in turn, and Read runs the reader on the result through a memory stream. An
 * OwnedRecord carries the mask of wanted parts in, holds the blocks that were read and frees them
 * when it goes out of scope.
 */
#include "metadata/MetadataReader.h"

#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "tests/metadata/MetadataTestSupport.h"

#include <gtest/gtest.h>

namespace {
namespace metadata_reader_test {

// The length field counts its own two bytes and the payload but not the marker: the 4-byte payload
// "JFIF" gets length 6. More than 65533 bytes of payload would not fit the 16-bit field.
std::string Segment(uint8_t marker, const std::string& payload) {
    return std::string{char(0xFF), char(marker)} + U16(uint32_t(payload.size() + 2)) + payload;
}

std::string Jpeg(const std::string& segments) {
    return "\xFF\xD8" + segments + "\xFF\xDA" + U16(2) + "scan data \xFF\x00 more\xFF\xD9";
}

// The two zero bytes are an empty name padded to an even size. Odd data gets a padding byte that
// the length leaves out: "icc" is declared as 3 bytes and takes up 4.
std::string Resource(uint16_t id, const std::string& data) {
    std::string bytes = "8BIM" + U16(id) + std::string(2, '\0') + U32(uint32_t(data.size())) + data;
    return data.size() & 1 ? bytes + '\0' : bytes;
}

// The explicit lengths keep the NUL that ends each signature; a plain literal would lose it.
const std::string kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string kExtensionSignature("http://ns.adobe.com/xmp/extension/\0", 35);

std::string ExtendedChunk(uint32_t full, uint32_t offset, const std::string& data) {
    return Segment(0xE1,
                   kExtensionSignature + std::string(32, 'G') + U32(full) + U32(offset) + data);
}

uint32_t Read(MetadataRecord* record, const std::string& bytes, FileType type) {
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(bytes.data()), int64_t(bytes.size()), GENERIC_READ, 0);
    return ReadMetadata(record, &stream, type, 0);
}

std::string Part(const uint8_t* block, uint32_t length) {
    return std::string(reinterpret_cast<const char*>(block), length);
}

constexpr uint32_t kAll = META_TAGS | META_XMP | META_IPTC | META_ICC_PROFILE;

TEST(ReadJpegMetadata, TakesExifXmpAndIptcSegments) {
    TiffBytes tiff(BYTE_ORDER_LITTLE);
    tiff.SetFirst(tiff.AddIfd({{271, FIELD_ASCII, 4, "Cam"}}));
    const std::string resources = Resource(0x03ED, std::string(16, 'r')) +
                                  Resource(0x0404, "\x1C\x02\x78\x00\x03odd") +
                                  Resource(0x040F, "icc") + Resource(0x0424, "<x/>");
    // An Exif segment with nothing behind its signature must not fail the read, the extra FF FF
    // are fill bytes to skip before a marker, and of two XMP segments the later one wins.
    std::string jpeg = Jpeg(Segment(0xE0, "JFIF") + Segment(0xE1, std::string("Exif\0\0", 6)) +
                            Segment(0xE1, std::string("Exif\0\0", 6) + tiff.bytes) +
                            Segment(0xE1, kXmpSignature + "<first/>") + "\xFF\xFF" +
                            Segment(0xE1, kXmpSignature + "<second/>") +
                            Segment(0xED, std::string("Photoshop 3.0\0", 14) + resources));
    OwnedRecord record(kAll);
    ASSERT_EQ(Read(&record, jpeg, FILETYPE_JPEG), 0u);
    EXPECT_EQ(ValueBytes(FindTag(record.tags, 271), 4), std::string("Cam\0", 4));
    EXPECT_EQ(Part(record.xmp, record.xmpLength), "<second/>");
    EXPECT_EQ(Part(record.iptc, record.iptcLength), "\x1C\x02\x78\x00\x03odd");
    // ICC and XMP resources of the Photoshop segment are not taken from a JPEG.
    EXPECT_FALSE(record.partsPresent & META_ICC_PROFILE);

    // The same resources in a PSD file give all three blocks.
    std::string psd = "8BPS" + U16(1) + std::string(20, '\0') + U32(0) +
                      U32(uint32_t(resources.size())) + resources + U32(0);
    // The PSD bytes are a 26-byte header, an empty colour mode section and the resource section.
    // The XMP resource follows the odd-sized "icc", so it is found only if the padding byte is
    // skipped.
    OwnedRecord fromPsd(kAll);
    ASSERT_EQ(Read(&fromPsd, psd, FILETYPE_PSD), 0u);
    EXPECT_EQ(Part(fromPsd.iptc, fromPsd.iptcLength), "\x1C\x02\x78\x00\x03odd");
    EXPECT_EQ(Part(fromPsd.iccProfile, fromPsd.iccProfileLength), "icc");
    EXPECT_EQ(Part(fromPsd.xmp, fromPsd.xmpLength), "<x/>");
}

TEST(ReadJpegMetadata, ReassemblesExtendedXmpOnlyWhenTheChunksCoverIt) {
    const std::string a(65000, 'a'), b(65000, 'b'), c(10, 'c');
    const uint32_t full = 130010;
    struct Case {
        const char* name;
        std::string chunks;
        bool whole;
    };
    for (const Case& t : {
             Case{"out of order",
                  ExtendedChunk(full, 65000, b) + ExtendedChunk(full, 0, a) +
                      ExtendedChunk(full, 130000, c),
                  true},
             Case{"middle missing", ExtendedChunk(full, 130000, c) + ExtendedChunk(full, 0, a),
                  false},
             Case{"overlapping", ExtendedChunk(full, 0, a) + ExtendedChunk(full, 64999, b), false},
         }) {
        SCOPED_TRACE(t.name);
        OwnedRecord record(META_XMP);
        ASSERT_EQ(Read(&record, Jpeg(t.chunks), FILETYPE_JPEG), 0u);
        // An incomplete set is no error: the result stays 0 and only the flag is absent. The
        // missing middle leaves 65000 to 130000 uncovered; the overlapping pair shares byte 64999
        // and ends at 129999 of 130010.
        ASSERT_EQ((record.partsPresent & META_XMP_EXTENDED) != 0, t.whole);
        if (t.whole) {
            EXPECT_EQ(Part(record.xmpExtended, record.xmpExtendedLength), a + b + c);
        }
    }
}

TEST(ReadJpegMetadata, EndsOnBadStructureKeepingWhatWasRead) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
        bool xmp;
    };
    // Stands ahead of the bad structure in three cases, to show that a failed read keeps the parts
    // found before it.
    const std::string xmp = Segment(0xE1, kXmpSignature + "<x/>");
    for (const Case& c : {
             Case{"no SOI", "\xFF\xD9", ERR_JPEG_NO_SOI, false},
             Case{"length below 2", "\xFF\xD8" + xmp + "\xFF\xE2" + U16(1),
                  ERR_JPEG_TOO_LITTLE_DATA, true},
             Case{"length past the data", "\xFF\xD8" + xmp + "\xFF\xE2" + U16(400) + "abc",
                  ERR_JPEG_TOO_LITTLE_DATA, true},
             Case{"no scan", "\xFF\xD8" + xmp, 38, true},
         }) {
        SCOPED_TRACE(c.name);
        OwnedRecord record(kAll);
        EXPECT_EQ(Read(&record, c.bytes, FILETYPE_JPEG), c.result);
        EXPECT_EQ((record.partsPresent & META_XMP) != 0, c.xmp);
    }
}

TEST(ReadPsdMetadata, ReadsTheExifResourceAndChecksTheHeaderAndSection) {
    TiffBytes tiff(BYTE_ORDER_BIG);
    tiff.SetFirst(tiff.AddIfd({{274, FIELD_SHORT, 1, tiff.S(3)}}));
    // The declared size is passed apart from the resources so that a case can make the two
    // disagree. The 4-byte "mode" section has to be skipped to reach the resources.
    auto psd = [](uint16_t version, const std::string& resources, uint32_t declared) {
        return "8BPS" + U16(version) + std::string(20, '\0') + U32(4) + "mode" + U32(declared) +
               resources;
    };
    const std::string resources = Resource(0x0422, tiff.bytes) + Resource(0x0404, "");
    OwnedRecord record(kAll);
    ASSERT_EQ(Read(&record, psd(2, resources, uint32_t(resources.size())), FILETYPE_PSD), 0u);
    EXPECT_EQ(ValueBytes(FindTag(record.tags, 274), 2), Host16(3));
    // An IPTC resource of no bytes still counts as present, with length 0.
    EXPECT_TRUE(record.partsPresent & META_IPTC);
    EXPECT_EQ(record.iptcLength, 0u);

    OwnedRecord badVersion(kAll);
    EXPECT_EQ(Read(&badVersion, psd(3, resources, uint32_t(resources.size())), FILETYPE_PSD),
              ERR_UNSUPPORTED);
    OwnedRecord longSection(kAll);
    EXPECT_EQ(Read(&longSection, psd(1, resources, 1 << 30), FILETYPE_PSD), ERR_PSD_TRUNCATED);
    OwnedRecord badSignature(kAll);
    // Only the four signature bytes change, so the section size still matches and cannot be the
    // cause of the error.
    std::string wrong = "8BIX" + resources.substr(4);
    EXPECT_EQ(Read(&badSignature, psd(1, wrong, uint32_t(wrong.size())), FILETYPE_PSD),
              ERR_PSD_FORMAT);
    OwnedRecord otherKind(kAll);
    EXPECT_EQ(Read(&otherKind, psd(1, resources, 0), FILETYPE_PNG), ERR_UNSUPPORTED);
    EXPECT_EQ(otherKind.partsPresent, 0u);
}

} // namespace metadata_reader_test
} // namespace
