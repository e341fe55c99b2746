// Colour values independent of an image's format, their conversion into a format, the fills,
// the pixel reader, the whole-image copy and a small shade helper.
#pragma once

#include "core/NearestColor.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

// One pixel value. model is a PixelFormat: 0 two-level, 1 palette index, 2 grey, 3 RGB.
struct ColorValue {
    int32_t model = PIXEL_RGB;
    int32_t bits = 8;                 // 8 or 16: the width of value, green and red
    const RGBQUAD* palette = nullptr; // what an index refers to (model 1)
    int32_t paletteCount = 0;
    int32_t value = 0; // the bit, the index, the level, or blue
    int32_t green = 0;
    int32_t red = 0;
    int32_t reserved = 0;
    int32_t alpha = 255; // 255 opaque; carried unchanged by conversions
};

// 32 rows of column masks: the pixel at column X of row Y is painted when bit X mod 32 of row
// Y mod 32 is set. Anchored at the image's origin.
struct FillPattern {
    uint32_t rows[32];
};

// Re-expresses source in target's model and bits (and palette, for an index). 0,
// ERROR_INVALID_PARAMETER or ERR_UNSUPPORTED.
[[nodiscard]] int ConvertColorValue(ColorValue* target, const ColorValue* source);

// Replaces the pixels (alpha included) of the selection, or of its intersection with rectangle
// (right and bottom exclusive), with the colour.
[[nodiscard]] int FillImage(CRasterImage* image, const RECT* rectangle, const ColorValue* colour,
                            CProgressSink* sink);
// The opaque 8-bit RGB value of a 0x00BBGGRR colour.
ColorValue OpaqueRgbColor(uint32_t colorref);
// FillImage of the whole selection with an opaque 0x00BBGGRR colour.
[[nodiscard]] int FillImageWithColor(CRasterImage* image, uint32_t colorref, CProgressSink* sink);
// Paints the set pattern pixels of the rectangle, limited to the selection, with the colour at
// an opacity of 0..255. No pattern paints every pixel.
[[nodiscard]] int FillImageRect(CRasterImage* image, int32_t x, int32_t y, int32_t width,
                                int32_t height, const ColorValue* colour,
                                const FillPattern* pattern, int32_t opacity, CProgressSink* sink);
// The value of one pixel in the image's own format.
[[nodiscard]] int GetPixelColor(ColorValue* out, const CRasterImage* image, int32_t x, int32_t y);
// A new image (the caller's) with the source's layout, pixels and selection.
[[nodiscard]] int DuplicateImage(CRasterImage** copy, const CRasterImage* source,
                                 CProgressSink* sink);
// Red, green and blue of a 0x00BBGGRR colour each moved by delta and clamped; the fourth byte 0.
[[nodiscard]] uint32_t OffsetColor(uint32_t colorref, int32_t delta);
