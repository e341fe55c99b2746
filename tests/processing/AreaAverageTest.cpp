/*
 * Checks that shrinking an image averages the source area under each target pixel. Whole factors
 * are compared with means computed here, and partial pixels and alpha weighting with values worked
 * out by hand. Exact halving has a pass of its own: CanHalve tells when it applies, and
 * ResizeImage is then held to the bytes and progress reports of ResizeInPasses, the general way
 * through a temporary image.
 */
#include "processing/Resample.h"

#include "ProcessingTestSupport.h"
#include "core/BandPool.h"
#include "core/ErrorCodes.h"
#include "processing/ResamplePasses.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace area_average_test {

using namespace optest;

struct Size2 {
    int32_t width, height;
};

// A failed resize is reported but does not stop the test; the target is returned either way, so a
// comparison of its bytes may fail as well.
Image Shrunk(const CRasterImage* source, int32_t width, int32_t height, int32_t filter) {
    Image target = MakeLike(source, width, height, 0);
    EXPECT_EQ(ResizeImage(target.get(), source, filter, nullptr), 0);
    return target;
}

// The mean of a block, rounded to nearest with halves to even.
uint8_t BoxMean(const std::vector<uint8_t>& bytes, int width, int channels, int x0, int y0, int fx,
                int fy, int c) {
    // The largest block used here is 4 x 4, so the sum stays within 16 * 255 = 4080.
    int sum = 0;
    for (int y = y0; y < y0 + fy; ++y)
        for (int x = x0; x < x0 + fx; ++x)
            sum += bytes[(y * width + x) * channels + c];
    // In the default rounding mode nearbyint sends halves to the even neighbour: a sum of 3 over 2
    // pixels is 1.5 and gives 2, a sum of 5 is 2.5 and gives 2 as well.
    return static_cast<uint8_t>(std::nearbyint(double(sum) / (fx * fy)));
}

TEST(AreaAverage, IntegerFactorsGiveBoxMeans) {
    // Both sides divide by 2, 3 and 4, so no area cuts through a pixel.
    const int w = 24, h = 12;
    for (int32_t format : {PIXEL_GREY, PIXEL_RGB}) {
        const int channels = format == PIXEL_RGB ? 3 : 1;
        std::vector<uint8_t> bytes = Noise(size_t(w) * h * channels, 17);
        Image source = MakeImage(format, 0, w, h, bytes);
        for (int factor : {2, 3, 4}) {
            // One axis at a time the means are exact.
            std::vector<uint8_t> across =
                RowBytes(Shrunk(source.get(), w / factor, h, RESAMPLE_LINEAR).get());
            std::vector<uint8_t> down =
                RowBytes(Shrunk(source.get(), w, h / factor, RESAMPLE_CUBIC).get());
            // The shrunk rows are w / factor pixels wide, so that is the stride on the left;
            // BoxMean steps through the source at its full width.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w / factor; ++x)
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(across[(y * (w / factor) + x) * channels + c],
                                  BoxMean(bytes, w, channels, x * factor, y, factor, 1, c))
                            << "factor " << factor << " at " << x << "," << y;
            for (int y = 0; y < h / factor; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(down[(y * w + x) * channels + c],
                                  BoxMean(bytes, w, channels, x, y * factor, 1, factor, c));
            // Both axes meet in rounded row means: within one level of the block's mean.
            std::vector<uint8_t> both =
                RowBytes(Shrunk(source.get(), w / factor, h / factor, RESAMPLE_LINEAR).get());
            // Rounding twice can move the result. In a 2 x 2 block with rows 0,1 and 1,1 the row
            // means are 0.5, rounded to 0, and 1; their mean of 0.5 rounds to 0, while the whole
            // block's 0.75 rounds to 1.
            for (int y = 0; y < h / factor; ++y)
                for (int x = 0; x < w / factor; ++x)
                    for (int c = 0; c < channels; ++c)
                        ASSERT_NEAR(
                            both[(y * (w / factor) + x) * channels + c],
                            BoxMean(bytes, w, channels, x * factor, y * factor, factor, factor, c),
                            1);
            // When shrinking, the two filters must give the same bytes, since both average areas.
            EXPECT_EQ(both,
                      RowBytes(Shrunk(source.get(), w / factor, h / factor, RESAMPLE_CUBIC).get()));
        }
    }
}

TEST(AreaAverage, PartialPixelsAndHalves) {
    // The means are 1.5 and 3.5, so cutting off the fraction would give 1 and 3 instead of 2 and
    // 4.
    Image pairs = MakeImage(PIXEL_GREY, 0, 4, 1, {1, 2, 3, 4});
    EXPECT_EQ(RowBytes(Shrunk(pairs.get(), 2, 1, RESAMPLE_LINEAR).get()),
              (std::vector<uint8_t>{2, 4}));
    // 3 to 2: (p0 + 0.5 p1) / 1.5 and (0.5 p1 + p2) / 1.5.
    Image three = MakeImage(PIXEL_GREY, 0, 3, 1, {30, 90, 150});
    // The middle pixel is shared in halves: (30 + 45) / 1.5 = 50 and (45 + 150) / 1.5 = 130.
    EXPECT_EQ(RowBytes(Shrunk(three.get(), 2, 1, RESAMPLE_LINEAR).get()),
              (std::vector<uint8_t>{50, 130}));
    // The same numbers down a column must give the same result, as the other axis is handled by
    // its own pass.
    Image column = MakeImage(PIXEL_GREY, 0, 1, 3, {30, 90, 150});
    EXPECT_EQ(RowBytes(Shrunk(column.get(), 1, 2, RESAMPLE_LINEAR).get()),
              (std::vector<uint8_t>{50, 130}));
    // 7 to 3: the last area ends exactly at the run's end.
    Image seven = MakeImage(PIXEL_GREY, 0, 7, 1, {70, 70, 70, 70, 70, 70, 70});
    // Each area covers 7/3 pixels and the last runs from 4.67 to 7. A flat picture shows whether
    // the weights add up to one: if they did not, or a pixel past the end were counted, 70 could
    // change.
    EXPECT_EQ(RowBytes(Shrunk(seven.get(), 3, 1, RESAMPLE_LINEAR).get()),
              (std::vector<uint8_t>{70, 70, 70}));
}

TEST(AreaAverage, AlphaWeightsColours) {
    // Left area: two transparent pixels; right area: opaque red beside transparent black.
    Image row =
        MakeImage(PIXEL_RGB, 1, 4, 1, {9, 9, 9, 0, 50, 50, 50, 0, 0, 0, 255, 255, 0, 0, 0, 0});
    // Colours are weighted by alpha. On the left the weights add up to 0, so the colour becomes
    // zero instead of a mix of 9 and 50. On the right only the red pixel counts, so red stays 255,
    // while alpha is the plain mean 127.5, rounded to 128.
    EXPECT_EQ(RowBytes(Shrunk(row.get(), 2, 1, RESAMPLE_LINEAR).get()),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 128}));
    // The same rule down a column with grey and alpha pairs: 200 keeps its full value beside a
    // transparent pixel and alpha becomes 128.
    Image column = MakeImage(PIXEL_GREY, 1, 1, 4, {9, 0, 50, 0, 200, 255, 0, 0});
    EXPECT_EQ(RowBytes(Shrunk(column.get(), 1, 2, RESAMPLE_LINEAR).get()),
              (std::vector<uint8_t>{0, 0, 200, 128}));
}

// The halving pass against the two area passes through the temporary image: the same bytes for
// every layout, odd and even halves, selections on both sides, one thread and bands.
TEST(AreaAverage, HalvingGivesTheBytesOfTheTwoPasses) {
    struct Layout {
        int32_t format, alpha;
    } layouts[] = {{PIXEL_GREY, 0}, {PIXEL_GREY, 1}, {PIXEL_RGB, 0}, {PIXEL_RGB, 1}};
    struct Size {
        int32_t width, height; // of the half
    } sizes[] = {{1, 1},
                 {1, 5},
                 {7, 1},
                 {3, 4},
                 {33, 17},
                 {64, 9},
                 {65, 3},
                 {129, 2},
                 // enough pixels for the rows to run in bands
                 {301, 223}};
    for (int32_t threads : {1, 4})
        for (const Layout& l : layouts)
            for (const Size& half : sizes)
                for (bool selections : {false, true}) {
                    // The override holds for the whole process, so it is set anew for each case
                    // and put back to 0 at the end.
                    SetProcessorCountOverride(threads);
                    SCOPED_TRACE(testing::Message()
                                 << threads << " threads, " << l.format << "/" << l.alpha << " "
                                 << half.width << "x" << half.height
                                 << (selections ? " with selections" : ""));
                    // A selection starts the source's run at an odd column and row, and the
                    // target's inside a larger picture whose other pixels must stay as they were.
                    const int32_t border = selections ? 3 : 0;
                    // For a half of 3 x 4 with selections the source is 12 x 14 and the target 9 x
                    // 10; the part that is resized is still 6 x 8 to 3 x 4.
                    const int32_t sourceWidth = 2 * half.width + 2 * border;
                    const int32_t sourceHeight = 2 * half.height + 2 * border;
                    // The seed depends on the size, so the sizes do not share one pattern, yet a
                    // failing case can be repeated.
                    ImagePtr source = PatternImage(l.format, 8, l.alpha, sourceWidth, sourceHeight,
                                                   uint32_t(half.width * 31 + half.height));
                    if (selections)
                        source->SetSelection({border, border, 2 * half.width, 2 * half.height});
                    for (int32_t filter : {RESAMPLE_LINEAR, RESAMPLE_CUBIC}) {
                        Image halved = MakeLike(source.get(), half.width + 2 * border,
                                                half.height + 2 * border, 0x5A);
                        // Both targets start with the same filler byte, so a pixel written outside
                        // the selection by just one of the two ways shows up as a difference.
                        Image general =
                            MakeLike(halved.get(), halved->width, halved->rowCount, 0x5A);
                        if (selections) {
                            // The target's selection starts at row 1 and the source's at row 3, so
                            // code that used one offset for the other would be caught.
                            halved->SetSelection({border, 1, half.width, half.height});
                            general->SetSelection({border, 1, half.width, half.height});
                        }
                        // Without this check a refused halving could go unnoticed, and the
                        // comparison might set the general way against itself.
                        ASSERT_TRUE(CanHalve(halved.get(), source.get()));
                        RecordingSink fast, passes;
                        ASSERT_EQ(ResizeImage(halved.get(), source.get(), filter, &fast), 0);
                        ASSERT_EQ(ResizeInPasses(general.get(), source.get(), filter, &passes), 0);
                        ASSERT_EQ(RowBytes(halved.get()), RowBytes(general.get())) << filter;
                        // Progress must match too, so a caller sees the same totals and steps
                        // whichever way was taken.
                        EXPECT_EQ(fast.begins, passes.begins);
                        EXPECT_EQ(fast.steps, passes.steps);
                    }
                }
    SetProcessorCountOverride(0);
}

TEST(AreaAverage, HalvingStopsWhenCancelledAndOnlyHalvesExactly) {
    Image source = MakeImage(PIXEL_RGB, 0, 8, 6, Noise(8 * 6 * 3, 4));
    // This sink cancels at its fourth step. The resize must then return ERR_CANCELLED and report
    // no further step, which the count of 4 below confirms.
    RecordingSink cancel(0, 4);
    Image target = MakeLike(source.get(), 4, 3, 0);
    EXPECT_EQ(ResizeImage(target.get(), source.get(), RESAMPLE_LINEAR, &cancel),
              int(ERR_CANCELLED));
    EXPECT_EQ(cancel.steps.size(), 4u);
    // Not both axes halved, or a layout the areas do not average: the general way.
    for (Size2 size : {Size2{4, 4}, Size2{3, 3}, Size2{5, 3}})
        EXPECT_FALSE(CanHalve(MakeLike(source.get(), size.width, size.height).get(), source.get()))
            << size.width << "x" << size.height;
    // Palette pixels are indices, and the mean of two indices is not the colour between them.
    Image palette = MakeImage(PIXEL_PALETTE, 0, 8, 6);
    EXPECT_FALSE(CanHalve(MakeLike(palette.get(), 4, 3).get(), palette.get()));
    // The right size and format are not enough: samples of 16 bits are turned away as well.
    Image wide = MakeImage(PIXEL_RGB, 0, 8, 6, {}, 16);
    EXPECT_FALSE(CanHalve(MakeLike(wide.get(), 4, 3).get(), wide.get()));
}

} // namespace area_average_test
} // namespace
