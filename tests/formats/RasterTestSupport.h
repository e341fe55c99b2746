// Helpers of the Targa, PNM and SGI tests: pictures as plain sample arrays, the netpbm and PAM
// files the oracle tools exchange, and loads and saves of files through a format's functions.
#pragma once

#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rastertest {

// Samples row by row from the top, channels interleaved in the order grey (+ alpha) or
// red, green, blue (+ alpha).
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 3; // 1 grey, 2 grey + alpha, 3 RGB, 4 RGB + alpha
    uint32_t maxval = 255;
    std::vector<uint16_t> samples;

    uint16_t At(int32_t x, int32_t y, int32_t c) const {
        return samples[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

// Pixels in short runs of repeated values, so run-length encoders meet both packet kinds.
Picture RandomPicture(int32_t width, int32_t height, int32_t channels, uint32_t maxval,
                      uint32_t seed);
// The same picture with grey expanded to RGB (alpha kept).
Picture AsRgb(const Picture& picture);
// The samples at another maxval, rounded to nearest (halves upwards).
Picture Rescaled(const Picture& picture, uint32_t maxval);
// The same picture with alpha dropped.
Picture WithoutAlpha(const Picture& picture);

// Raw PBM (P4) for one channel of maxval 1 (0 black), raw PGM or PPM (P5/P6) for one or three
// channels, PAM (P7) otherwise.
std::string EncodeNetpbm(const Picture& picture);
// Parses raw P4 (0 black, maxval 1), P5, P6 or P7 bytes; false when they are not such a file.
bool DecodeNetpbm(const std::string& bytes, Picture& picture);

// The file decoded by ImageMagick as PAM (alpha only when the file has it).
Picture DecodeWithImageMagick(const std::string& path);
// Each file decoded so, in one convert for them all.
std::vector<Picture> DecodeEachWithImageMagick(const std::vector<std::string>& paths);
// The netpbm file a program writes on its standard output (given `input` on its standard
// input); the test fails when the program does not exit with 0 (a missing one included).
Picture DecodeToolOutput(const std::vector<std::string>& argv, const std::string& input = {});

struct LoadRequest {
    int32_t pixelFormat = PIXEL_RGB;
    int32_t hasAlpha = 0;
    int32_t bitsPerChannel = 8;
};

// Loads a file or bytes through a format's Load; *result receives its code.
ImagePtr LoadFile(LoadImageFn load, const std::string& path, const LoadRequest& request,
                  uint32_t* result);
ImagePtr LoadBytes(LoadImageFn load, const std::string& bytes, const LoadRequest& request,
                   uint32_t* result);
// Saves an image to a file or to bytes through a format's Save; the code.
uint32_t SaveFile(SaveImageFn save, CRasterImage* image, const std::string& path,
                  const void* options);
uint32_t SaveBytes(SaveImageFn save, CRasterImage* image, std::string& bytes, const void* options);

// The image's pixels: palette images through their palette as RGB, bilevel as grey 0/255,
// alpha as a further channel, 16-bit images with maxval 65535.
Picture ImagePicture(CRasterImage* image);
// A new image holding the picture in the given pixel format (PIXEL_GREY, PIXEL_RGB, or
// PIXEL_PALETTE with one palette entry per distinct colour, or PIXEL_BILEVEL with grey above
// half white) at 8 or 16 bits per channel.
ImagePtr MakeImage(const Picture& picture, int32_t pixelFormat, int32_t bitsPerChannel);

} // namespace rastertest
