// When the work buffers of an operation cannot be had, the operation answers
// ERROR_NOT_ENOUGH_MEMORY before it has touched its destination. The allocation hook makes the
// first, then the second, ... buffer of the call fail, until the call has all it needs.
#include "FilterTestSupport.h"
#include "core/CheckedAlloc.h"
#include "core/ImagePtr.h"
#include "processing/Convolution.h"
#include "processing/GaussianBlur.h"
#include "processing/PixelEffects.h"
#include "processing/PixelFormatConvert.h"
#include "processing/RankFilters.h"
#include "processing/Resample.h"

#include "platform/win32/WinError.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
namespace work_buffer_failure_test {

using namespace filtertest;

// What a caller can see of an image.
struct Snapshot {
    int32_t width, rowCount, pixelFormat, hasAlpha;
    std::vector<uint8_t> rows;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const CRasterImage* image) {
    return {image->width, image->rowCount, image->pixelFormat, image->hasAlpha,
            image->width > 0 ? optest::RowBytes(image) : std::vector<uint8_t>{}};
}

using Operation = std::function<int(CRasterImage* destination, const CRasterImage* source)>;

// Fails the call's buffers one after another; every failure is 8 with the destination as it
// was, and the call succeeds once none fails. The number of failing runs.
int FailEachBuffer(const Operation& run, CRasterImage* destination, const CRasterImage* source) {
    const Snapshot before = Take(destination);
    for (int32_t successes = 0; successes < 32; ++successes) {
        FailCheckedAllocationsAfter(successes);
        const int code = run(destination, source);
        FailCheckedAllocationsAfter(-1);
        if (code != ERROR_NOT_ENOUGH_MEMORY) {
            EXPECT_EQ(code, 0);
            return successes;
        }
        EXPECT_TRUE(Take(destination) == before) << "after failing buffer " << successes;
    }
    ADD_FAILURE() << "the call never succeeded";
    return 0;
}

Operation Filter(ImageFilterFn filter, const void* params, int flags = 0) {
    return [=](CRasterImage* destination, const CRasterImage* source) {
        return filter(destination, source, flags, params, nullptr);
    };
}

TEST(WorkBufferFailure, FiltersAnswerNoMemoryAndLeaveTheDestination) {
    const ConvolutionParams sharpen3 = {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0};
    ConvolutionParams box5 = {{}, 25, 0};
    std::fill(box5.weights, box5.weights + 25, 1);
    const GaussianBlurParams blur = {3.0f};
    const UnsharpMaskParams unsharp = {2.0f, 65536, 0, nullptr};
    const MedianFilterParams median = {2, 1, 0, 255, nullptr};
    const int32_t mosaicCell = 4;
    struct Case {
        const char* name;
        Operation run;
        int32_t format, alpha;
    };
    const Case cases[] = {
        {"3 x 3 convolution", Filter(ApplyConvolution3x3, &sharpen3), PIXEL_RGB, 0},
        {"5 x 5 convolution, whole image", Filter(ApplyConvolution5x5, &box5, FILTER_WHOLE_IMAGE),
         PIXEL_GREY, 0},
        {"soften", Filter(SoftenImage, nullptr), PIXEL_RGB, 0},
        {"Gaussian blur", Filter(GaussianBlur, &blur), PIXEL_RGB, 0},
        {"Gaussian blur with alpha", Filter(GaussianBlur, &blur), PIXEL_GREY, 1},
        {"unsharp mask", Filter(UnsharpMask, &unsharp), PIXEL_RGB, 1},
        {"median of luminance", Filter(MedianFilter, &median), PIXEL_RGB, 0},
        {"median of grey", Filter(MedianFilter, &median), PIXEL_GREY, 1},
        {"mosaic", Filter(ApplyMosaic, &mosaicCell), PIXEL_RGB, 0},
    };
    uint32_t seed = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = RandomImage(c.format, c.alpha, 23, 17, seed++);
        source->SetSelection({2, 3, 15, 11});
        // The filter gives its destination the source's layout when it starts writing, so
        // another layout shows whether it got that far.
        optest::Image destination(source->NewPage(0));
        destination->pixelFormat = PIXEL_BILEVEL;
        destination->hasAlpha = 0;
        EXPECT_GE(FailEachBuffer(c.run, destination.get(), source.get()), 1);
    }
}

TEST(WorkBufferFailure, ResizePassesAnswerNoMemoryAndLeaveTheDestination) {
    struct Case {
        const char* name;
        int32_t format, alpha, filter, width, height;
    };
    const Case cases[] = {
        {"area average, both axes shrink", PIXEL_RGB, 0, RESAMPLE_LINEAR, 9, 6},
        {"area average with alpha", PIXEL_GREY, 1, RESAMPLE_CUBIC, 11, 5},
        {"interpolation, both axes grow", PIXEL_RGB, 1, RESAMPLE_CUBIC, 41, 30},
        {"linear growth across, area down", PIXEL_GREY, 0, RESAMPLE_LINEAR, 40, 7},
    };
    uint32_t seed = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = RandomImage(c.format, c.alpha, 23, 17, seed++);
        auto destination = optest::MakeLike(source.get(), c.width, c.height);
        const Operation resize = [&](CRasterImage* d, const CRasterImage* s) {
            return ResizeImage(d, s, c.filter, nullptr);
        };
        EXPECT_GE(FailEachBuffer(resize, destination.get(), source.get()), 2);
    }
}

TEST(WorkBufferFailure, ErrorDiffusionAnswersNoMemoryWithoutCreatingTheDestination) {
    auto source = RandomImage(PIXEL_RGB, 0, 23, 17, 7);
    ImagePtr destination(CreateRasterImage(0));
    destination->pixelFormat = PIXEL_BILEVEL;
    const int32_t method = BILEVEL_ERROR_DIFFUSION;
    const Operation convert = [&](CRasterImage* d, const CRasterImage* s) {
        return ConvertPixelFormat(d, s, &method, nullptr);
    };
    EXPECT_GE(FailEachBuffer(convert, destination.get(), source.get()), 1);
}

} // namespace work_buffer_failure_test
} // namespace
