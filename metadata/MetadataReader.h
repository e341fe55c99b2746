// The one entry point that fills a MetadataRecord from a file by its kind: JPEG marker
// segments, the image resources of PSD files, TIFF directories, and the containers of camera
// raw files.
#pragma once

#include "core/FileType.h"
#include "metadata/MetadataRecord.h"
#include "metadata/PhotoshopResources.h"

#include <cstdint>

class CByteStream;

// The metadata parts (META_ bits) of a kind of file: those ReadMetadata reads from its files,
// and those the writers write back into them (0 for a kind that is only read). Both 0 for a kind
// without metadata. Whoever reads, shows or writes metadata by kind asks here.
struct MetadataKindParts {
    uint32_t read;
    uint32_t written;
};
[[nodiscard]] MetadataKindParts MetadataPartsOf(int32_t fileType);

// Reads the parts named in record->partsMask from the stream, which stands at its start.
// pageIndex chooses the directory of a TIFF file; the other kinds ignore it. 0 or an error
// code (ERR_UNSUPPORTED for another kind); the parts read before a failure stay in the record.
[[nodiscard]] uint32_t ReadMetadata(MetadataRecord* record, CByteStream* stream, FileType fileType,
                                    int32_t pageIndex);

// Exif (APP1), XMP and extended XMP (APP1) and the IPTC block of the Photoshop segment (APP13).
[[nodiscard]] uint32_t ReadJpegMetadata(MetadataRecord* record, CByteStream* stream);
// The IPTC, ICC, XMP and Exif resources of a PSD file.
[[nodiscard]] uint32_t ReadPsdMetadata(MetadataRecord* record, CByteStream* stream);
// The TIFF structure of a camera raw file (plain, inside a Fujifilm or Minolta container) or a
// Canon raw heap.
[[nodiscard]] uint32_t ReadRawMetadata(MetadataRecord* record, CByteStream* stream);

// Reads up to and including the next marker code, skipping fill bytes and stuffed zeros, and
// takes every byte consumed off *remaining. 0 or the stream's error.
[[nodiscard]] uint32_t NextJpegMarker(uint8_t* marker, uint64_t* remaining, CByteStream* stream);

// The resource callback that stores the metadata resources into the record that is the
// reader's user value.
[[nodiscard]] int StorePhotoshopResource(uint16_t id, const uint8_t* name, uint32_t size,
                                         PhotoshopResourceReader* reader);

// The signatures of the metadata segments, NULs included.
extern const uint8_t kExifSignature[6];
extern const uint8_t kExifSignatureAlternate[6];
extern const char kXmpNamespace[29];
extern const char kXmpExtensionNamespace[35];
extern const char kPhotoshopSignature[14];
