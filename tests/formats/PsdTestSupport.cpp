#include "tests/formats/PsdTestSupport.h"

#include "formats/CodecSupport.h"

#include <cstring>

namespace psdtest {

ByteWriter& ByteWriter::Int(uint64_t v, int width) {
    for (int i = 0; i < width; i++) {
        const int shift = m_big ? 8 * (width - 1 - i) : 8 * i;
        bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
    return *this;
}

void ByteWriter::Patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        const int shift = m_big ? 8 * (3 - i) : 8 * i;
        bytes[at + i] = static_cast<char>((v >> shift) & 0xFF);
    }
}

std::vector<uint16_t> ImageSamples(CRasterImage* image) {
    std::vector<uint16_t> samples;
    const int32_t channels = image->GetChannelCount() + image->hasAlpha;
    for (int32_t y = 0; y < image->rowCount; y++) {
        const uint8_t* row = LockRowForRead(image, y);
        if (row == nullptr)
            return {};
        if (image->pixelFormat == PIXEL_BILEVEL) {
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
