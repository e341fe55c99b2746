// Runs an adjustment into a fresh destination of the source's layout, and the per-pixel
// references the adjustment tests compare with.
#pragma once

#include "ProcessingTestSupport.h"
#include "processing/ImageOperation.h"

#include <gtest/gtest.h>

#include <functional>

namespace optest {

// The adjustment's result code and destination.
struct Adjusted {
    int code;
    Image image;
};

inline Adjusted Adjust(ImageOperationFn op, const CRasterImage* source, const void* params) {
    Image destination = MakeLike(source, source->width, source->rowCount);
    int code = op(destination.get(), source, params, nullptr);
    return {code, std::move(destination)};
}

// Expected bytes of an RGB image (with or without alpha) from a per-pixel rule over blue, green,
// red; a pixel of alpha 0 becomes zero bytes.
inline std::vector<uint8_t>
ExpectedRgb(const std::vector<uint8_t>& source, bool alpha,
            const std::function<void(const uint8_t* in, uint8_t* out)>& rule) {
    const size_t step = alpha ? 4 : 3;
    std::vector<uint8_t> out(source.size());
    for (size_t i = 0; i + step <= source.size(); i += step) {
        if (alpha && source[i + 3] == 0)
            continue;
        rule(&source[i], &out[i]);
        if (alpha)
            out[i + 3] = source[i + 3];
    }
    return out;
}

} // namespace optest
