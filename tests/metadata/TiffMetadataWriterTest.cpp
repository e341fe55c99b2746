/*
 * Checks metadata updates on small TIFF files built in memory: directories that stay in place,
 * grow, lose tags or form a chain of pages, and input that is refused. A test builds a file, fills
 * a record with new tags, runs the update on the bytes and then looks at the outcome in two ways:
 * raw offsets in the bytes, and a second record read back through the reader. Raw checks show
 * where data landed; the read-back shows that the directories and links still lead to it.
 */
#include "metadata/TiffMetadataWriter.h"

#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "metadata/TiffMetadataReader.h"
#include "tests/metadata/MetadataTestSupport.h"
#include "tests/support/MemoryStreams.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {
namespace tiff_metadata_writer_test {

// Runs the update on a copy of bytes and gives the result back in bytes.
uint32_t Update(std::string& bytes, MetadataRecord* record, int32_t page) {
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    CMemoryByteStream stream;
    stream.Attach(block, int64_t(bytes.size()), GENERIC_READ | GENERIC_WRITE, 1);
    uint32_t result = BuildTiffMetadata(&stream, record, page);
    // The stream may have grown, so its whole contents replace bytes. This also happens when the
    // update fails, which lets a test check that a refused file was not altered.
    bytes = MemoryContents(stream);
    return result;
}

// The stream reads straight from the caller's string without a copy. Casting away const is
// acceptable because access is GENERIC_READ only.
uint32_t ReadBack(MetadataRecord* record, const std::string& bytes, int32_t page = 0) {
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(bytes.data()), int64_t(bytes.size()), GENERIC_READ, 0);
    return ReadTiffMetadata(record, &stream, page);
}

// ASSERT_EQ needs a function returning void. A failure here ends only Put; the calling test
// carries on.
void Put(MetadataTagTable* table, uint16_t tag, uint16_t type, uint32_t count, const void* data) {
    ASSERT_EQ(SetTagValue(AddMetadataTag(table, tag, 1), type, count, data), 0u);
}

// Builds the number from its most significant byte down, so little-endian files are read from at +
// 3 backwards: 08 00 00 00 gives 8. The uint8_t cast keeps bytes from 0x80 up from being
// sign-extended.
uint32_t At32(const std::string& bytes, size_t at, int32_t order) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = uint8_t(bytes[at + (order == BYTE_ORDER_BIG ? i : 3 - i)]);
        v = v << 8 | b;
    }
    return v;
}

TEST(BuildTiffMetadata, RewritesValuesInPlaceWhenTheyFitAndAppendsThemWhenNot) {
    TiffBytes tiff(BYTE_ORDER_LITTLE);
    uint32_t ifd = tiff.AddIfd({{270, FIELD_ASCII, 20, "nineteen characters"},
                                {271, FIELD_ASCII, 4, "Cam"},
                                {305, FIELD_ASCII, 20, "nineteen characters"},
                                {50000, FIELD_LONG, 1, tiff.L(77)}}); // unknown: kept as it is
    tiff.SetFirst(ifd);
    // A directory is a 2-byte count followed by 12-byte entries: tag 2, type 2, count 4, then 4
    // for the value or its offset. So 2 + 8 reaches the offset field of the first entry, and
    // another 12 is added for each entry further on.
    uint32_t oldOffset270 = At32(tiff.bytes, ifd + 2 + 8, BYTE_ORDER_LITTLE);
    OwnedRecord record(META_TAGS);
    record.tags = CreateTagTable();
    record.partsPresent = META_TAGS;
    // With the closing NUL this is 12 bytes and fits the old 20; the 30 bytes for tag 305 do not.
    Put(record.tags, 270, FIELD_ASCII, 12, "eleven char");
    Put(record.tags, 305, FIELD_ASCII, 30, "twenty-nine characters, more.");
    std::string bytes = tiff.bytes;
    size_t before = bytes.size();
    ASSERT_EQ(Update(bytes, &record, 0), 0u);
    // Same entries: the directory stays; the short value goes back to its old offset and the
    // long one to the end of the file, at an even position.
    EXPECT_EQ(At32(bytes, 4, BYTE_ORDER_LITTLE), ifd);
    EXPECT_EQ(At32(bytes, ifd + 2 + 8, BYTE_ORDER_LITTLE), oldOffset270);
    EXPECT_EQ(bytes.substr(oldOffset270, 12), std::string("eleven char\0", 12));
    // Finding 305 still in the third slot also shows that 271, which the record does not mention,
    // kept its entry.
    uint32_t newOffset305 = At32(bytes, ifd + 2 + 24 + 8, BYTE_ORDER_LITTLE);
    // An odd length is padded by one byte: 101 would give 102, while 100 stays 100.
    EXPECT_EQ(newOffset305, before + (before & 1));
    EXPECT_EQ(bytes.substr(newOffset305, 30), std::string("twenty-nine characters, more.\0", 30));
    EXPECT_EQ(bytes.substr(ifd + 2 + 36, 12), tiff.bytes.substr(ifd + 2 + 36, 12));
}

TEST(BuildTiffMetadata, MovesAGrownDirectoryAndRemovesWhatTheRecordLacks) {
    TiffBytes tiff(BYTE_ORDER_BIG);
    // The sub-directories come first because the main directory stores their offsets as values.
    uint32_t exif = tiff.AddIfd(
        {{33434, FIELD_RATIONAL, 1, tiff.R(1, 60)}, {37500, FIELD_UNDEFINED, 8, "makernot"}});
    uint32_t gps = tiff.AddIfd({{6, FIELD_RATIONAL, 1, tiff.R(35, 1)}});
    uint32_t ifd = tiff.AddIfd({{274, FIELD_SHORT, 1, tiff.S(1)},
                                {700, FIELD_BYTE, 5, "<old>"},
                                {34665, FIELD_LONG, 1, tiff.L(exif)},
                                {34853, FIELD_LONG, 1, tiff.L(gps)}});
    tiff.SetFirst(ifd);
    size_t makerNoteAt = At32(tiff.bytes, exif + 2 + 12 + 8, BYTE_ORDER_BIG);

    OwnedRecord record(META_TAGS | META_XMP);
    record.tags = CreateTagTable();
    record.partsPresent = META_TAGS; // no XMP: tag 700 goes
    uint16_t one = 1;
    Put(record.tags, 274, FIELD_SHORT, 1, &one);
    Put(record.tags, 271, FIELD_ASCII, 4, "New");
    Put(record.tags, 305, FIELD_ASCII, 4, "App");
    // Put copies plain values, so the entry for a nested table is filled in by hand.
    MetadataTag* pointer = AddMetadataTag(record.tags, 34665, 1);
    pointer->flags = TAG_NESTED;
    pointer->type = FIELD_LONG;
    pointer->count = 1;
    pointer->value = CreateTagTable();
    auto* exifTable = static_cast<MetadataTagTable*>(pointer->value);
    // A rational is two 32-bit numbers, so this is one value of 1/250. The record holds it in host
    // order, as the read-back below shows, whatever the byte order of the file.
    uint32_t exposure[2] = {1, 250};
    Put(exifTable, 33434, FIELD_RATIONAL, 1, exposure);
    Put(exifTable, 36867, FIELD_ASCII, 20, "2024:01:02 03:04:05");
    AddMetadataTag(exifTable, 37380, 1)->type = FIELD_SRATIONAL; // count 0: nothing there
    std::string bytes = tiff.bytes;
    size_t before = bytes.size();
    ASSERT_EQ(Update(bytes, &record, 0), 0u);
    EXPECT_EQ(bytes.substr(0, before).substr(ifd, 2), tiff.bytes.substr(ifd, 2)); // old copy
    EXPECT_GE(At32(bytes, 4, BYTE_ORDER_BIG), before);
    // Five entries where the file had four: the directory moved. In a big-endian file an
    // inline SHORT 1 is 00 01 00 00.
    uint32_t moved = At32(bytes, 4, BYTE_ORDER_BIG);
    // The file had 274, 700, 34665 and 34853. Dropping 700 and adding 271 and 305 makes five.
    // Entries are sorted by tag, so 274 now comes second, 12 bytes in.
    EXPECT_EQ(bytes.substr(moved, 2), U16(5));
    EXPECT_EQ(bytes.substr(moved + 2 + 12, 12),
              std::string("\x01\x12\0\x03\0\0\0\x01\0\x01\0\0", 12));
    // The maker note, which the reader never takes, stays at its offset.
    EXPECT_EQ(bytes.substr(makerNoteAt, 8), "makernot");

    OwnedRecord back(META_TAGS | META_XMP);
    ASSERT_EQ(ReadBack(&back, bytes), 0u);
    EXPECT_EQ(ValueBytes(FindTag(back.tags, 271), 4), std::string("New\0", 4));
    EXPECT_FALSE(back.partsPresent & META_XMP);
    MetadataTagTable* exifBack = SubTable(back.tags, 34665);
    EXPECT_EQ(ValueBytes(FindTag(exifBack, 33434), 8), Host32(1) + Host32(250));
    EXPECT_NE(FindTag(exifBack, 36867), nullptr);
    // The record had no entry for 34853, yet the GPS table survives: a tag merely absent from a
    // supplied table is left as the file has it.
    EXPECT_EQ(ValueBytes(FindTag(SubTable(back.tags, 34853), 6), 8), Host32(35) + Host32(1));

    // Tags asked for without a table: the sub-directory pointers go; a count of 0 removes a tag.
    OwnedRecord noTags(META_TAGS);
    std::string stripped = bytes;
    ASSERT_EQ(Update(stripped, &noTags, 0), 0u);
    OwnedRecord strippedBack(META_TAGS);
    ASSERT_EQ(ReadBack(&strippedBack, stripped), 0u);
    EXPECT_EQ(FindTag(strippedBack.tags, 34665), nullptr);
    EXPECT_EQ(FindTag(strippedBack.tags, 34853), nullptr);
    OwnedRecord removal(META_TAGS);
    removal.tags = CreateTagTable();
    removal.partsPresent = META_TAGS;
    AddMetadataTag(removal.tags, 271, 1)->type = FIELD_ASCII;
    ASSERT_EQ(Update(stripped, &removal, 0), 0u);
    OwnedRecord removedBack(META_TAGS);
    ASSERT_EQ(ReadBack(&removedBack, stripped), 0u);
    EXPECT_EQ(FindTag(removedBack.tags, 271), nullptr);
    // Tag 274 has come through both updates, so neither the missing table nor the removal of 271
    // cleared the rest of the directory.
    EXPECT_NE(FindTag(removedBack.tags, 274), nullptr);
}

TEST(BuildTiffMetadata, UpdatesEveryPageLastFirstKeepingTheChainLinked) {
    TiffBytes tiff(BYTE_ORDER_LITTLE);
    // Pages are added last to first because each one stores the offset of its successor. The
    // values 1, 2 and 3 identify the pages later.
    uint32_t third = tiff.AddIfd({{274, FIELD_SHORT, 1, tiff.S(3)}});
    uint32_t second = tiff.AddIfd({{274, FIELD_SHORT, 1, tiff.S(2)}}, third);
    tiff.SetFirst(tiff.AddIfd({{274, FIELD_SHORT, 1, tiff.S(1)}}, second));
    OwnedRecord record(META_TAGS | META_IPTC);
    record.tags = CreateTagTable();
    record.partsPresent = META_TAGS | META_IPTC;
    Put(record.tags, 271, FIELD_ASCII, 6, "Maker");
    const std::string iptc = "\x1C\x02\x19\x00\x04pier";
    record.iptc = static_cast<uint8_t*>(std::malloc(iptc.size()));
    std::memcpy(record.iptc, iptc.data(), iptc.size());
    record.iptcLength = uint32_t(iptc.size());
    std::string bytes = tiff.bytes;
    // Page -1 updates all pages. Each directory gains entries, so the links between them must
    // follow any move; a broken link would leave a later page without its tags.
    ASSERT_EQ(Update(bytes, &record, -1), 0u);
    for (int32_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        OwnedRecord back(META_TAGS | META_IPTC);
        ASSERT_EQ(ReadBack(&back, bytes, page), 0u);
        EXPECT_EQ(ValueBytes(FindTag(back.tags, 274), 2), Host16(uint16_t(page + 1)));
        EXPECT_EQ(ValueBytes(FindTag(back.tags, 271), 6), std::string("Maker\0", 6));
        EXPECT_EQ(std::string((char*)back.iptc, back.iptcLength), iptc);
    }
    OwnedRecord past(META_TAGS);
    // Reading beyond the last page is no error. The empty partsPresent is what tells the caller
    // that nothing was found.
    EXPECT_EQ(ReadBack(&past, bytes, 3), 0u);
    EXPECT_EQ(past.partsPresent, 0u);
}

TEST(BuildTiffMetadata, RefusesWhatIsNotATiffStructure) {
    OwnedRecord record(META_TAGS);
    std::string notTiff = "PNG is not TIFF";
    EXPECT_EQ(Update(notTiff, &record, 0), ERR_UNSUPPORTED);
    TiffBytes tiff(BYTE_ORDER_LITTLE);
    uint32_t ifd = tiff.AddIfd({{274, FIELD_SHORT, 1, tiff.S(1)}});
    tiff.SetFirst(ifd);
    std::string longTable = tiff.bytes;
    // 900 entries would need 10800 bytes, far more than this file holds.
    longTable.replace(ifd, 2, U16(900, BYTE_ORDER_LITTLE));
    std::string unchanged = longTable;
    EXPECT_EQ(Update(longTable, &record, 0), ERR_TIFF_LAYOUT);
    // The layout must be rejected before anything is written, or the file would be left half
    // changed.
    EXPECT_EQ(longTable, unchanged);
}

} // namespace tiff_metadata_writer_test
} // namespace
