// Helpers of the filter tests: a plain pixel grid read out of an image, and a filter run on a
// fresh destination.
#pragma once

#include "ProcessingTestSupport.h"
#include "processing/FilterDriver.h"

#include <cstdint>
#include <vector>

namespace filtertest {

// The pixels of an image as bytes, with what is needed to address them.
struct Grid {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes = 0; // per pixel
    std::vector<uint8_t> data;
    const uint8_t* At(int32_t x, int32_t y) const { return &data[(size_t(y) * width + x) * bytes]; }
};
Grid ReadGrid(const CRasterImage* image);

// An 8-bit image of the layout (grey or RGB, alpha or not) with pseudo-random pixels; alpha
// values include 0 and 255 often.
optest::Image RandomImage(int32_t format, int32_t alpha, int32_t width, int32_t height,
                          uint32_t seed);

// Runs the filter into a new page of the source; the result, or null with the code in *code.
optest::Image RunFilter(ImageFilterFn filter, const CRasterImage* source, int flags,
                        const void* params, int* code, CProgressSink* sink = nullptr);

} // namespace filtertest
