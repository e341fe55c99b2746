// Reads the tags of a TIFF structure (a TIFF file, the TIFF block of a JPEG Exif segment or of a
// Photoshop Exif resource, the TIFF-like header of a camera raw file) into a MetadataRecord: one
// directory chosen by page, its Exif and GPS sub-directories as nested tables, and the XMP, IPTC
// and ICC blocks that TIFF keeps as tags 700, 33723 and 34675. Only tags a definition table
// knows, with an allowed type and count, are taken.
#pragma once

#include "core/MemoryByteStream.h"
#include "metadata/MetadataRecord.h"

#include <cstdint>

class CByteStream;

// One row of a tag definition table: allowed types as the bit 1 << (type - 1) per field type,
// and the required count (-1: any, kCountPerSample: the directory's SamplesPerPixel).
struct TagDefinition {
    uint32_t tag;
    uint32_t types;
    int32_t count;
    uint32_t reserved;
};

// BitsPerSample holds one value per sample: a grey or palette directory has one, CMYK and RGBA
// four, and a directory with ExtraSamples up to eight.
constexpr int32_t kCountPerSample = -2;

extern const TagDefinition ExifTagDefinitions[102];
extern const TagDefinition GpsTagDefinitions[32];

// Sub-directories nest at most this deep below the directory a read starts at; deeper ones are
// not read, whether or not the visited list could be made.
constexpr int kMaxIfdDepth = 8;

// A memory stream over a small buffer its user owns, for the value fields of directory entries
// and the data bytes of raw-heap records. Seeks go only relative to the position and are clamped
// to the buffer; Tell reports base plus the offset into the buffer.
class CWindowByteStream : public CMemoryByteStream {
public:
    CWindowByteStream();
    ~CWindowByteStream() override;

    // Points the stream at length bytes of data (not copied, never freed) reported at base.
    void SetWindow(const uint8_t* data, uint32_t length, int64_t base);

    [[nodiscard]] int Seek(int64_t offset, int32_t origin) override;
    [[nodiscard]] int Seek32(int32_t offset, int32_t origin) override;
    int64_t Tell() override;

    int64_t basePosition;
};

// Reads the directory of pageIndex (0 or below: the first) of the TIFF structure at stream
// position 0 with its Exif and GPS sub-directories. 0, ERR_UNSUPPORTED when the header is not
// TIFF, METADATA_NOTHING_NEW when a directory repeats, ERROR_NOT_ENOUGH_MEMORY without memory, or
// the stream's error. A page past the end of the chain gives 0 with nothing read.
[[nodiscard]] uint32_t ReadTiffMetadata(MetadataRecord* record, CByteStream* stream,
                                        int32_t pageIndex);

// What the directory and heap readers answer when they read nothing new: the directory or heap
// was read before (the file leads back to it), or a heap holds no records.
constexpr uint32_t METADATA_NOTHING_NEW = 1;

// Reads the directory at the absolute position ifdPosition; value offsets count from base.
// definitions may be null (every tag is taken). 0, METADATA_NOTHING_NEW (a directory already
// read), 8, or the stream's error.
[[nodiscard]] uint32_t ReadIfd(MetadataRecord* record, const TagDefinition* definitions,
                               uint32_t definitionCount, CByteStream* stream, uint64_t ifdPosition,
                               uint64_t base);

// Reads the sub-directory at ifdPosition into the nested table of the pointer entry (merging
// into it when the entry is nested already). The result of ReadIfd.
[[nodiscard]] uint32_t ReadSubIfd(MetadataTag* entry, MetadataRecord* parentRecord,
                                  const TagDefinition* definitions, uint32_t definitionCount,
                                  CByteStream* stream, uint64_t ifdPosition, uint64_t base);

// Reads a TIFF header at the stream's position: the byte order ("II" or "MM", else
// ERR_UNSUPPORTED), the magic 42 (checked when asked) and the first directory's offset. 0 or
// the stream's error.
[[nodiscard]] uint32_t ReadTiffHeader(CByteStream* stream, int32_t* order, uint32_t* firstOffset,
                                      bool checkMagic);

// Creates the record's visited-position list when it holds none; false without memory.
[[nodiscard]] bool EnsureVisitedList(MetadataRecord* record);

// Appends position to the visited list; false when it is in it already. A record without a list
// visits everything.
[[nodiscard]] bool MarkVisited(MetadataRecord* record, uint64_t position);

// The record's tag table, created empty (setting META_TAGS) when it has none; null without
// memory.
MetadataTagTable* EnsureTagTable(MetadataRecord* record);

// Replaces a record part's block by the one given (owned from then on) and sets its bit.
void StoreRecordBlock(MetadataRecord* record, uint32_t part, uint8_t* block, uint32_t length);
