// The JPEG writer's metadata segments: APP1 Exif, APP1 XMP and APP13 Photoshop IPTC.
#pragma once

#include "metadata/MetadataRecord.h"

#include <cstdint>

class CByteStream;
class CMemoryByteStream;

// APP1 "Exif" holding a little-endian TIFF block with the record's tags. scratch is a memory
// stream open for reading and writing that is empty (the block is built in it from the record
// alone; one already holding a block gives ERR_UNSUPPORTED). 0, ERR_JPEG_BAD_LENGTH when the
// segment would pass 65535 bytes (nothing written to output), the directory writer's code or
// output's error.
uint32_t WriteExifSegment(CByteStream* output, CMemoryByteStream* scratch, MetadataRecord* record);

// APP1 holding the XMP packet behind the XMP namespace signature. 0, ERR_JPEG_BAD_LENGTH when
// length + 31 passes 65535 (nothing written), or output's error.
uint32_t WriteXmpSegment(CByteStream* output, const uint8_t* packet, uint32_t length);

// APP13 "Photoshop 3.0": the image resources already in scratch (it stands after the ones to
// keep) followed by the record's IPTC block as resource 0x0404. 0, ERR_JPEG_BAD_LENGTH when the
// segment would pass 65535 bytes (nothing written to output), or a stream's error.
uint32_t WritePhotoshopSegment(CByteStream* output, CMemoryByteStream* scratch,
                               MetadataRecord* record);
