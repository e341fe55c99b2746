// Filters that make each output pixel a weighted sum of its 3 x 3 or 5 x 5 neighbourhood.
#pragma once

#include "processing/FilterDriver.h"

#include <cstdint>

struct ConvolutionParams {
    // weights[5r + c] applies to the pixel at (x + c - 2, y + r - 2); the 3 x 3 filter reads
    // weights[0..8] as weights[3r + c] at (x + c - 1, y + r - 1).
    int32_t weights[25];
    int32_t divisor; // never 0
    int32_t offset;  // added after the division
};

[[nodiscard]] int ApplyConvolution3x3(CRasterImage* destination, const CRasterImage* source,
                                      int flags, const void* params, CProgressSink* progress);
[[nodiscard]] int ApplyConvolution5x5(CRasterImage* destination, const CRasterImage* source,
                                      int flags, const void* params, CProgressSink* progress);
// The fixed smoothing kernel 1 2 1 / 2 4 2 / 1 2 1; takes no parameters.
[[nodiscard]] int SoftenImage(CRasterImage* destination, const CRasterImage* source, int flags,
                              const void* params, CProgressSink* progress);
