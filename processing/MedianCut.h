// A palette for a 24-bit image by median cut over a histogram of its colours at 6 bits per
// channel.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

// One box of histogram cells, inclusive ranges 0..63 per axis.
struct MedianCutBox {
    int32_t rMin, rMax, gMin, gMax, bMin, bMax;
    int32_t colorCount; // non-empty cells inside
    int32_t volume;     // (dR x 8)^2 + (dG x 12)^2 + (dB x 4)^2
};

// *count: in, the colours wanted (1..256); out, the colours made (0 after a failure). Entries
// from the number made up to the number wanted are zeroed. The whole image is read.
[[nodiscard]] int BuildMedianCutPalette(RGBQUAD* palette, int* count, const CRasterImage* image,
                                        CProgressSink* progress);
