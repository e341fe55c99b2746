// Measurements of a whole image: level histograms, the mean grey level, the number of distinct
// 24-bit colours, and the input range of an automatic levels correction.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"

#include <cstdint>

// Adds to a caller-zeroed histogram: 256 bins for grey; blue, green, red and luminance planes
// (1024 bins) for RGB and palette images. Pixels of alpha 0 are not counted. reserved is not read.
[[nodiscard]] int ComputeHistogram(int32_t* histogram, const CRasterImage* image, int reserved,
                                   CProgressSink* progress);
// The same counts without the luminance plane of RGB and palette images, which is left as the
// caller gave it: for callers that read only the colour planes (automatic levels).
[[nodiscard]] int ComputeColourHistogram(int32_t* histogram, const CRasterImage* image,
                                         CProgressSink* progress);
// The mean level (luminance for colour), rounded half to even; left as it was when no pixel
// counts.
[[nodiscard]] int ComputeMeanLevel(int32_t* mean, const CRasterImage* image,
                                   CProgressSink* progress);
// The number of distinct colours of an 8-bit RGB image (pixels of alpha 0 left out).
[[nodiscard]] int CountColors(int32_t* count, const CRasterImage* image, CProgressSink* progress);
// The input range of one histogram plane (256 bins at 8 bits, else 65536) that leaves at most
// cutoff pixels outside each end, widened to at least 16 bins. The cutoff is 64-bit: a clip of a
// few percent of a large image passes 32 bits.
void FindAutoLevelRange(int32_t* low, int32_t* high, int64_t cutoff, const int32_t* histogram,
                        int32_t bitsPerChannel);

// The clip count of automatic levels: (width x height x tenths of a percent + 500) / 1000, in 64
// bits since the product passes 32 bits on large images.
inline int64_t AutoLevelCutoff(int32_t width, int32_t height, int32_t tenthsOfPercent) {
    return (int64_t{width} * height * tenthsOfPercent + 500) / 1000;
}
