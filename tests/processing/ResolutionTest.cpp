// Every operation and filter gives its result the source's resolution: a picture changed in its
// pixels or its size keeps the dots per inch it is printed and saved at.
#include "ProcessingTestSupport.h"

#include "core/ImagePtr.h"
#include "processing/Borders.h"
#include "processing/ColorAdjust.h"
#include "processing/ColorValue.h"
#include "processing/Convolution.h"
#include "processing/GaussianBlur.h"
#include "processing/PixelEffects.h"
#include "processing/PixelFormatConvert.h"
#include "processing/RankFilters.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "processing/RotateAngle.h"
#include "processing/Stretch.h"
#include "processing/ToneAdjust.h"
#include "processing/Turns.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
namespace resolution_test {

// Two resolutions that differ and are not whole dots per inch, so that a swap, a rounding or a
// default shows.
constexpr int32_t kXResolution = (72 << 16) + 0x1234;
// The low 16 bits hold the fraction of a dot: 0x8000 makes this 300.5 dots per inch, and 0x1234
// above makes about 72.07. Code that cut either value to whole dots would lose those bits and fail
// the comparison.
constexpr int32_t kYResolution = (300 << 16) + 0x8000;

// Makes a new 21 by 13 RGB picture at each call, so what one case does to its source, such as
// setting a selection, cannot reach the next case.
ImagePtr Source(bool alpha) {
    ImagePtr source = PatternImage(PIXEL_RGB, 8, alpha ? 1 : 0, 21, 13, 7);
    source->xResolution = kXResolution;
    source->yResolution = kYResolution;
    return source;
}

// A new page of the source, as the callers make results: no resolution of its own.
ImagePtr Fresh(const CRasterImage* source) {
    // The cast is needed because NewPage is not called through a const pointer. The returned
    // ImagePtr owns the page.
    return ImagePtr(const_cast<CRasterImage*>(source)->NewPage(0));
}

// A new page given the source's layout and created at the size, as the callers do for the
// operations that write into a made image.
ImagePtr Made(const CRasterImage* source, int32_t width, int32_t height) {
    // The layout goes in before Create, which is given only the two sides. The checks are EXPECT
    // and not ASSERT because a fatal assertion cannot stand in a function that returns a value;
    // after a failure the case runs on and the failure stays recorded.
    ImagePtr result = Fresh(source);
    EXPECT_EQ(CopyImageLayout(result.get(), const_cast<CRasterImage*>(source)), 0u);
    EXPECT_EQ(result->Create(width, height), 1);
    return result;
}

using RunFn = std::function<int(const CRasterImage* source, ImagePtr* result)>;

// The lambda copies the params pointer, not what it points to, so the parameter object must
// outlive the returned function. The page is put in *result before the filter runs and is there
// even when the filter returns an error.
RunFn Filter(ImageFilterFn filter, const void* params, int flags) {
    return [=](const CRasterImage* source, ImagePtr* result) {
        *result = Fresh(source);
        return filter(result->get(), source, flags, params, nullptr);
    };
}

// Differs from Filter in that the destination already has the source's layout and size when the
// operation is called, and no flags are passed. The same lifetime rule holds for params.
RunFn Operation(ImageOperationFn op, const void* params) {
    return [=](const CRasterImage* source, ImagePtr* result) {
        *result = Made(source, source->width, source->rowCount);
        return op(result->get(), source, params, nullptr);
    };
}

// With swapSides the result is made with the sides exchanged, as a quarter turn needs: 21 by 13
// becomes 13 by 21. Mirror, flip and the half turn keep the sides.
RunFn Turn(int (*turn)(CRasterImage*, const CRasterImage*, CProgressSink*), bool swapSides) {
    return [=](const CRasterImage* source, ImagePtr* result) {
        *result = swapSides ? Made(source, source->rowCount, source->width)
                            : Made(source, source->width, source->rowCount);
        return turn(result->get(), source, nullptr);
    };
}

// The size of the result alone sets the scale. From 21 by 13, a result of 10 by 6 is half rounded
// down, 43 by 27 is one more than double, and 30 by 7 grows one side while it shrinks the other.
RunFn Resize(int32_t filter, int32_t width, int32_t height) {
    return [=](const CRasterImage* source, ImagePtr* result) {
        *result = Made(source, width, height);
        return ResizeImage(result->get(), source, filter, nullptr);
    };
}

// The target format is written on the empty page before the conversion is called. The address of
// method is that of the lambda's own copy, which lives as long as the function object, so a
// temporary one can be called directly.
RunFn Converted(int32_t format, int32_t method) {
    return [=](const CRasterImage* source, ImagePtr* result) {
        *result = Fresh(source);
        (*result)->pixelFormat = format;
        return ConvertPixelFormat(result->get(), source, &method, nullptr);
    };
}

TEST(Resolution, EveryOperationAndFilterGivesItsResultTheSourcesResolution) {
    // The weights add up to 8, the number after them, just as the 25 ones set below match the 25
    // of the larger kernel.
    const ConvolutionParams blur = {{0, 1, 0, 1, 4, 1, 0, 1, 0}, 8, 0};
    ConvolutionParams blur5 = {{}, 25, 0};
    for (int32_t& weight : blur5.weights)
        weight = 1;
    const GaussianBlurParams gaussian = {2.0f};
    const UnsharpMaskParams unsharp = {2.0f, 65536, 0, nullptr};
    const MedianFilterParams median = {1, 1, 0, 255, nullptr};
    const AddNoiseParams noise = {20, 0, 0, nullptr};
    // Parameters travel as untyped pointers, so the compiler does not check that an object fits
    // its filter. Single numbers therefore need to be int32_t variables with an address, alive
    // until the loop has run.
    const int32_t one = 1, cell = 3, threshold = 128;
    const LevelsCurve identity = {0, 255, 1.0f, 0, 255};
    const LevelsParams levels = {{{20, 235, 1.0f, 0, 255}, identity, identity, identity, identity}};
    const BrightnessContrastParams brightness = {10, 20, 128};
    const PosterizeParams posterize = {4};
    const ThresholdParams thresholdParams = {128};
    // The parameters below keep a pointer into this vector, so it must not be resized or destroyed
    // before the equalize case has run.
    std::vector<uint32_t> histogram(256 * 4, 1);
    const EqualizeParams equalize = {1, histogram.data()};
    // The braces zero every field first, so the shift of the first range is the only setting that
    // is not zero.
    HueSaturationParams hue{};
    hue.ranges[0].hueShift = 60;
    const ColorizeParams colorize = {120, 0, 200, 0, 0};
    const ChannelMixerParams mixer = {{{100, 0, 0, 0, 0}, {0, 100, 0, 0, 0}, {0, 0, 100, 0, 0}}};
    const ColorBalanceParams balance = {{{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, 1};
    BorderSettings border{};
    border.left = border.top = border.right = border.bottom = 3;
    border.style = 1;
    // Fields not set here stay zero, soft among them; the soft shadow case turns it on in a copy.
    DropShadowSettings shadow{};
    shadow.offset = 4;

    // One row of the table. The name labels a failure, alpha chooses whether the source has an
    // alpha channel, and run leaves its image in *result and returns 0 or an error code.
    struct Case {
        const char* name;
        bool alpha;
        RunFn run;
    } cases[] = {
        // The filters make their results themselves.
        {"3x3 convolution", false, Filter(ApplyConvolution3x3, &blur, 0)},
        {"3x3 convolution, whole image", false,
         Filter(ApplyConvolution3x3, &blur, FILTER_WHOLE_IMAGE)},
        {"5x5 convolution", false, Filter(ApplyConvolution5x5, &blur5, FILTER_WHOLE_IMAGE)},
        {"soften", true, Filter(SoftenImage, nullptr, FILTER_WHOLE_IMAGE)},
        {"Gaussian blur", false, Filter(GaussianBlur, &gaussian, 0)},
        {"Gaussian blur, whole image", true, Filter(GaussianBlur, &gaussian, FILTER_WHOLE_IMAGE)},
        {"unsharp mask", false, Filter(UnsharpMask, &unsharp, FILTER_WHOLE_IMAGE)},
        {"median", false, Filter(MedianFilter, &median, FILTER_WHOLE_IMAGE)},
        {"minimum", false, Filter(MinimumFilter, &one, FILTER_WHOLE_IMAGE)},
        {"maximum", false, Filter(MaximumFilter, &one, FILTER_WHOLE_IMAGE)},
        {"add noise", false, Filter(AddNoise, &noise, FILTER_WHOLE_IMAGE)},
        {"random displacement", false, Filter(ApplyRandomEffect, &one, FILTER_WHOLE_IMAGE)},
        {"mosaic", false, Filter(ApplyMosaic, &cell, FILTER_WHOLE_IMAGE)},
        {"solarize", false, Filter(Solarize, &threshold, FILTER_WHOLE_IMAGE)},
        // The adjustments write into a result their caller made like the source.
        {"levels", false, Operation(AdjustLevels, &levels)},
        {"brightness and contrast", false, Operation(AdjustBrightnessContrast, &brightness)},
        {"posterize", false, Operation(Posterize, &posterize)},
        {"threshold", false, Operation(ApplyThreshold, &thresholdParams)},
        {"equalize", false, Operation(EqualizeHistogram, &equalize)},
        {"invert", false, Operation(InvertColors, nullptr)},
        {"hue and saturation", false, Operation(AdjustHueSaturation, &hue)},
        {"desaturate", false, Operation(Desaturate, nullptr)},
        {"colorize", false, Operation(Colorize, &colorize)},
        {"channel mixer", false, Operation(MixChannels, &mixer)},
        {"colour balance", false, Operation(AdjustColorBalance, &balance)},
        // The geometry: turns, resizes (area averages, halving, enlarging), rotation, crop.
        {"mirror", false, Turn(MirrorImage, false)},
        {"flip", false, Turn(FlipImage, false)},
        {"rotate left", false, Turn(RotateImageLeft, true)},
        {"rotate right", false, Turn(RotateImageRight, true)},
        {"rotate 180", false, Turn(RotateImage180, false)},
        {"resize nearest", false, Resize(RESAMPLE_NEAREST, 30, 7)},
        {"resize linear, halving", false, Resize(RESAMPLE_LINEAR, 10, 6)},
        {"resize linear, enlarging", false, Resize(RESAMPLE_LINEAR, 43, 27)},
        {"resize cubic", false, Resize(RESAMPLE_CUBIC, 15, 20)},
        {"rotate by an angle", false,
         [](const CRasterImage* source, ImagePtr* result) {
             *result = Made(source, 25, 20);
             // The origin is the place of the result's top left pixel in source coordinates, so 25
             // by 20 pixels from (-2, -3) cover x from -2 to 22 and y from -3 to 16, which takes
             // in the whole source. The turn is about (10, 6), its middle pixel.
             const POINT origin = {-2, -3};
             return RotateImageByAngle(result->get(), &origin, source, 10, 6, 30, 1, nullptr,
                                       nullptr);
         }},
        {"stretch", false,
         [](const CRasterImage* source, ImagePtr* result) {
             *result = Made(source, 40, 30);
             const POINT origin = {0, 0};
             const SIZE size = {40, 30};
             const RECT clip = {0, 0, 40, 30};
             return StretchImageNearest(result->get(), &origin, &size, &clip, source);
         }},
        {"crop", false,
         [](const CRasterImage* source, ImagePtr* result) {
             *result = Fresh(source);
             // The crop reads its rectangle from the source, so the selection must be set before
             // the call. Casting const away is allowed here because the picture itself was not
             // created const.
             const_cast<CRasterImage*>(source)->SetSelection(ImageSelection{2, 3, 9, 5});
             return CropToSelection(result->get(), source, nullptr);
         }},
        // Borders, shadows, copies and conversions make their results themselves.
        {"border", false,
         [&](const CRasterImage* source, ImagePtr* result) {
             *result = Fresh(source);
             return AddImageBorder(result->get(), source, &border, nullptr, nullptr);
         }},
        {"drop shadow", false,
         [&](const CRasterImage* source, ImagePtr* result) {
             *result = Fresh(source);
             return AddDropShadow(result->get(), source, &shadow, nullptr);
         }},
        {"soft drop shadow", false,
         [&](const CRasterImage* source, ImagePtr* result) {
             *result = Fresh(source);
             // Changes a copy, because shadow is captured by reference and shared with the case
             // above.
             DropShadowSettings soft = shadow;
             soft.soft = 1;
             return AddDropShadow(result->get(), source, &soft, nullptr);
         }},
        {"duplicate", false,
         [](const CRasterImage* source, ImagePtr* result) {
             // DuplicateImage hands back a raw pointer. It goes into the ImagePtr before the code
             // is returned, so whatever was made is owned on every path.
             CRasterImage* copy = nullptr;
             const int code = DuplicateImage(&copy, source, nullptr);
             result->reset(copy);
             return code;
         }},
        {"flatten alpha", true,
         [](const CRasterImage* source, ImagePtr* result) {
             *result = Fresh(source);
             return FlattenAlphaOntoColor(result->get(), nullptr, source, nullptr);
         }},
        {"colour key to alpha", false,
         [](const CRasterImage* source, ImagePtr* result) {
             *result = Fresh(source);
             const ColorValue key;
             return ColorKeyToAlpha(result->get(), source, &key, 10, nullptr);
         }},
        {"to grey", false, Converted(PIXEL_GREY, 0)},
        {"to two levels", false, Converted(PIXEL_BILEVEL, BILEVEL_ERROR_DIFFUSION)},
        {"grey to a palette", false,
         [](const CRasterImage* source, ImagePtr* result) {
             // Two conversions in a row: the palette picture can get its resolution only from the
             // grey one, so both steps must pass it on. If the first fails, its code is returned
             // and result stays empty.
             ImagePtr grey;
             if (int code = Converted(PIXEL_GREY, 0)(source, &grey))
                 return code;
             return Converted(PIXEL_PALETTE, 0)(grey.get(), result);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePtr source = Source(c.alpha);
        ImagePtr result;
        // A failed ASSERT ends the whole test, so later cases do not run. The null check must come
        // before the resolutions are read; those are EXPECTs, so a mismatch in one case still lets
        // the rest run.
        ASSERT_EQ(c.run(source.get(), &result), 0);
        ASSERT_NE(result, nullptr);
        // The values are expected unswapped for the quarter turns too: a 13 by 21 result still has
        // the source's horizontal value as its own.
        EXPECT_EQ(result->xResolution, kXResolution);
        EXPECT_EQ(result->yResolution, kYResolution);
    }
}

} // namespace resolution_test
} // namespace
