/*
 * Runs ReadTiffMetadata over TIFF structures built in memory and checks which tags pass, which
 * blocks become parts, which page is read, and how loops and bad offsets end the read.
 * Sub-directories and later pages are mostly laid out first, because a pointer needs the offset
 * that AddIfd returns; SetFirst then links the first directory. ReadBytes runs the reader, and
 * values are compared in host byte order. The last test drives CWindowByteStream on its own.
 */
#include "metadata/TiffMetadataReader.h"

#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/WinError.h"
#include "tests/metadata/MetadataTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
namespace tiff_metadata_reader_test {

uint32_t ReadBytes(MetadataRecord* record, const std::string& bytes, int32_t page = 0) {
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(bytes.data()), int64_t(bytes.size()), GENERIC_READ, 0);
    return ReadTiffMetadata(record, &stream, page);
}

TEST(ReadTiffMetadata, TakesKnownTagsOfAllowedTypeAndCountInEitherByteOrder) {
    for (int32_t order : {BYTE_ORDER_LITTLE, BYTE_ORDER_BIG}) {
        SCOPED_TRACE(order == BYTE_ORDER_LITTLE ? "II" : "MM");
        TiffBytes tiff(order);
        uint32_t exif = tiff.AddIfd({
            {33434, FIELD_RATIONAL, 1, tiff.R(1, 250)},
            {37500, FIELD_UNDEFINED, 6, "maker!"}, // the maker note is never taken
        });
        uint32_t gps = tiff.AddIfd(
            {{2, FIELD_RATIONAL, 3, tiff.R(48, 1) + tiff.R(51, 1) + tiff.R(2988, 100)}});
        tiff.SetFirst(tiff.AddIfd({
            {256, FIELD_RATIONAL, 1, tiff.R(8, 1)}, // a type its row does not allow
            {258, FIELD_SHORT, 3, tiff.S(8) + tiff.S(8) + tiff.S(8)},
            {271, FIELD_ASCII, 4, "Cam"},
            {274, FIELD_SHORT, 1, tiff.S(6)},
            {277, FIELD_SHORT, 2, tiff.S(3) + tiff.S(3)}, // a count its row does not allow
            {999, FIELD_SHORT, 1, tiff.S(1)},             // a tag no row lists
            {34665, FIELD_LONG, 1, tiff.L(exif)},
            {34853, FIELD_LONG, 1, tiff.L(gps)},
        }));
        OwnedRecord record(META_TAGS);
        ASSERT_EQ(ReadBytes(&record, tiff.bytes), 0u);
        EXPECT_EQ(record.fileByteOrder, uint32_t(order));
        MetadataTagTable* ifd0 = record.tags;
        ASSERT_NE(ifd0, nullptr);
        EXPECT_EQ(FindTag(ifd0, 256), nullptr);
        EXPECT_EQ(FindTag(ifd0, 277), nullptr);
        EXPECT_EQ(FindTag(ifd0, 999), nullptr);
        EXPECT_EQ(ValueBytes(FindTag(ifd0, 258), 6), Host16(8) + Host16(8) + Host16(8));
        EXPECT_EQ(ValueBytes(FindTag(ifd0, 271), 4), std::string("Cam\0", 4));
        MetadataTag* orientation = FindTag(ifd0, 274);
        ASSERT_NE(orientation, nullptr);
        EXPECT_EQ(orientation->type, FIELD_SHORT);
        EXPECT_EQ(orientation->count, 1u);
        EXPECT_EQ(orientation->length, 2u);
        EXPECT_EQ(ValueBytes(orientation, 2), Host16(6));
        MetadataTag* pointer = FindTag(ifd0, 34665);
        ASSERT_NE(pointer, nullptr);
        // The file's offset gives way to a nested table. Neither storage bit is set, so value must
        // be taken as a table here and not as a block of value bytes.
        EXPECT_EQ(pointer->flags & (TAG_INLINE | TAG_HEAP | TAG_NESTED), TAG_NESTED);
        // A rational is two 32-bit numbers, each swapped by itself. Swapping all 8 bytes at once
        // would exchange numerator and denominator.
        EXPECT_EQ(ValueBytes(FindTag(SubTable(ifd0, 34665), 33434), 8), Host32(1) + Host32(250));
        EXPECT_EQ(FindTag(SubTable(ifd0, 34665), 37500), nullptr);
        EXPECT_EQ(ValueBytes(FindTag(SubTable(ifd0, 34853), 2), 24),
                  Host32(48) + Host32(1) + Host32(51) + Host32(1) + Host32(2988) + Host32(100));
    }
}

TEST(ReadTiffMetadata, TakesBitsPerSampleWithOneValuePerSampleOfItsDirectory) {
    // Without SamplesPerPixel a count of 1 or 3 is taken. With it, the count must equal the number
    // of samples, more than 4 samples need an ExtraSamples entry, and 8 is the most. CMYK with
    // alpha has 5 values, 5 samples and tag 338, so it passes; the same 5 without 338 do not.
    struct Case {
        const char* name;
        uint32_t bitsCount;
        int samples; // SamplesPerPixel, -1 for none
        bool extraSamples;
        bool taken;
    };
    for (int32_t order : {BYTE_ORDER_LITTLE, BYTE_ORDER_BIG}) {
        for (const Case& c : {
                 Case{"one value, no SamplesPerPixel", 1, -1, false, true},
                 Case{"three values, no SamplesPerPixel (Exif)", 3, -1, false, true},
                 Case{"four values, no SamplesPerPixel", 4, -1, false, false},
                 Case{"grey", 1, 1, false, true},
                 Case{"CMYK", 4, 4, false, true},
                 Case{"three values for four samples", 3, 4, false, false},
                 Case{"five samples, none of them extra", 5, 5, false, false},
                 Case{"CMYK and alpha", 5, 5, true, true},
                 Case{"eight samples", 8, 8, true, true},
                 Case{"nine samples", 9, 9, true, false},
                 Case{"no values for no samples", 0, 0, false, false},
             }) {
            SCOPED_TRACE(std::string(c.name) + (order == BYTE_ORDER_LITTLE ? ", II" : ", MM"));
            TiffBytes tiff(order);
            std::string bits;
            for (uint32_t i = 0; i < c.bitsCount; ++i)
                bits += tiff.S(8);
            // BitsPerSample stands before the tags it is judged by, so the entries ahead of it are
            // not enough to decide whether to take it.
            std::vector<TiffEntry> entries = {{258, FIELD_SHORT, c.bitsCount, bits}};
            if (c.samples >= 0)
                entries.push_back({277, FIELD_SHORT, 1, tiff.S(uint32_t(c.samples))});
            if (c.extraSamples)
                entries.push_back({338, FIELD_SHORT, 1, tiff.S(2)});
            entries.push_back({41991, FIELD_SHORT, 1, tiff.S(2)}); // GainControl, as Exif has it
            tiff.SetFirst(tiff.AddIfd(entries));
            OwnedRecord record(META_TAGS);
            ASSERT_EQ(ReadBytes(&record, tiff.bytes), 0u);
            MetadataTag* entry = FindTag(record.tags, 258);
            EXPECT_EQ(entry != nullptr, c.taken);
            if (entry != nullptr) {
                EXPECT_EQ(entry->count, c.bitsCount);
                EXPECT_EQ(ValueBytes(entry, 2), Host16(8));
            }
            // A refused 258 must not end the directory: the last entry is still read.
            EXPECT_EQ(ValueBytes(FindTag(record.tags, 41991), 2), Host16(2));
        }
    }
}

TEST(ReadTiffMetadata, TakesBlocksAsPartsOnlyWhenAskedFor) {
    TiffBytes tiff(BYTE_ORDER_LITTLE);
    tiff.SetFirst(tiff.AddIfd({
        {270, FIELD_ASCII, 3, "Hi"},
        {700, FIELD_BYTE, 6, "<xmp/>"},
        {33723, FIELD_UNDEFINED, 5, std::string("\x1C\x02\x00\x00\x00", 5)},
        {34675, FIELD_UNDEFINED, 8, "iccbytes"},
    }));
    struct Case {
        // The mask is what is asked for, parts what must come back. The profile is kept as tag
        // 34675 only where tags are wanted and META_ICC_PROFILE is not, so it is never held twice.
        uint32_t mask;
        uint32_t parts;
        bool iccAsTag;
    };
    for (const Case& c : {
             Case{META_XMP, META_XMP, false},
             Case{META_ICC_PROFILE, META_ICC_PROFILE, false},
             Case{META_TAGS, META_TAGS, true},
             Case{META_TAGS | META_IPTC | META_ICC_PROFILE,
                  META_TAGS | META_IPTC | META_ICC_PROFILE, false},
         }) {
        SCOPED_TRACE(c.mask);
        OwnedRecord record(c.mask);
        ASSERT_EQ(ReadBytes(&record, tiff.bytes), 0u);
        // The reader may leave its list of visited directories in the record as a part of its own;
        // that is bookkeeping, so it is masked out.
        EXPECT_EQ(record.partsPresent & ~META_VISITED_IFDS, c.parts);
        if (c.parts & META_XMP) {
            EXPECT_EQ(std::string((char*)record.xmp, record.xmpLength), "<xmp/>");
        }
        if (c.parts & META_ICC_PROFILE) {
            EXPECT_EQ(std::string((char*)record.iccProfile, record.iccProfileLength), "iccbytes");
        }
        if (c.parts & META_TAGS) {
            // Unlike the profile, XMP and IPTC stay out of the table even when they were not asked
            // for as parts.
            EXPECT_EQ(FindTag(record.tags, 700), nullptr);
            EXPECT_EQ(FindTag(record.tags, 33723), nullptr);
            EXPECT_EQ(FindTag(record.tags, 34675) != nullptr, c.iccAsTag);
        }
    }
}

TEST(ReadTiffMetadata, ReadsOnlyTheDirectoryOfThePageAskedFor) {
    TiffBytes tiff(BYTE_ORDER_BIG);
    uint32_t third = tiff.AddIfd({{271, FIELD_ASCII, 2, "C"}});
    uint32_t second = tiff.AddIfd({{271, FIELD_ASCII, 2, "B"}}, third);
    tiff.SetFirst(tiff.AddIfd({{271, FIELD_ASCII, 2, "A"}}, second));
    OwnedRecord page2(META_TAGS);
    ASSERT_EQ(ReadBytes(&page2, tiff.bytes, 2), 0u);
    ASSERT_EQ(page2.tags->count, 1u);
    EXPECT_EQ(ValueBytes(FindTag(page2.tags, 271), 1), "C");
    OwnedRecord page3(META_TAGS);
    // Pages count from 0, so page 3 is past the chain A, B, C. That is no error: the result is 0,
    // and only partsPresent tells that nothing was read.
    EXPECT_EQ(ReadBytes(&page3, tiff.bytes, 3), 0u);
    EXPECT_EQ(page3.partsPresent, 0u);
    // A chain that loops back ends the walk rather than circling for a far page.
    TiffBytes looping(BYTE_ORDER_LITTLE);
    uint32_t only = looping.AddIfd({{271, FIELD_ASCII, 2, "A"}});
    looping.SetFirst(only);
    // The next offset lies behind the 2-byte count and one 12-byte entry, at 8 + 2 + 12 = 22. It
    // now leads back to its own directory.
    looping.Patch32(only + 2 + 12, only);
    OwnedRecord far(META_TAGS);
    EXPECT_EQ(ReadBytes(&far, looping.bytes, 1 << 30), 0u);
    EXPECT_EQ(far.partsPresent, 0u);
}

TEST(ReadTiffMetadata, StopsAtARepeatedDirectoryKeepingWhatWasRead) {
    TiffBytes tiff(BYTE_ORDER_LITTLE);
    // IFD0 at 8: its Exif pointer leads back to itself.
    tiff.SetFirst(tiff.AddIfd({{271, FIELD_ASCII, 2, "A"},
                               {34665, FIELD_LONG, 1, tiff.L(8)},
                               {36867, FIELD_ASCII, 2, "x"}}));
    OwnedRecord record(META_TAGS);
    // Result 1 marks the repeated directory, yet the tags read before it remain, so a nonzero
    // result does not mean an empty record.
    EXPECT_EQ(ReadBytes(&record, tiff.bytes), 1u);
    EXPECT_NE(FindTag(record.tags, 271), nullptr);
    // So does one below the Exif directory: there a directory whose pointers all lead back to
    // itself ends the read at once rather than fanning out to the depth limit (a fuzz find).
    TiffBytes fan(BYTE_ORDER_LITTLE);
    // If only the depth stopped them, four pointers to their own directory would multiply the
    // reads with each level: 4, 16, 64 and so on.
    std::vector<TiffEntry> loops(4, {34665, FIELD_LONG, 1, fan.L(8)});
    ASSERT_EQ(fan.AddIfd(loops), 8u);
    // This directory lies at 8 + 2 + 4 * 12 + 4 = 62. The read goes from IFD0 to 62, then to 8,
    // where the first pointer returns to 8 and ends it.
    uint32_t exif = fan.AddIfd({{34665, FIELD_LONG, 1, fan.L(8)}});
    fan.SetFirst(fan.AddIfd({{271, FIELD_ASCII, 2, "A"}, {34665, FIELD_LONG, 1, fan.L(exif)}}));
    OwnedRecord fanned(META_TAGS);
    EXPECT_EQ(ReadBytes(&fanned, fan.bytes), 1u);
    EXPECT_NE(FindTag(fanned.tags, 271), nullptr);
    // Without a visited list the nesting depth still ends the walk.
    OwnedRecord unlisted(META_TAGS);
    // ReadIfd is called directly here, so no TIFF header is read to set the byte orders and both
    // are filled in by hand.
    unlisted.fileByteOrder = BYTE_ORDER_LITTLE;
    unlisted.hostByteOrder = GetHostByteOrder();
    CMemoryByteStream stream;
    stream.Attach(tiff.bytes.data(), int64_t(tiff.bytes.size()), GENERIC_READ, 0);
    EXPECT_EQ(ReadIfd(&unlisted, ExifTagDefinitions, 102, &stream, 8, 0), 0u);
    int depth = 0;
    for (MetadataTagTable* table = unlisted.tags; table != nullptr; table = SubTable(table, 34665))
        ++depth;
    // Levels 0 to kMaxIfdDepth each get a table, one more than the constant. Reaching the limit is
    // no error, as the result 0 above shows.
    EXPECT_EQ(depth, kMaxIfdDepth + 1);
}

TEST(ReadTiffMetadata, ChecksCountsAndOffsetsAgainstTheDataBeforeReading) {
    TiffBytes tiff(BYTE_ORDER_LITTLE);
    uint32_t ifd =
        tiff.AddIfd({{270, FIELD_ASCII, 10, "0123456789"}, {271, FIELD_ASCII, 4, "Cam"}});
    tiff.SetFirst(ifd);
    // The description's value offset now points far past the data.
    std::string farValue = tiff.bytes;
    // The first entry's value field follows the 2-byte entry count and 8 bytes of tag, type and
    // count, so it lies at 8 + 2 + 8 = 18. Only this entry is dropped; the read goes on and
    // returns 0.
    farValue.replace(ifd + 2 + 8, 4, U32(0x7FFFFF00, BYTE_ORDER_LITTLE));
    OwnedRecord record(META_TAGS);
    EXPECT_EQ(ReadBytes(&record, farValue), 0u);
    EXPECT_EQ(FindTag(record.tags, 270), nullptr);
    EXPECT_NE(FindTag(record.tags, 271), nullptr);
    // An entry count whose table runs past the data.
    std::string manyEntries = tiff.bytes;
    // 5000 entries would need 60000 bytes, but the whole file has 48. Unlike a single bad value,
    // this fails the read and leaves no tag table.
    manyEntries.replace(ifd, 2, U16(5000, BYTE_ORDER_LITTLE));
    OwnedRecord truncated(META_TAGS);
    EXPECT_EQ(ReadBytes(&truncated, manyEntries), uint32_t(ERROR_HANDLE_EOF));
    EXPECT_EQ(truncated.tags, nullptr);
    OwnedRecord notTiff(META_TAGS);
    EXPECT_EQ(ReadBytes(&notTiff, std::string("II\x2B\0\x08\0\0\0", 8)), ERR_UNSUPPORTED);
}

TEST(CWindowByteStream, SeeksOnlyRelativeAndReportsItsBase) {
    CWindowByteStream window;
    EXPECT_EQ(window.Seek(0, 1), 0);
    EXPECT_EQ(window.error, uint32_t(ERROR_NOT_READY));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    window.SetWindow(bytes, 4, 1000);
    EXPECT_EQ(window.Seek(0, 0), 0);
    EXPECT_EQ(window.error, uint32_t(ERROR_INVALID_PARAMETER));
    // Moving 9 in a 4-byte window stops at its end and still succeeds, so Tell gives 1000 + 4.
    // Going back 3 lands on index 1, which holds 2.
    EXPECT_EQ(window.Seek(9, 1), 1);
    EXPECT_EQ(window.Tell(), 1004);
    EXPECT_EQ(window.Seek(-3, 1), 1);
    EXPECT_EQ(window.ReadByte(), 2);
    // Two bytes are left where four are needed. The 0 could also be a real value, so error is what
    // tells the two apart.
    EXPECT_EQ(window.ReadUInt32(BYTE_ORDER_BIG), 0u);
    EXPECT_EQ(window.error, uint32_t(ERROR_HANDLE_EOF));
}

} // namespace tiff_metadata_reader_test
} // namespace
