/*
 * Compares the histogram, mean level, colour count and auto-level functions with tallies and
 * values worked out here. A colour histogram is one array of 1024 counts: 256 each for blue,
 * green, red and luminance, in that order. Counts are added to what the array holds, so the tests
 * zero it before a fresh count. Sinks that cancel part way show what is left in the results.
 */
#include "processing/ImageStatistics.h"

#include "ProcessingTestSupport.h"
#include "core/ErrorCodes.h"
#include "core/LumaTables.h"
#include "core/PagedRowBuffer.h"
#include "processing/ImageOperation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {
namespace image_statistics_test {

using namespace optest;

// The expected tally is built straight from the pixel bytes, leaving out pixels with alpha 0.
TEST(ComputeHistogram, CountsEveryLayoutAgainstAnIndependentTally) {
    const std::vector<uint8_t> rgba = Noise(13 * 9 * 4, 21);
    Image image = MakeImage(PIXEL_RGB, 1, 13, 9, rgba);
    std::vector<int32_t> expected(1024), got(1024);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i + 3] == 0)
            continue;
        ++expected[rgba[i]];
        ++expected[256 + rgba[i + 1]];
        ++expected[512 + rgba[i + 2]];
        ++expected[768 +
                   int(std::lround(0.299 * rgba[i + 2] + 0.587 * rgba[i + 1] + 0.114 * rgba[i]))];
    }
    ASSERT_EQ(ComputeHistogram(got.data(), image.get(), 0, nullptr), 0);
    // Luminance by the fixed-point tables may differ from the rounded product at exact halves;
    // the colour planes are exact.
    EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + 768),
              std::vector<int32_t>(expected.begin(), expected.begin() + 768));
    // Single luminance bins may differ by rounding, so just their total is compared. It must equal
    // the number of counted pixels, which is the sum of the blue plane.
    int64_t lumaTotal = 0, counted = 0;
    for (int i = 0; i < 256; ++i) {
        lumaTotal += got[768 + i];
        counted += expected[i];
    }
    EXPECT_EQ(lumaTotal, counted);
    // Called again on the same array, the counts double.
    ASSERT_EQ(ComputeHistogram(got.data(), image.get(), 0, nullptr), 0);
    EXPECT_EQ(got[512 + rgba[2]], 2 * expected[512 + rgba[2]]);

    // The worked pixel: blue 10, green 20, red 30.
    Image one = MakeImage(PIXEL_RGB, 0, 1, 1, {10, 20, 30});
    std::vector<int32_t> h(1024);
    ASSERT_EQ(ComputeHistogram(h.data(), one.get(), 0, nullptr), 0);
    // The luminance is 8.97 + 11.74 + 1.14 = 21.85, so bin 22. The four bins hold one count
    // apiece.
    EXPECT_EQ(h[10] + h[276] + h[542] + h[768 + 22], 4);

    // A palette pixel counts as its entry.
    Image palette = MakeImage(PIXEL_PALETTE, 0, 2, 1, {1, 1}, 8, {{0, 0, 0, 0}, {5, 6, 7, 0}});
    // Without this the counts of the previous image would be included in the sums below.
    std::fill(h.begin(), h.end(), 0);
    ASSERT_EQ(ComputeHistogram(h.data(), palette.get(), 0, nullptr), 0);
    // Both pixels use entry 1, so three planes with 2 counts each give 6.
    EXPECT_EQ(h[5] + h[256 + 6] + h[512 + 7], 6);
    std::fill(h.begin(), h.end(), 0);
    ASSERT_EQ(ComputeColourHistogram(h.data(), palette.get(), nullptr), 0);
    EXPECT_EQ(h[5] + h[256 + 6] + h[512 + 7], 6);
    // ComputeColourHistogram leaves the luminance plane alone, so its 256 zeros remain.
    EXPECT_EQ(std::count(h.begin() + 768, h.end(), 0), 256);

    // Grey with alpha skips transparent pixels.
    Image grey = MakeImage(PIXEL_GREY, 1, 3, 1, {4, 255, 4, 0, 9, 1});
    std::vector<int32_t> g(256);
    ASSERT_EQ(ComputeHistogram(g.data(), grey.get(), 0, nullptr), 0);
    // Of the two pixels at level 4 one has alpha 0 and is skipped. The pixel at level 9 has alpha
    // 1 and still counts in full.
    EXPECT_EQ(g[4], 1);
    EXPECT_EQ(g[9], 1);
}

// Large RGB images are counted by several threads when all their rows are in memory, and row by
// row through a moving window otherwise: both give the tally of every pixel, step the progress
// once per row in order, and a cancel leaves whole rows counted.
TEST(ComputeHistogram, LargeImagesInMemoryOrPagedGiveTheSameCounts) {
    // 1031 x 1040 = 1072240 pixels.
    const int32_t width = 1031, height = 1040; // past a million pixels, odd width
    for (const int32_t alpha : {0, 1}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        const int32_t channels = 3 + alpha;
        const std::vector<uint8_t> bytes = Noise(size_t(width) * height * channels, 77 + alpha);
        std::vector<int32_t> expected(1024);
        for (size_t i = 0; i < bytes.size(); i += channels) {
            if (alpha && bytes[i + 3] == 0)
                continue;
            ++expected[bytes[i]];
            ++expected[256 + bytes[i + 1]];
            ++expected[512 + bytes[i + 2]];
            // Uses the library's own Luminance, so unlike in the small test above the luminance
            // plane can be compared exactly.
            ++expected[768 + Luminance(bytes[i + 2], bytes[i + 1], bytes[i])];
        }
        Image resident = MakeImage(PIXEL_RGB, alpha, width, height, bytes);
        // The override is in force just while the paged image is made. The two window checks below
        // confirm that one image holds all its rows and the other does not, without which both
        // runs could take the same path.
        SetAvailableMemoryOverride(1);
        Image paged = MakeImage(PIXEL_RGB, alpha, width, height, bytes);
        SetAvailableMemoryOverride(0);
        ASSERT_EQ(resident->windowCapacity, height);
        ASSERT_LT(paged->windowCapacity, height);
        for (const Image* image : {&resident, &paged}) {
            std::vector<int32_t> got(1024);
            RecordingSink sink;
            ASSERT_EQ(ComputeHistogram(got.data(), image->get(), 0, &sink), 0);
            EXPECT_EQ(got, expected);
            // The steps must run 1, 2, 3 up to the height even when threads finish their rows in
            // another order.
            ASSERT_EQ(sink.steps.size(), size_t(height));
            for (int32_t i = 0; i < height; ++i)
                ASSERT_EQ(sink.steps[i], i + 1);
            // The colour planes alone: the same counts, the luminance plane as it was given.
            std::vector<int32_t> colour(1024, 7);
            // The colour planes start at 0 and the luminance plane at 7, so a write to the
            // luminance plane would show.
            std::fill(colour.begin(), colour.begin() + 768, 0);
            ASSERT_EQ(ComputeColourHistogram(colour.data(), image->get(), nullptr), 0);
            EXPECT_EQ(std::vector<int32_t>(colour.begin(), colour.begin() + 768),
                      std::vector<int32_t>(expected.begin(), expected.begin() + 768));
            EXPECT_EQ(std::vector<int32_t>(colour.begin() + 768, colour.end()),
                      std::vector<int32_t>(256, 7));
        }
    }
    Image image = MakeImage(PIXEL_RGB, 0, width, height, Noise(size_t(width) * height * 3, 5));
    std::vector<int32_t> got(1024);
    // Cancels at step 100. Threads may have counted further rows by then, so the total is checked
    // as a range, from 100 rows to the whole image.
    RecordingSink cancel(0, 100);
    EXPECT_EQ(uint32_t(ComputeHistogram(got.data(), image.get(), 0, &cancel)), ERR_CANCELLED);
    int64_t counted = 0;
    for (int i = 0; i < 256; ++i)
        counted += got[i];
    EXPECT_GE(counted, int64_t{100} * width);
    EXPECT_LE(counted, int64_t{width} * height);
    // A remainder would mean that some row was counted in part.
    EXPECT_EQ(counted % width, 0);
}

// The mean is rounded to nearest with halves going to the even level: 1.5 and 2.5 both give 2. A
// palette index past the last entry counts as black, so levels 90 and 0 average 45.
TEST(ImageStatistics, MeanLevelAndColourCount) {
    struct MeanCase {
        const char* name;
        Image image;
        int32_t expected;
    } means[] = {
        {"one pixel", MakeImage(PIXEL_GREY, 0, 1, 1, {200}), 200},
        {"halves to even", MakeImage(PIXEL_GREY, 0, 2, 1, {1, 2}), 2},
        {"halves to even down", MakeImage(PIXEL_GREY, 0, 2, 1, {2, 3}), 2},
        {"alpha skips", MakeImage(PIXEL_GREY, 1, 2, 1, {10, 1, 250, 0}), 10},
        {"rgb luminance", MakeImage(PIXEL_RGB, 0, 2, 1, {0, 0, 255, 255, 0, 0}),
         52}, // (76 + 29) / 2 = 52.5, to even
        {"palette beyond count", MakeImage(PIXEL_PALETTE, 0, 2, 1, {0, 3}, 8, {{90, 90, 90, 0}}),
         45},
        {"all transparent", MakeImage(PIXEL_RGB, 1, 2, 1, {1, 2, 3, 0, 4, 5, 6, 0}),
         -7}, // left as it was
    };
    for (auto& c : means) {
        SCOPED_TRACE(c.name);
        // A value no mean can have, so a result that was left alone can be told from one that was
        // written.
        int32_t mean = -7;
        ASSERT_EQ(ComputeMeanLevel(&mean, c.image.get(), nullptr), 0);
        EXPECT_EQ(mean, c.expected);
    }

    const std::vector<uint8_t> pixels = Noise(40 * 30 * 3, 9);
    std::set<uint32_t> distinct;
    // Packs blue, green and red into separate bytes of one number, so two pixels match only if all
    // three channels do.
    for (size_t i = 0; i < pixels.size(); i += 3)
        distinct.insert(uint32_t(pixels[i]) | pixels[i + 1] << 8 | pixels[i + 2] << 16);
    // With each colour present at least twice, a counter that failed to drop duplicates would come
    // out too high.
    std::vector<uint8_t> repeated = pixels;
    repeated.insert(repeated.end(), pixels.begin(), pixels.end()); // every colour twice
    Image rgb = MakeImage(PIXEL_RGB, 0, 40, 60, repeated);
    int32_t count = -1;
    ASSERT_EQ(CountColors(&count, rgb.get(), nullptr), 0);
    EXPECT_EQ(count, int32_t(distinct.size()));
    Image transparent = MakeImage(PIXEL_RGB, 1, 2, 1, {1, 2, 3, 0, 4, 5, 6, 0});
    // Transparent pixels contribute no colour, so the count is 0 and not 2.
    ASSERT_EQ(CountColors(&count, transparent.get(), nullptr), 0);
    EXPECT_EQ(count, 0);
    for (const Image& bad :
         {MakeImage(PIXEL_GREY, 0, 1, 1), MakeImage(PIXEL_RGB, 0, 1, 1, {}, 16)}) {
        // Starts at 5 to show that a refused image still sets the count to 0.
        count = 5;
        EXPECT_EQ(uint32_t(CountColors(&count, bad.get(), nullptr)), ERR_UNSUPPORTED);
        EXPECT_EQ(count, 0);
    }
}

// The histogram and the mean refuse bilevel, 16-bit grey and Lab images. After a cancel they
// differ: the histogram keeps its partial counts, while the mean stays unwritten.
TEST(ImageStatistics, RefuseOtherLayoutsAndStopOnCancel) {
    std::vector<int32_t> h(1024);
    int32_t mean = 0;
    for (const Image& bad :
         {MakeImage(PIXEL_BILEVEL, 0, 8, 1), MakeImage(PIXEL_GREY, 0, 1, 1, {}, 16),
          MakeImage(PIXEL_LAB, 0, 1, 1)}) {
        EXPECT_EQ(uint32_t(ComputeHistogram(h.data(), bad.get(), 0, nullptr)), ERR_UNSUPPORTED);
        EXPECT_EQ(uint32_t(ComputeMeanLevel(&mean, bad.get(), nullptr)), ERR_UNSUPPORTED);
    }
    Image grey = MakeImage(PIXEL_GREY, 0, 2, 4, {1, 1, 1, 1, 1, 1, 1, 1});
    RecordingSink sink(0, 2);
    std::vector<int32_t> g(256);
    EXPECT_EQ(uint32_t(ComputeHistogram(g.data(), grey.get(), 0, &sink)), ERR_CANCELLED);
    // Two rows of two pixels were counted by the second step.
    EXPECT_EQ(g[1], 4); // the rows counted before the cancel stay
    mean = -1;
    RecordingSink again(0, 1);
    EXPECT_EQ(uint32_t(ComputeMeanLevel(&mean, grey.get(), &again)), ERR_CANCELLED);
    EXPECT_EQ(mean, -1);
}

// A range narrower than 16 is widened by 8 to each side, so 100 gives 92 to 108. Where that would
// pass an end of the scale the whole range shifts: 3 gives 0 to 16 and 250 gives 239 to 255. A
// cutoff larger than the 500 pixels also ends at the top, 239 to 255.
TEST(FindAutoLevelRange, ClipsAndWidensToSixteenBins) {
    struct Case {
        const char* name;
        int level; // every pixel at this level (-1: the spread histogram below)
        int64_t cutoff;
        int32_t low, high;
    } cases[] = {
        {"all at 100", 100, 0, 92, 108},
        {"all at 3", 3, 0, 0, 16},
        {"all at 250", 250, 0, 239, 255},
        {"cutoff above the count", 100, 1000, 239, 255},
        {"spread, clipping 10 each end", -1, 10, 20, 229},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> plane(256);
        if (c.level >= 0)
            plane[c.level] = 500;
        else
            for (int v = 10; v < 240; ++v)
                plane[v] = 1; // 10 bins clipped at each end leaves 20..229
        int32_t low = -1, high = -1;
        FindAutoLevelRange(&low, &high, c.cutoff, plane.data(), 8);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }
    // A 16-bit plane runs to 65535; a clip count past 32 bits does not wrap.
    std::vector<int32_t> wide(65536);
    wide[65535] = 1;
    int32_t low = 0, high = 0;
    // The widening stays 16 bins at this depth and is not scaled up: 65535 - 16 = 65519.
    FindAutoLevelRange(&low, &high, 0, wide.data(), 16);
    EXPECT_EQ(low, 65519);
    EXPECT_EQ(high, 65535);
    // The last argument counts thousandths of the pixels: 3600000000 x 50 / 1000 = 180000000. Here
    // the pixel count alone is already past the signed 32-bit range.
    EXPECT_EQ(AutoLevelCutoff(60000, 60000, 50), 180000000);
    EXPECT_EQ(AutoLevelCutoff(200000, 200000, 100), 4000000000LL);
}

} // namespace image_statistics_test
} // namespace
