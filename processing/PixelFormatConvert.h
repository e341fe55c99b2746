// Conversion of an image's selection into another pixel format: two-level (threshold, ordered
// dither or error diffusion), 8-bit palette (a grey ramp, or a prepared ColorMapper's palette),
// grey or RGB.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

// The first int32 of the options of a two-level target; any value other than 1 and 2 is a plain
// threshold.
enum BilevelMethod : int32_t {
    BILEVEL_THRESHOLD = 0,       // white when the level is at least 128
    BILEVEL_ORDERED = 1,         // 8 x 8 Bayer thresholds
    BILEVEL_ERROR_DIFFUSION = 2, // Floyd-Steinberg, serpentine
};

// The destination is made by the caller (normally NewPage(0) of the source) with its pixel
// format set to the target; the conversion gives it the rest of its layout and creates it with
// the size of the source's selection. options: a BilevelMethod for a two-level target, a
// prepared ColorMapper for a palette target from RGB, otherwise not read.
[[nodiscard]] int ConvertPixelFormat(CRasterImage* destination, const CRasterImage* source,
                                     const void* options, CProgressSink* sink);

// table[i] = luminance of palette entry i below the smaller of size and count; the rest 0.
void BuildPaletteGrayTable(uint8_t* table, int size, const RGBQUAD* palette, int count);
