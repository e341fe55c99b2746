// Helpers of the run-length codecs' tests (PCX, DCX, PIX, Sun raster): pictures as plain RGB
// samples, images made from them and read back, and the oracle tools.
#pragma once

#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/OracleTools.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CProgressSink;

namespace runlengthtest {

// A picture as red, green, blue samples, row by row.
struct RgbPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;

    bool operator==(const RgbPicture& other) const {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
};

// A picture with runs of equal pixels and single ones, from `levels` values per channel; grey
// pictures have equal channels.
RgbPicture RunnyPicture(int32_t width, int32_t height, uint32_t seed, bool grey,
                        int32_t levels = 256);

// A picture in which every combination of `levels` values per channel appears in turn (grey:
// every level), each pixel repeated three times so that runs occur.
RgbPicture PatternPicture(int32_t width, int32_t height, int32_t levels, bool grey);

// An image holding the picture as PIXEL_RGB or PIXEL_GREY (which takes the red channel).
ImagePtr ImageOf(const RgbPicture& picture, int32_t pixelFormat);
// The image's pixels as RGB: palettes looked up, grey and bilevel (set bit white) expanded.
RgbPicture PictureOf(CRasterImage* image);

// A binary PPM, PGM or PBM file as RGB; an empty picture when it cannot be parsed.
RgbPicture ParseNetpbm(const std::string& bytes);
RgbPicture ReadNetpbmFile(const std::string& path);
// The binary PPM, PGM or PBM file a program writes on its standard output, as RGB; the test
// fails when the program does not exit with 0 (a missing one included).
RgbPicture NetpbmOutput(const std::vector<std::string>& argv);
// Writes the picture as a binary PPM (P6).
void WritePpmFile(const std::string& path, const RgbPicture& picture);

// Loads a file of the program through a registry Load function.
struct Loaded {
    ImagePtr image;
    uint32_t result;
};
typedef uint32_t (*LoadFn)(CRasterImage*, CByteStream*, CProgressSink*);
Loaded LoadBytes(LoadFn load, const std::string& bytes, int32_t pixelFormat = PIXEL_ANY,
                 CProgressSink* progress = nullptr);

} // namespace runlengthtest
