// The JPEG writer's metadata segments: APP1 Exif, APP1 XMP and APP13 Photoshop IPTC.
#pragma once

#include "metadata/MetadataRecord.h"

#include <cstdint>

class CByteStream;
class CMemoryByteStream;

// APP1 "Exif" holding a TIFF block with the record's tags. scratch is a memory stream open for
// reading and writing that is empty (a little-endian block is built in it from the record
// alone; a record without a tag to write gives no segment, and scratch is left empty) or holds
// an old TIFF block from position 0, whose IFD0 and sub-directories take the record's tags
// while everything else of it (IFD1, maker notes, unknown tags) stays. 0,
// ERR_JPEG_BAD_LENGTH when the segment would pass 65535 bytes (nothing written to output), the
// directory writer's or the update's code, or output's error.
[[nodiscard]] uint32_t WriteExifSegment(CByteStream* output, CMemoryByteStream* scratch,
                                        MetadataRecord* record);

// APP1 holding the XMP packet behind the XMP namespace signature. 0, ERR_JPEG_BAD_LENGTH when
// length + 31 passes 65535 (nothing written), or output's error.
[[nodiscard]] uint32_t WriteXmpSegment(CByteStream* output, const uint8_t* packet, uint32_t length);

// APP13 "Photoshop 3.0": the image resources already in scratch (it stands after the ones to
// keep) followed by the record's IPTC block as resource 0x0404, unless the block holds nothing
// but its version (IptcBlockHoldsData); with no resource left, no segment. 0,
// ERR_JPEG_BAD_LENGTH when the segment would pass 65535 bytes (nothing written to output), or a
// stream's error.
[[nodiscard]] uint32_t WritePhotoshopSegment(CByteStream* output, CMemoryByteStream* scratch,
                                             MetadataRecord* record);

// Replaces the metadata of the JPEG file in stream (open for reading and writing) without
// touching its image data: the parts named in record->partsMask (META_TAGS the Exif segment,
// META_XMP the XMP and extended XMP segments, META_IPTC the Photoshop segment) are written anew
// from the record, or removed when the record does not hold them. The other tags of the old Exif
// block and the other Photoshop resources are carried over. The new segments follow SOI and the
// leading APP0 segments; the rest keeps its order. Nothing is written before the whole new file
// is built. 0, ERR_JPEG_NO_SOI, ERR_JPEG_TOO_LITTLE_DATA, ERR_JPEG_BAD_LENGTH,
// ERROR_FILE_TOO_LARGE (a file of 2 GiB or more is left alone), 8, or a stream's error.
[[nodiscard]] uint32_t RewriteJpegMetadata(CByteStream* stream, MetadataRecord* record);

struct PhotoshopResourceReader;

// Resource callback copying every resource but the metadata ones (IPTC, ICC, the Exif and XMP
// resources) to the stream that is the reader's user value.
[[nodiscard]] int CopyPhotoshopResource(uint16_t id, const uint8_t* name, uint32_t size,
                                        PhotoshopResourceReader* reader);
