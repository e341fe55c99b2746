// Filters that replace a pixel by one whole pixel of the window around it: the lower median,
// the darkest or the brightest, by level (grey) or luminance (RGB).
#pragma once

#include "processing/FilterDriver.h"

#include <cstdint>

struct MedianFilterParams {
    int32_t radiusX;
    int32_t radiusY;
    int32_t lowestLevel;  // pixels below it are left unchanged
    int32_t highestLevel; // pixels above it are left unchanged
    void* scratch;        // of the call; callers pass null
};

// A candidate of a median window.
struct MedianEntry {
    const uint8_t* pixel;
    int32_t level;
};

// Reorders the n entries so that index (n - 1) / 2 holds the lower median level (a quickselect
// with a median-of-three pivot) and returns that index.
int32_t SelectMedianEntry(MedianEntry* entries, int32_t n);

[[nodiscard]] int MedianFilter(CRasterImage* destination, const CRasterImage* source, int flags,
                               const void* params, CProgressSink* progress);
// params: one int32, the radius of the square window.
[[nodiscard]] int MinimumFilter(CRasterImage* destination, const CRasterImage* source, int flags,
                                const void* params, CProgressSink* progress);
[[nodiscard]] int MaximumFilter(CRasterImage* destination, const CRasterImage* source, int flags,
                                const void* params, CProgressSink* progress);
