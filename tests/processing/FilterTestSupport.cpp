/*
 * Reads images into plain byte grids, makes repeatable random images and runs a filter into a
 * fresh page, so that the tests can compare pixels by position.
 */
#include "FilterTestSupport.h"

#include <gtest/gtest.h>

namespace filtertest {

Grid ReadGrid(const CRasterImage* image) {
    Grid grid;
    grid.width = image->width;
    grid.height = image->rowCount;
    grid.bytes = image->GetChannelCount() + (image->hasAlpha ? 1 : 0);
    grid.data = optest::RowBytes(image);
    return grid;
}

optest::Image RandomImage(int32_t format, int32_t alpha, int32_t width, int32_t height,
                          uint32_t seed) {
    const int32_t bytes = (format == PIXEL_GREY ? 1 : 3) + alpha;
    std::vector<uint8_t> data = optest::Noise(size_t(width) * height * bytes, seed);
    // Alpha below 40 becomes 0 and above 200 becomes 255, so fully transparent and opaque pixels
    // turn up often; 40 to 200 stay as drawn.
    if (alpha)
        for (size_t i = bytes - 1; i < data.size(); i += bytes)
            data[i] = data[i] < 40 ? 0 : data[i] > 200 ? 255 : data[i];
    return optest::MakeImage(format, alpha, width, height, data);
}

optest::Image RunFilter(ImageFilterFn filter, const CRasterImage* source, int flags,
                        const void* params, int* code, CProgressSink* sink) {
    optest::Image out(const_cast<CRasterImage*>(source)->NewPage(0));
    *code = filter(out.get(), source, flags, params, sink);
    // On failure the page is dropped, so callers must check the code before using the result.
    return *code == 0 ? std::move(out) : nullptr;
}

} // namespace filtertest
