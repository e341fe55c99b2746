/*
 * Checks how tag tables and metadata records store, replace and release what they own.
 * AddMetadataTag finds or inserts an entry in a table sorted by tag, SetTagValue puts a value into
 * it, inline or in a heap block, and FreeMetadata releases a record with its nested tables. Entry
 * pointers lead into the table's array, so after an insert an older pointer may stand on another
 * tag's entry or, if the table grew, on memory given up.
 */
#include "metadata/MetadataRecord.h"

#include "core/Arrays.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace metadata_record_test {

struct TableDeleter {
    void operator()(MetadataTagTable* table) const { FreeTagTable(table); }
};
using TablePtr = std::unique_ptr<MetadataTagTable, TableDeleter>;

std::vector<uint16_t> TagsOf(const MetadataTagTable* table) {
    std::vector<uint16_t> tags;
    for (uint32_t i = 0; i < table->count; ++i)
        tags.push_back(table->entries[i].tag);
    return tags;
}

// The block comes from malloc because the record it is handed to will free it. No NUL is added, so
// the length has to be stored beside it.
uint8_t* HeapCopy(const std::string& bytes) {
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

TEST(AddMetadataTag, InsertsInTagOrderAndMarksOnlyUnmatchedEntriesAsNew) {
    EXPECT_EQ(AddMetadataTag(nullptr, 271, 1), nullptr);

    TablePtr table(CreateTagTable());
    ASSERT_NE(table, nullptr);
    for (uint16_t tag : {700, 271, 34665, 1, 272}) {
        // The table grows as 700; 271, 700; 271, 700, 34665; then 1 goes in front and 272 between
        // 271 and 700, so inserts at both ends and in the middle are covered.
        MetadataTag* entry = AddMetadataTag(table.get(), tag, 1);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->tag, tag);
        EXPECT_EQ(entry->flags, TAG_INSERTED);
        entry->count = tag; // marks the entry, to see that later inserts move it whole
    }
    EXPECT_EQ(TagsOf(table.get()), (std::vector<uint16_t>{1, 271, 272, 700, 34665}));
    EXPECT_EQ(table->capacity, 256u);

    // A lookup without insert leaves the table alone, whether the tag is there or not.
    EXPECT_EQ(AddMetadataTag(table.get(), 305, 0), nullptr);
    EXPECT_EQ(table->count, 5u);

    // Matching an entry again, with or without insert, clears its new flag and nothing else.
    MetadataTag* make = AddMetadataTag(table.get(), 271, 1);
    ASSERT_EQ(make, &table->entries[1]);
    EXPECT_EQ(make->flags, 0u);
    EXPECT_EQ(make->count, 271u);
    // Even a lookup with insert 0 writes to the table, as it clears TAG_INSERTED on the match.
    // Code that needs the flag must test it before looking the tag up.
    EXPECT_EQ(AddMetadataTag(table.get(), 700, 0), &table->entries[3]);
    EXPECT_EQ(table->count, 5u);
    for (uint32_t i = 0; i < table->count; ++i) {
        // The array is read directly, since a lookup would clear the very flags being checked.
        const MetadataTag& entry = table->entries[i];
        bool matched = entry.tag == 271 || entry.tag == 700;
        EXPECT_EQ((entry.flags & TAG_INSERTED) != 0, !matched) << entry.tag;
        EXPECT_EQ(entry.count, entry.tag);
    }
}

TEST(AddMetadataTag, FullTableGrowsBy256AndKeepsItsEntries) {
    TablePtr table(CreateTagTable());
    // Descending tags put every new entry in front, so each insert moves all the others.
    for (uint32_t tag = 1000; tag > 1000 - 256; --tag)
        AddMetadataTag(table.get(), static_cast<uint16_t>(tag), 1)->count = tag;
    EXPECT_EQ(table->count, 256u);
    EXPECT_EQ(table->capacity, 256u);

    // Tags 1000 down to 745 fill the 256 places. Tag 300 sorts before them all, so this insert has
    // to grow the table and also shift every entry by one.
    MetadataTag* entry = AddMetadataTag(table.get(), 300, 1);
    ASSERT_NE(entry, nullptr);
    entry->count = 300;
    EXPECT_EQ(table->count, 257u);
    EXPECT_EQ(table->capacity, 512u);
    for (uint32_t i = 0; i < table->count; ++i) {
        EXPECT_EQ(table->entries[i].count, table->entries[i].tag);
        if (i > 0) {
            EXPECT_LT(table->entries[i - 1].tag, table->entries[i].tag);
        }
    }
    for (uint32_t tag = 1000; tag > 1000 - 256; --tag)
        EXPECT_NE(AddMetadataTag(table.get(), static_cast<uint16_t>(tag), 0), nullptr);
}

TEST(SetTagValue, KeepsValuesWhereTheStorageRuleSays) {
    // Byte size alone does not choose the place: one rational of 8 bytes stays inline, while two
    // shorts of 4 bytes go to the heap. ASCII leaves the inline field at a count of 5 and then
    // gets an extra byte for a NUL, 5 + 1 = 6, even if the data has none.
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t count;
        std::string data;
        bool inlineValue;
        std::string stored; // inline: all 8 bytes; heap: the block's bytes
        uint32_t capacity;
    };
    const std::string shorts3("\x01\x00\x02\x00\x03\x00", 6);
    const Case cases[] = {
        {"ascii of four stays inline with its NUL", FIELD_ASCII, 4, "abcd", true,
         std::string("abcd\0\0\0\0", 8), 0},
        {"ascii of five gets a block one longer", FIELD_ASCII, 5, "abcde", false,
         std::string("abcde\0", 6), 6},
        {"four bytes inline", FIELD_UNDEFINED, 4, "0230", true, std::string("0230\0\0\0\0", 8), 0},
        {"five bytes on the heap", FIELD_BYTE, 5, "12345", false, "12345", 5},
        {"one rational inline", FIELD_RATIONAL, 1, std::string("\x48\0\0\0\x01\0\0\0", 8), true,
         std::string("\x48\0\0\0\x01\0\0\0", 8), 0},
        {"two shorts on the heap", FIELD_SHORT, 2, std::string("\x01\0\x02\0", 4), false,
         std::string("\x01\0\x02\0", 4), 4},
        {"three shorts on the heap", FIELD_SHORT, 3, shorts3, false, shorts3, 6},
        {"an unknown type counts bytes", 20, 3, "xyz", true, std::string("xyz\0\0\0\0\0", 8), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MetadataTag entry = {};
        ASSERT_EQ(SetTagValue(&entry, c.type, c.count, c.data.data()), 0u);
        EXPECT_EQ(entry.type, c.type);
        EXPECT_EQ(entry.count, c.count);
        EXPECT_EQ(entry.length, 0u);
        if (c.inlineValue) {
            EXPECT_EQ(entry.flags, TAG_INLINE);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(entry.inlineValue), 8), c.stored);
        } else {
            EXPECT_EQ(entry.flags, TAG_HEAP);
            EXPECT_EQ(entry.capacity, c.capacity);
            EXPECT_EQ(std::string(static_cast<char*>(entry.value), c.stored.size()), c.stored);
            // The entry belongs to no table, so nothing else would release its block.
            std::free(entry.value);
        }
    }
}

TEST(SetTagValue, ReplacesAValueOwningExactlyOneBlock) {
    TablePtr table(CreateTagTable());
    MetadataTag* entry = AddMetadataTag(table.get(), 270, 1);
    // A marker value: SetTagValue must leave length as it finds it.
    entry->length = 99;

    // 12 characters and a NUL make 13. The next text needs only 7, so the block is kept, and
    // capacity goes on telling the size of the block, not of the text.
    ASSERT_EQ(SetTagValue(entry, FIELD_ASCII, 12, "long caption"), 0u);
    void* block = entry->value;
    EXPECT_EQ(entry->capacity, 13u);
    // A shorter heap value reuses the block.
    ASSERT_EQ(SetTagValue(entry, FIELD_ASCII, 6, "short!"), 0u);
    EXPECT_EQ(entry->value, block);
    EXPECT_EQ(entry->capacity, 13u);
    EXPECT_STREQ(static_cast<char*>(entry->value), "short!");
    EXPECT_EQ(entry->length, 99u);

    // Going inline gives the block up (a leak here shows under the sanitizers).
    ASSERT_EQ(SetTagValue(entry, FIELD_ASCII, 3, "abc"), 0u);
    // Only the storage bit changes; TAG_INSERTED outlives the old value. The text now lies in
    // inlineValue, a field apart from value, and value must be null so that the block is not freed
    // twice.
    EXPECT_EQ(entry->flags, TAG_INSERTED | TAG_INLINE);
    EXPECT_EQ(entry->value, nullptr);
    EXPECT_EQ(entry->capacity, 0u);

    // A sub-directory replaced by a plain value is freed with it.
    MetadataTag* pointer = AddMetadataTag(table.get(), 34665, 1);
    pointer->flags |= TAG_NESTED;
    pointer->value = CreateTagTable();
    // The 20-byte date takes a heap block inside the nested table, so replacing the pointer's
    // value has to free that block as well as the table.
    ASSERT_EQ(SetTagValue(AddMetadataTag(static_cast<MetadataTagTable*>(pointer->value), 36867, 1),
                          FIELD_ASCII, 20, "2024:01:02 03:04:05"),
              0u);
    uint32_t offset = 0x1234;
    ASSERT_EQ(SetTagValue(pointer, FIELD_LONG, 1, &offset), 0u);
    EXPECT_EQ(pointer->flags, TAG_INSERTED | TAG_INLINE);
    EXPECT_EQ(pointer->value, nullptr);

    // A count whose size does not fit 32 bits is refused and the entry keeps its value.
    EXPECT_EQ(SetTagValue(entry, FIELD_DOUBLE, 0x20000000, "x"), 8u);
    EXPECT_EQ(entry->type, FIELD_ASCII);
    EXPECT_EQ(entry->count, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry->inlineValue)), "abc");
}

TEST(FreeMetadata, FreesOnlyThePartsItHoldsAndOnlyOnce) {
    // Blocks not marked present are not the record's: freeing them would fault.
    uint8_t notOwned[4] = {};
    MetadataRecord record = {};
    record.partsMask = META_TAGS | META_IPTC;
    record.hostByteOrder = 1;
    record.fileByteOrder = 2;
    record.iptc = notOwned;
    record.iptcLength = 4;
    FreeMetadata(&record);
    EXPECT_EQ(record.iptc, notOwned);

    // META_IPTC is not among these, so iptc must survive the second call too. The visited list is
    // a part like the others, freed under its own flag.
    record.partsPresent =
        META_TAGS | META_XMP | META_XMP_EXTENDED | META_ICC_PROFILE | META_VISITED_IFDS;
    record.visitedIfds = CreatePointerArray(16);
    PointerArrayInsert(record.visitedIfds, 0, 8);
    record.tags = CreateTagTable();
    MetadataTag* exif = AddMetadataTag(record.tags, 34665, 1);
    // This entry owns two things, a nested table in value and a block in extra, each marked by its
    // own flag. The assignment also drops TAG_INSERTED.
    exif->flags = TAG_NESTED | TAG_EXTRA;
    exif->value = CreateTagTable();
    exif->extra = HeapCopy("extra");
    ASSERT_EQ(SetTagValue(AddMetadataTag(static_cast<MetadataTagTable*>(exif->value), 37510, 1),
                          FIELD_UNDEFINED, 10, "0123456789"),
              0u);
    record.xmp = HeapCopy("<x/>");
    record.xmpLength = 4;
    record.xmpExtended = HeapCopy("<y/>");
    record.xmpExtendedLength = 4;
    record.iccProfile = HeapCopy("icc");
    record.iccProfileLength = 3;

    FreeMetadata(&record);
    // With partsPresent at 0 the last call below finds nothing to free. The mask and the byte
    // orders are settings, not owned parts, so they stay.
    EXPECT_EQ(record.partsPresent, 0u);
    EXPECT_EQ(record.partsMask, META_TAGS | META_IPTC);
    EXPECT_EQ(record.hostByteOrder, 1u);
    EXPECT_EQ(record.fileByteOrder, 2u);
    EXPECT_EQ(record.tags, nullptr);
    EXPECT_EQ(record.xmp, nullptr);
    EXPECT_EQ(record.iccProfileLength, 0u);
    EXPECT_EQ(record.iptc, notOwned);
    FreeMetadata(&record);
}

TEST(FitTagsToPicture, SetsOnlyTheTagsTheRecordHasInTheirOwnWidths) {
    MetadataRecord record = {};
    record.partsPresent = META_TAGS;
    record.tags = CreateTagTable();
    // A damaged Orientation of two values on the heap, and sizes stored as LONG and SHORT.
    const uint16_t twoValues[2] = {6, 6};
    // Two shorts go to the heap, so replacing them with one upright value must also give that
    // block up.
    ASSERT_EQ(SetTagValue(AddMetadataTag(record.tags, 274, 1), FIELD_SHORT, 2, twoValues), 0u);
    MetadataTag* pointer = AddMetadataTag(record.tags, 34665, 1);
    pointer->flags = TAG_NESTED;
    pointer->value = CreateTagTable();
    auto* exif = static_cast<MetadataTagTable*>(pointer->value);
    const uint32_t width = 4000;
    const uint16_t height = 3000;
    ASSERT_EQ(SetTagValue(AddMetadataTag(exif, 40962, 1), FIELD_LONG, 1, &width), 0u);
    ASSERT_EQ(SetTagValue(AddMetadataTag(exif, 40963, 1), FIELD_SHORT, 1, &height), 0u);

    // Nothing done: nothing changes.
    FitTagsToPicture(&record, false, false, 10, 20);
    EXPECT_EQ(AddMetadataTag(record.tags, 274, 0)->count, 2u);
    uint32_t readWidth = 0;
    std::memcpy(&readWidth, AddMetadataTag(exif, 40962, 0)->inlineValue, 4);
    EXPECT_EQ(readWidth, 4000u);

    // The first flag alone is enough to reset Orientation to 1 and write the new size. Width 3000
    // would fit a SHORT but keeps its LONG; height 70000 exceeds 65535 and cannot keep its SHORT.
    FitTagsToPicture(&record, true, false, 3000, 70000);
    const MetadataTag* orientation = AddMetadataTag(record.tags, 274, 0);
    EXPECT_EQ(orientation->type, FIELD_SHORT);
    EXPECT_EQ(orientation->count, 1u);
    EXPECT_EQ(orientation->flags & (TAG_INLINE | TAG_HEAP), TAG_INLINE);
    uint16_t upright = 0;
    std::memcpy(&upright, orientation->inlineValue, 2);
    EXPECT_EQ(upright, 1);
    const MetadataTag* newWidth = AddMetadataTag(exif, 40962, 0);
    const MetadataTag* newHeight = AddMetadataTag(exif, 40963, 0);
    EXPECT_EQ(newWidth->type, FIELD_LONG);
    std::memcpy(&readWidth, newWidth->inlineValue, 4);
    EXPECT_EQ(readWidth, 3000u);
    // Too large for the SHORT it was: a LONG.
    EXPECT_EQ(newHeight->type, FIELD_LONG);
    uint32_t readHeight = 0;
    std::memcpy(&readHeight, newHeight->inlineValue, 4);
    EXPECT_EQ(readHeight, 70000u);
    EXPECT_EQ(newHeight->length, 0u) << "left for the writers to compute";

    // Without the tags, none is added.
    MetadataRecord bare = {};
    bare.partsPresent = META_TAGS;
    bare.tags = CreateTagTable();
    FitTagsToPicture(&bare, true, true, 5, 5);
    EXPECT_EQ(bare.tags->count, 0u);
    // Both are plain MetadataRecords without a freeing destructor, so they are released by hand.
    FreeMetadata(&bare);
    FreeMetadata(&record);
}

} // namespace metadata_record_test
} // namespace
