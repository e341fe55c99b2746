// The in-memory form of a file's metadata: the TIFF/Exif tags as a sorted tag table (sub-
// directories as nested tables), and the XMP, extended XMP, IPTC and ICC blocks. Every buffer is
// a malloc block owned by the structure that points at it.
#pragma once

#include <cstdint>

class CRasterImage;

struct PointerArray;

// Parts of a record (partsMask, partsPresent).
constexpr uint32_t META_TAGS = 0x1;
constexpr uint32_t META_XMP = 0x2;
constexpr uint32_t META_IPTC = 0x4;
constexpr uint32_t META_XMP_EXTENDED = 0x8;
constexpr uint32_t META_ICC_PROFILE = 0x10;
constexpr uint32_t META_VISITED_IFDS = 0x80000000;

// MetadataTag::flags.
constexpr uint32_t TAG_INLINE = 0x1;   // value in inlineValue
constexpr uint32_t TAG_HEAP = 0x2;     // value in the owned malloc block at value
constexpr uint32_t TAG_INSERTED = 0x4; // created by the last AddMetadataTag that reached it
constexpr uint32_t TAG_BORROWED = 0x8; // value is another structure's memory (directory rewrite)
constexpr uint32_t TAG_DELETE = 0x10;  // entry to be removed (directory rewrite)
constexpr uint32_t TAG_NESTED = 0x20;  // value is a nested MetadataTagTable (a sub-directory)
constexpr uint32_t TAG_EXTRA = 0x40;   // the extra block is owned

// TIFF field types.
constexpr uint16_t FIELD_BYTE = 1;
constexpr uint16_t FIELD_ASCII = 2;
constexpr uint16_t FIELD_SHORT = 3;
constexpr uint16_t FIELD_LONG = 4;
constexpr uint16_t FIELD_RATIONAL = 5;
constexpr uint16_t FIELD_SBYTE = 6;
constexpr uint16_t FIELD_UNDEFINED = 7;
constexpr uint16_t FIELD_SSHORT = 8;
constexpr uint16_t FIELD_SLONG = 9;
constexpr uint16_t FIELD_SRATIONAL = 10;
constexpr uint16_t FIELD_FLOAT = 11;
constexpr uint16_t FIELD_DOUBLE = 12;
constexpr uint16_t FIELD_IFD = 13;

struct MetadataTag {
    uint32_t flags;
    uint16_t tag;  // TIFF tag number
    uint16_t type; // TIFF field type as read, also an unknown one
    uint32_t count;
    uint32_t length; // type size x count; 0 until a writer computes it
    // TAG_INLINE: the value in host byte order; in a directory being rewritten, the raw
    // value-or-offset word as read.
    alignas(8) uint8_t inlineValue[8];
    void* value;       // TAG_HEAP block, TAG_NESTED table or TAG_BORROWED value
    uint32_t capacity; // bytes of the heap block; a borrowed value's byte length
    void* extra;       // owned when TAG_EXTRA
    uint32_t extraCapacity;
    uint32_t extraLength;
};

// One directory: the record's IFD0, a nested sub-directory, or a directory being rewritten.
// The fields after entries belong to a rewrite and stay zero in tables built by the readers.
struct MetadataTagTable {
    uint32_t capacity;    // entries allocated
    uint32_t count;       // entries in use
    MetadataTag* entries; // sorted by tag, each tag at most once
    uint32_t fileEntryCount;
    uint32_t writtenCount;
    uint32_t dirty;
    uint64_t ifdOffset; // where the directory is, or where WriteIfd last wrote it
    uint64_t newIfdOffset;
    uint8_t* ifdBytes;
    uint32_t ifdLength;
};

// Zero-initialised by its owner before use. A part's pointer and length mean something only
// while its bit is set in partsPresent.
struct MetadataRecord {
    uint32_t partsMask;    // read: parts to read; write: parts to write or to remove
    uint32_t partsPresent; // parts held, plus META_VISITED_IFDS
    uint32_t hostByteOrder;
    uint32_t fileByteOrder; // of the TIFF structure read last: 1 "II", 2 "MM"
    PointerArray* visitedIfds;
    MetadataTagTable* tags; // IFD0
    uint8_t* iptc;
    uint32_t iptcLength;
    uint8_t* xmp; // exactly as stored, no terminator
    uint32_t xmpLength;
    uint8_t* xmpExtended;
    uint32_t xmpExtendedLength;
    uint8_t* iccProfile;
    uint32_t iccProfileLength;
};

// Bytes of one value of a field type; type 0 and types of 16 or more count as one byte.
[[nodiscard]] uint32_t GetTagTypeSize(uint16_t type);

// type size x count into length; false when it does not fit 32 bits.
[[nodiscard]] bool ComputeTagLength(uint16_t type, uint32_t count, uint32_t* length);

// Where the storage rule keeps a value: inline for at most one value, or for one-byte values of
// at most 4 bytes; on the heap otherwise.
[[nodiscard]] bool IsInlineTagValue(uint16_t type, uint32_t count);

// Where the storage rule keeps the entry's value of length bytes (its inline bytes or its heap
// block), or null when the entry does not hold it there.
const void* StoredTagValue(const MetadataTag* entry, uint32_t length);

// A new empty table (all fields zero), or null without memory. Freed by FreeTagTable.
MetadataTagTable* CreateTagTable();

// The entry for tag, found by bisection, with TAG_INSERTED cleared; null when it is absent and
// insert is 0. With insert, an absent tag gets a zeroed entry in tag order flagged TAG_INSERTED;
// a full table grows by 256 entries, and null without memory leaves it unchanged. Null table:
// null.
MetadataTag* AddMetadataTag(MetadataTagTable* table, uint16_t tag, int insert);

// Stores count values of type from data (host order) by the storage rule, an ASCII value with a
// NUL after it; sets type and count and leaves length alone. 0, ERROR_NOT_ENOUGH_MEMORY when the
// heap block cannot grow (the entry keeps its value), ERROR_INVALID_PARAMETER for a null entry or
// missing data.
[[nodiscard]] uint32_t SetTagValue(MetadataTag* entry, uint16_t type, uint32_t count,
                                   const void* data);

// Drops whatever the entry's value pointer holds (freeing a heap value or nested table) and
// clears the flags that say where a value lives.
void ReleaseTagValue(MetadataTag* entry);

// Frees the entries' extra blocks, heap values and nested tables, the entries and the table.
void FreeTagTable(MetadataTagTable* table);

// Frees every part whose bit is set in partsPresent and clears the bit; the mask and the byte
// orders stay, and the record's own memory is its owner's.
void FreeMetadata(MetadataRecord* record);

// Fits the tags of a record read from a picture's file to the picture that is saved with them.
// A picture turned or flipped by hand is stored as it is shown, so an Orientation tag it has
// becomes 1; after such a change or a change of size, the Exif pixel sizes it has become width
// and height. Tags the record does not have are not added.
void FitTagsToPicture(MetadataRecord* record, bool reoriented, bool resized, int32_t width,
                      int32_t height);
// FitTagsToPicture for the record lent to a picture about to be written, from what its
// geometryChanges say was done to it since it was read and from its size. The editor's save and
// the batch conversion both fit the tags through it. Nothing for a picture with no lent record.
void FitLentTagsToPicture(CRasterImage* picture);
