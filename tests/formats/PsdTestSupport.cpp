/*
 * Appends fixed-width integers to a byte string in the writer's own byte order and overwrites a
 * length once it is known. It also flattens an image into one list of samples, so a test can
 * compare a whole page with one vector.
 */
#include "tests/formats/PsdTestSupport.h"

#include "formats/CodecSupport.h"

#include <cstring>

namespace psdtest {

ByteWriter& ByteWriter::Int(uint64_t v, int width) {
    bytes += UintBytes(v, width, Order());
    return *this;
}

void ByteWriter::Patch32(size_t at, uint32_t v) {
    PatchUint(bytes, at, v, 4, Order());
}

std::vector<uint16_t> ImageSamples(CRasterImage* image) {
    std::vector<uint16_t> samples;
    const int32_t channels = image->GetChannelCount() + image->hasAlpha;
    for (int32_t y = 0; y < image->rowCount; y++) {
        const uint8_t* row = LockRowForRead(image, y);
        // One unreadable row drops the samples gathered so far.
        if (row == nullptr)
            return {};
        if (image->pixelFormat == PIXEL_BILEVEL) {
            // The leftmost pixel is the top bit: 0x40 gives 0, 1.
            for (int32_t x = 0; x < image->width; x++)
                samples.push_back((row[x >> 3] >> (7 - (x & 7))) & 1);
            continue;
        }
        const int32_t count = image->width * channels;
        for (int32_t i = 0; i < count; i++) {
            if (image->bitsPerChannel == 16) {
                uint16_t v;
                std::memcpy(&v, row + 2 * i, 2);
                samples.push_back(v);
            } else {
                samples.push_back(row[i]);
            }
        }
    }
    return samples;
}

} // namespace psdtest
