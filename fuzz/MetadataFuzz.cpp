/*
 * Sends one input through ReadMetadata, the IPTC index and the rewriters. One MetadataRecord
 * carries the data between the steps, so the read comes first and FreeMetadata last. The read's
 * result is dropped, so the later steps also run on whatever a failed read left in the record.
 */
#include "fuzz/MetadataFuzz.h"

#include "core/MemoryByteStream.h"
#include "metadata/IptcData.h"
#include "metadata/JpegSegmentWriter.h"
#include "metadata/MetadataReader.h"
#include "metadata/TiffMetadataWriter.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kAllParts = META_TAGS | META_XMP | META_IPTC | META_ICC_PROFILE;

void RoundTripIptc(MetadataRecord* record) {
    IptcData index;
    if (ParseIptcBlock(&index, record) == 0) {
        uint8_t* block = nullptr;
        uint32_t length = 0;
        if (BuildIptcBlock(&block, &length, &index) == 0)
            std::free(block);
    }
    // Runs after a failed parse too, so whatever the index holds by then is released.
    FreeIptcData(&index);
}

void Rewrite(const uint8_t* data, size_t size, FileType fileType, MetadataRecord* record) {
    // malloc(0) may return null, which the next test would take for lack of memory.
    auto* copy = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
    if (copy == nullptr)
        return;
    std::memcpy(copy, data, size);
    CMemoryByteStream stream;
    stream.Attach(copy, static_cast<int64_t>(size), GENERIC_READ | GENERIC_WRITE, 1);
    record->partsMask = kAllParts;
    // For TIFF the parity of size picks the last argument: 10 bytes give 0, 11 give -1.
    if (fileType == FILETYPE_JPEG)
        // Results are not the target's concern: it looks for faults on every path.
        (void)RewriteJpegMetadata(&stream, record);
    else
        (void)BuildTiffMetadata(&stream, record, size % 2 == 0 ? 0 : -1);
}

} // namespace

int FuzzReadMetadata(const uint8_t* data, size_t size, FileType fileType) {
    // Only TIFF gets the second pass, for page 2, with a fresh record.
    for (int32_t page : {0, 2}) {
        if (page != 0 && fileType != FILETYPE_TIFF)
            break;
        MetadataRecord record = {};
        record.partsMask = kAllParts;
        CMemoryByteStream stream;
        stream.Attach(const_cast<uint8_t*>(data), static_cast<int64_t>(size), GENERIC_READ, 0);
        (void)ReadMetadata(&record, &stream, fileType, page);
        RoundTripIptc(&record);
        if (page == 0 && (fileType == FILETYPE_JPEG || fileType == FILETYPE_TIFF))
            Rewrite(data, size, fileType, &record);
        FreeMetadata(&record);
    }
    return 0;
}
