#include "metadata/JpegSegmentWriter.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/MemoryByteStream.h"
#include "metadata/IfdWriter.h"
#include "metadata/IptcData.h"
#include "metadata/MetadataReader.h"
#include "metadata/TiffMetadataWriter.h"
#include "platform/win32/WinError.h"

#include <algorithm>

namespace {

constexpr int64_t kMaxSegmentLength = 65535;

// The XMP namespace name and its NUL, as XMP prescribes for JPEG.
constexpr uint32_t kXmpSignatureBytes = sizeof(kXmpNamespace);
static_assert(kXmpSignatureBytes == 29);
constexpr uint32_t kPhotoshopSignatureBytes = sizeof(kPhotoshopSignature);
static_assert(kPhotoshopSignatureBytes == 14);

constexpr uint16_t kIptcResourceId = 0x0404;
// "8BIM", the id, an empty name with its pad byte, and the data size.
constexpr int64_t kResourceHeaderBytes = 12;

// Where a TIFF header keeps the position of the first directory.
constexpr int64_t kFirstIfdField = 4;
constexpr uint64_t kTiffHeaderBytes = 8;

// The marker, the big-endian length field (which counts itself) and the signature.
[[nodiscard]] uint32_t WriteSegmentStart(CByteStream* output, uint8_t marker, int64_t length,
                                         const void* signature, uint32_t signatureBytes) {
    uint8_t head[4] = {0xFF, marker};
    StoreBe16(head + 2, static_cast<uint32_t>(length));
    if (!output->Write(head, sizeof(head)) || !output->Write(signature, signatureBytes))
        return StreamError(output, ERROR_WRITE_FAULT);
    return 0;
}

[[nodiscard]] uint32_t WriteScratchBytes(CByteStream* output, CMemoryByteStream* scratch,
                                         int64_t bytes) {
    if (bytes > 0 && !output->Write(scratch->bufferStart, static_cast<uint32_t>(bytes)))
        return StreamError(output, ERROR_WRITE_FAULT);
    return 0;
}

// A new little-endian block built from the record alone; *entries the number of entries its
// first directory got.
[[nodiscard]] uint32_t BuildExifBlock(CMemoryByteStream* scratch, MetadataRecord* record,
                                      uint32_t* entries) {
    if (!scratch->Seek(0, 0) || !scratch->Write("II", 2) ||
        !scratch->WriteUInt16(42, BYTE_ORDER_LITTLE) ||
        !scratch->WriteUInt32(static_cast<uint32_t>(kTiffHeaderBytes), BYTE_ORDER_LITTLE))
        return StreamError(scratch, ERROR_WRITE_FAULT);

    // A record without tags still gives a valid block: an empty directory.
    MetadataTagTable empty = {};
    MetadataTagTable* table =
        (record->partsPresent & META_TAGS) && record->tags != nullptr ? record->tags : &empty;
    uint64_t position = kTiffHeaderBytes;
    if (uint32_t result = WriteIfd(scratch, &position, 0, table, BYTE_ORDER_LITTLE))
        return result;
    // The directory follows its long values and sub-directories, so the header learns its
    // place only now.
    if (!scratch->Seek(kFirstIfdField, 0) ||
        !scratch->WriteUInt32(static_cast<uint32_t>(table->ifdOffset), BYTE_ORDER_LITTLE))
        return StreamError(scratch, ERROR_WRITE_FAULT);
    // The directory begins with its entry count.
    *entries = table->ifdOffset + 2 <= static_cast<uint64_t>(scratch->GetLength64())
                   ? LoadLe16(scratch->bufferStart + table->ifdOffset)
                   : 0;
    return 0;
}

// An old block takes the record's tags in IFD0 and its sub-directories only.
[[nodiscard]] uint32_t UpdateExifBlock(CMemoryByteStream* scratch, MetadataRecord* record) {
    MetadataRecord tags = {};
    tags.partsMask = META_TAGS;
    tags.partsPresent = record->partsPresent & META_TAGS;
    tags.hostByteOrder = record->hostByteOrder;
    tags.fileByteOrder = record->fileByteOrder;
    tags.tags = record->tags;
    return BuildTiffMetadata(scratch, &tags, 0);
}

} // namespace

uint32_t WriteExifSegment(CByteStream* output, CMemoryByteStream* scratch, MetadataRecord* record) {
    if (output == nullptr || scratch == nullptr || record == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (scratch->GetLength64() != 0) {
        if (uint32_t result = UpdateExifBlock(scratch, record))
            return result;
    } else {
        uint32_t entries = 0;
        if (uint32_t result = BuildExifBlock(scratch, record, &entries))
            return result;
        // A record with no tag to write (a picture from a file without tags lends an empty
        // table) would give a segment of an empty directory, an Exif block without the tags
        // every Exif block must have: there is nothing to write.
        if (entries == 0) {
            if (!scratch->Seek(0, 0) || !scratch->Truncate())
                return StreamError(scratch, ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
    }
    int64_t blockBytes = scratch->GetLength64();
    int64_t length = blockBytes + 2 + static_cast<int64_t>(sizeof(kExifSignature));
    if (length > kMaxSegmentLength)
        return ERR_JPEG_BAD_LENGTH;
    if (uint32_t result =
            WriteSegmentStart(output, 0xE1, length, kExifSignature, sizeof(kExifSignature)))
        return result;
    return WriteScratchBytes(output, scratch, blockBytes);
}

uint32_t WriteXmpSegment(CByteStream* output, const uint8_t* packet, uint32_t length) {
    if (output == nullptr || (packet == nullptr && length != 0))
        return ERROR_INVALID_PARAMETER;
    int64_t segmentLength = static_cast<int64_t>(length) + 2 + kXmpSignatureBytes;
    if (segmentLength > kMaxSegmentLength)
        return ERR_JPEG_BAD_LENGTH;
    if (uint32_t result =
            WriteSegmentStart(output, 0xE1, segmentLength, kXmpNamespace, kXmpSignatureBytes))
        return result;
    if (length != 0 && !output->Write(packet, length))
        return StreamError(output, ERROR_WRITE_FAULT);
    return 0;
}

uint32_t WritePhotoshopSegment(CByteStream* output, CMemoryByteStream* scratch,
                               MetadataRecord* record) {
    if (output == nullptr || scratch == nullptr || record == nullptr)
        return ERROR_INVALID_PARAMETER;
    bool hasIptc = (record->partsPresent & META_IPTC) != 0;
    if (hasIptc && record->iptc == nullptr && record->iptcLength != 0)
        return ERROR_INVALID_PARAMETER;
    uint32_t iptcLength = hasIptc ? record->iptcLength : 0;

    // Measured before anything is written: a block too long for a segment must not first be
    // copied into memory only to be refused.
    int64_t resourceBytes = hasIptc ? kResourceHeaderBytes + iptcLength + (iptcLength & 1) : 0;
    int64_t kept = scratch->Tell();
    int64_t resources = std::max(scratch->GetLength64(), kept + resourceBytes);
    int64_t length = resources + 2 + kPhotoshopSignatureBytes;
    if (length > kMaxSegmentLength)
        return ERR_JPEG_BAD_LENGTH;
    // A block of no dataset but its version (what a picture whose file has no IPTC lends) is no
    // IPTC to write; without resources to keep there is then no segment at all.
    if (hasIptc && !IptcBlockHoldsData(record->iptc, iptcLength)) {
        hasIptc = false;
        if (std::max(scratch->GetLength64(), kept) == 0)
            return 0;
    }

    if (hasIptc) {
        uint8_t zero = 0;
        if (!scratch->Write("8BIM", 4) || !scratch->WriteUInt16(kIptcResourceId, BYTE_ORDER_BIG) ||
            !scratch->WriteUInt16(0, BYTE_ORDER_BIG) ||
            !scratch->WriteUInt32(iptcLength, BYTE_ORDER_BIG) ||
            (iptcLength != 0 && !scratch->Write(record->iptc, iptcLength)) ||
            ((iptcLength & 1) && !scratch->Write(&zero, 1)))
            return StreamError(scratch, ERROR_WRITE_FAULT);
    }
    if (!scratch->Seek(0, 0))
        return StreamError(scratch, ERROR_WRITE_FAULT);
    resources = scratch->GetLength64();
    if (uint32_t result = WriteSegmentStart(output, 0xED, resources + 2 + kPhotoshopSignatureBytes,
                                            kPhotoshopSignature, kPhotoshopSignatureBytes))
        return result;
    return WriteScratchBytes(output, scratch, resources);
}
