// The Photoshop image-resource section ("8BIM" blocks) as the metadata code walks it: in PSD
// files, and in the APP13 segment of JPEG files.
#pragma once

#include "core/ErrorCodes.h"

#include <cstdint>

class CByteStream;

// A block signature that is not "8BIM" is ERR_PSD_FORMAT; a block whose data run past the
// section, or a section beyond the stream, ERR_PSD_TRUNCATED.

struct PhotoshopResourceReader;

// Called with the stream at the block's data; it may consume any part of them. Returns 1 to go
// on, 0 to stop with the code in reader->error.
typedef int (*PhotoshopResourceCallback)(uint16_t id, const uint8_t* name, uint32_t size,
                                         PhotoshopResourceReader* reader)
    __attribute__((warn_unused_result));

struct PhotoshopResourceReader {
    CByteStream* stream;
    int64_t streamLength;
    int64_t sectionStart;
    int64_t sectionLength;
    PhotoshopResourceCallback callback;
    void* user;
    uint32_t error;
};

// Walks the section's blocks (signature, big-endian id, a name of a length byte and its
// characters padded to an even size, big-endian size, data padded to an even size), calling the
// callback for each. After each block the walk goes on at the block's padded end whatever the
// callback consumed, so it always advances. 1 when the section was walked to its end (a tail
// of fewer than 7 bytes is skipped), 0 with the code in reader->error.
[[nodiscard]] int ReadPhotoshopResources(PhotoshopResourceReader* reader);
