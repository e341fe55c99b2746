// Images for the tests: an empty image with the layout a load asks for, created images filled
// row by row (from bytes, from a pattern, from a rule per sample), and their rows read back.
#pragma once

#include "core/ImagePtr.h"
#include "core/RasterImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The layout of an image to create; a palette image gets `palette` before it is created.
struct ImageSpec {
    ImageSpec(int32_t format = PIXEL_RGB, int32_t alpha = 0, int32_t bits = 8,
              std::vector<RGBQUAD> entries = {})
        : pixelFormat(format), hasAlpha(alpha), bitsPerChannel(bits), palette(std::move(entries)) {}
    int32_t pixelFormat;
    int32_t hasAlpha;
    int32_t bitsPerChannel;
    std::vector<RGBQUAD> palette;
};

// A new image that is not created yet, with what a load (or Create) is asked for; 8 bits per
// channel unless the caller sets bitsPerChannel.
ImagePtr NewImage(int32_t pixelFormat, int32_t hasAlpha = 0, int32_t loadFlags = 0);

// A created image whose row bytes, the padding included, come from byte(y, i) called row by row
// in order; a test failure when it cannot be created.
ImagePtr MakeFilledImage(const ImageSpec& spec, int32_t width, int32_t height,
                         const std::function<uint8_t(int32_t y, int32_t i)>& byte);

// A created image whose samples come from sample(x, y, channel), 16-bit ones stored
// little-endian as the image keeps them; the row padding is left as Create made it.
ImagePtr MakeSampledImage(const ImageSpec& spec, int32_t width, int32_t height,
                          const std::function<uint32_t(int32_t x, int32_t y, int32_t c)>& sample);

// A created image of the given layout whose rows hold the bytes (row after row, each exactly as
// long as the pixels need; the row padding stays zero); no bytes leaves every row zero. A
// palette image without a palette gets a 256-entry ramp.
ImagePtr MakeImage(int32_t pixelFormat, int32_t hasAlpha, int32_t width, int32_t height,
                   const std::vector<uint8_t>& bytes = {}, int32_t bitsPerChannel = 8,
                   const std::vector<RGBQUAD>& palette = {});

// A created image in the source's layout and of the given size, every row byte `fill`.
ImagePtr MakeLike(const CRasterImage* source, int32_t width, int32_t height, uint8_t fill = 0xEE);

// A created image whose every row byte (the padding included) is pseudo-random from the seed, so
// that each sample differs from its neighbours; a palette image gets a 256-entry palette made
// from the seed.
ImagePtr PatternImage(int32_t pixelFormat, int32_t bitsPerChannel, int32_t hasAlpha, int32_t width,
                      int32_t height, uint32_t seed);

// The bytes the pixels of one row take, without the row's padding.
size_t PixelRowBytes(const CRasterImage* image);
// The pixels of every row, row after row, without padding; a test failure (and what was read up
// to there) when a row cannot be locked.
std::string PackedRows(const CRasterImage* image);
std::vector<uint8_t> RowBytes(const CRasterImage* image);
