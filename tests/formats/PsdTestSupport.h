// Helpers of the PSD, brush and Paint Shop Pro tests: a writer of hand-made files in the file's
// byte order (over the shared byte builder), and an image's samples at their own depth.
#pragma once

#include "core/RasterImage.h"
#include "tests/support/ByteBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace psdtest {

// Appends integers in one byte order.
class ByteWriter {
public:
    explicit ByteWriter(bool bigEndian) : m_big(bigEndian) {}
    ByteWriter& U8(uint32_t v) {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    ByteWriter& U16(uint32_t v) { return Int(v, 2); }
    ByteWriter& U32(uint32_t v) { return Int(v, 4); }
    ByteWriter& U64(uint64_t v) { return Int(v, 8); }
    ByteWriter& Text(const std::string& text) {
        bytes += text;
        return *this;
    }
    ByteWriter& Fill(size_t n, uint8_t v = 0) {
        bytes.append(n, static_cast<char>(v));
        return *this;
    }
    ByteWriter& Append(const std::string& more) { return Text(more); }
    size_t Size() const { return bytes.size(); }
    // Overwrites a 4-byte value written earlier (a length known only later).
    void Patch32(size_t at, uint32_t v);

    std::string bytes;

private:
    ByteWriter& Int(uint64_t v, int width);
    Endian Order() const { return m_big ? Endian::Big : Endian::Little; }
    bool m_big;
};

// Every sample of the image, row by row, in the row's own order (blue, green, red, alpha for
// RGB), as 8- or 16-bit values; 1-bit images one value (0 or 1) per pixel.
std::vector<uint16_t> ImageSamples(CRasterImage* image);

} // namespace psdtest
