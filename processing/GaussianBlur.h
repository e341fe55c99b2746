// The separable Gaussian blur (a horizontal pass into an in-memory temporary image, then a
// vertical pass) and the unsharp mask built on it.
#pragma once

#include "processing/FilterDriver.h"

#include <cstdint>
#include <vector>

struct GaussianBlurParams {
    float radius; // the sign is ignored
};

struct UnsharpMaskParams {
    float radius;
    int32_t amount;        // 16.16: 65536 is 100 percent
    int32_t threshold;     // a difference d is left alone when 2 |d| is below it
    CRasterImage* blurred; // scratch of the call; callers pass null
};

// The weights of the blur: 2n + 1 values, the centre 255 at index n. False when the half-width
// is not a number a buffer could be made for.
[[nodiscard]] bool MakeBlurWeights(float radius, std::vector<int32_t>& weights);

[[nodiscard]] int GaussianBlur(CRasterImage* destination, const CRasterImage* source, int flags,
                               const void* params, CProgressSink* progress);
[[nodiscard]] int UnsharpMask(CRasterImage* destination, const CRasterImage* source, int flags,
                              const void* params, CProgressSink* progress);
