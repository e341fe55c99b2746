/*
 * Checks the tone operations against reference formulas written out here or against short lists of
 * expected bytes. A test builds a source picture, passes an operation and its parameters to
 * Adjust, and compares the returned code, rows and sometimes palette. Ramps that hold each level
 * once let a result be read by its level. The last two tests cover what the operations share:
 * refusing unsupported formats before writing, and reporting progress row by row until cancelled.
 */
#include "processing/ToneAdjust.h"

#include "AdjustTestSupport.h"
#include "core/ErrorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {
namespace tone_adjust_test {

using namespace optest;

// The levels curve, written out from its definition.
double Curve(const LevelsCurve& c, double v) {
    // The input span is never taken below 2, which avoids a division by zero when both ends are
    // equal. For {60, 60} level 60 gives 0, 61 gives 0.5 and 62 gives 1.
    double x = std::clamp((v - c.inputLow) / std::max(2, c.inputHigh - c.inputLow), 0.0, 1.0);
    // Gamma acts as an inverse exponent, so values above 1 lighten the middle levels. With input 0
    // to 128 and gamma 0.5, level 64 becomes 0.5 squared, 0.25, and then 63.75 on a 0 to 255
    // output. An outputHigh below outputLow reverses the curve.
    return std::pow(x, 1.0 / c.gamma) * (c.outputHigh - c.outputLow) + c.outputLow;
}

// Maps every level to itself, so a case can vary one curve and leave the rest neutral.
constexpr LevelsCurve kIdentity = {0, 255, 1.0f, 0, 255};

TEST(AdjustLevels, MatchesTheCurvesOnRgbGreyAndPalette) {
    struct Case {
        const char* name;
        LevelsParams params;
    } cases[] = {
        {"identity", {{kIdentity, kIdentity, kIdentity, kIdentity, kIdentity}}},
        {"master only", {{{20, 230, 1.6f, 10, 240}, kIdentity, kIdentity, kIdentity, kIdentity}}},
        {"channels",
         {{kIdentity,
           {0, 128, 0.5f, 0, 255},
           {50, 51, 1.0f, 255, 0},
           {30, 200, 2.2f, 40, 90},
           kIdentity}}},
        {"both",
         {{{10, 250, 0.8f, 5, 250},
           {0, 200, 1.3f, 0, 255},
           kIdentity,
           {60, 60, 1.0f, 0, 255},
           kIdentity}}},
    };
    const std::vector<uint8_t> noise = Noise(17 * 5 * 4, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LevelsCurve* k = c.params.curves;
        // The master curve runs first and its unrounded result feeds the channel curve. Rounding
        // happens once, at the end; rounding between the two curves could shift a level by one or
        // more.
        auto level = [&](int channelCurve, int v) {
            return uint8_t(int64_t(std::nearbyint(Curve(k[channelCurve], Curve(k[0], v)))) & 0xFF);
        };
        Image rgb = MakeImage(PIXEL_RGB, 1, 17, 5, noise);
        Adjusted out = Adjust(AdjustLevels, rgb.get(), &c.params);
        ASSERT_EQ(out.code, 0);
        EXPECT_EQ(RowBytes(out.image.get()),
                  ExpectedRgb(noise, true, [&](const uint8_t* in, uint8_t* o) {
                      // Pixels are stored blue, green, red, while curves 1, 2 and 3 belong to red,
                      // green and blue, hence the reversed numbers.
                      o[0] = level(3, in[0]), o[1] = level(2, in[1]), o[2] = level(1, in[2]);
                  }));
        // Grey uses the first curve alone.
        std::vector<uint8_t> levels(256);
        for (int i = 0; i < 256; ++i)
            levels[i] = uint8_t(i);
        // The 256 pixels hold each level once, so byte i of the result is the curve's answer for
        // level i. The same bytes serve below as palette indices.
        Image grey = MakeImage(PIXEL_GREY, 0, 16, 16, levels);
        out = Adjust(AdjustLevels, grey.get(), &c.params);
        ASSERT_EQ(out.code, 0);
        std::vector<uint8_t> got = RowBytes(out.image.get());
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(got[i], uint8_t(int64_t(std::nearbyint(Curve(k[0], i))) & 0xFF)) << i;
        // A palette image keeps its index rows; its entries change.
        Image palette = MakeImage(PIXEL_PALETTE, 0, 16, 16, levels);
        out = Adjust(AdjustLevels, palette.get(), &c.params);
        ASSERT_EQ(out.code, 0);
        EXPECT_EQ(RowBytes(out.image.get()), levels);
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& before = palette->palette[i];
            const RGBQUAD& after = out.image->palette[i];
            ASSERT_EQ(after.rgbRed, level(1, before.rgbRed));
            ASSERT_EQ(after.rgbGreen, level(2, before.rgbGreen));
            ASSERT_EQ(after.rgbBlue, level(3, before.rgbBlue));
        }
    }
}

TEST(AdjustBrightnessContrast, MatchesTheFixedPointFormula) {
    // Arguments are brightness, contrast, middle and level. Brightness is added and clamped before
    // contrast is applied, so detail pushed past 0 or 255 is lost: with brightness -300 every
    // level enters the contrast step as 0.
    auto reference = [](int b, int c, int m, int v) -> int {
        int64_t t0 = std::clamp(v + b, 0, 255);
        int64_t r;
        if (c < 0) {
            // Contrast becomes a 16.16 fraction. Integer division drops the remainder towards
            // zero, so subtracting 50 rounds a negative value to the nearest: -30 gives -19661.
            int64_t k = (int64_t(c) * 65536 - 50) / 100;
            // The pivot moves with the brightness and is the level that stays put while the others
            // close in on it. With 40/-30/100 the pivot is 140, and level 0 goes to 40 and then to
            // 70, its distance cut from 100 to 70. At -100 the factor 65536 + k is 0 and every
            // level becomes the pivot.
            int64_t pivot = std::clamp(m + b, 0, 255);
            r = (t0 * (65536 + k) - k * pivot) / 65536;
        } else {
            int64_t pivot = (int64_t(c) * (m == 0 ? 0 : m - 1) + 50) / 100;
            // The factor 254 leaves a divisor of 100 at full contrast, so it does not reach zero
            // for contrasts up to 100.
            int64_t d = 25500 - 254 * c;
            // Half the divisor is added to round the slope. Contrast 0 gives exactly 65536, a
            // slope of 1, and contrast 100 gives 255 * 65536.
            int64_t k = ((d >> 1) + 25500LL * 65536) / d;
            r = int64_t(std::floor(double((t0 - pivot) * k + 32768) / 65536.0));
        }
        return int(std::clamp<int64_t>(r, 0, 255));
    };
    const std::vector<uint8_t> noise = Noise(9 * 7 * 3, 5);
    Image rgb = MakeImage(PIXEL_RGB, 0, 9, 7, noise);
    // The cases include no change at all, both signs of contrast, both extremes of contrast, a
    // middle of 0 and 255, and a brightness beyond the level range.
    const BrightnessContrastParams cases[] = {{0, 0, 128},     {40, -30, 100}, {-20, 60, 0},
                                              {10, -100, 255}, {0, 100, 128},  {-300, 20, 40}};
    for (const auto& p : cases) {
        SCOPED_TRACE(testing::Message() << p.brightness << "/" << p.contrast << "/" << p.middle);
        Adjusted out = Adjust(AdjustBrightnessContrast, rgb.get(), &p);
        ASSERT_EQ(out.code, 0);
        EXPECT_EQ(RowBytes(out.image.get()),
                  ExpectedRgb(noise, false, [&](const uint8_t* in, uint8_t* o) {
                      for (int i = 0; i < 3; ++i)
                          o[i] = uint8_t(reference(p.brightness, p.contrast, p.middle, in[i]));
                  }));
    }
    // Full contrast around 128 splits the levels at 128.
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = uint8_t(i);
    Image grey = MakeImage(PIXEL_GREY, 0, 256, 1, ramp);
    // The pivot is 127 and the slope 255, so level 127 gives 0 and level 128 gives 255 with
    // nothing between.
    const BrightnessContrastParams full = {0, 100, 128};
    std::vector<uint8_t> got =
        RowBytes(Adjust(AdjustBrightnessContrast, grey.get(), &full).image.get());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(got[i], i < 128 ? 0 : 255) << i;
}

TEST(PosterizeAndThreshold, SplitLevelsWhereExpected) {
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = uint8_t(i);
    Image grey = MakeImage(PIXEL_GREY, 0, 256, 1, ramp);
    for (int levels : {-5, 2, 3, 7, 16, 256, 1000}) {
        SCOPED_TRACE(levels);
        // n counts the steps between output levels, one less than the levels. Requests outside 2
        // to 256 are pulled in: -5 acts like 2 levels, and 1000 like 256, which changes nothing.
        const int n = std::clamp(levels - 1, 1, 255);
        PosterizeParams p{levels};
        std::vector<uint8_t> got = RowBytes(Adjust(Posterize, grey.get(), &p).image.get());
        for (int i = 0; i < 256; ++i) {
            // Level i falls on step round(i n / 255) of n + 1 evenly spaced levels.
            const int stepIndex = int(std::floor(i * n / 255.0 + 0.5));
            // The tolerance accepts either rounding of a half. With 3 levels, input 63 falls on
            // step 0 and 64 on step 1, whose exact value is 127.5, so 127 and 128 both pass.
            ASSERT_NEAR(got[i], stepIndex * 255.0 / n, 0.5 + 1e-9) << i;
        }
    }
    struct ThresholdCase {
        int threshold;
        int firstWhite;
    } thresholds[] = {{0, 0}, {128, 128}, {255, 255}, {256, 256}, {1000, 256}};
    // A level equal to the threshold turns white. Threshold 0 therefore whitens everything, and
    // 256 or more leaves everything black.
    for (const auto& c : thresholds) {
        ThresholdParams p{c.threshold};
        std::vector<uint8_t> got = RowBytes(Adjust(ApplyThreshold, grey.get(), &p).image.get());
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(got[i], i >= c.firstWhite ? 255 : 0) << c.threshold << " at " << i;
    }
    // RGB thresholds the luminance; a palette becomes grey entries with the fourth byte cleared.
    const std::vector<uint8_t> noise = Noise(11 * 4 * 4, 8);
    Image rgba = MakeImage(PIXEL_RGB, 1, 11, 4, noise);
    ThresholdParams mid{100};
    EXPECT_EQ(RowBytes(Adjust(ApplyThreshold, rgba.get(), &mid).image.get()),
              ExpectedRgb(noise, true, [](const uint8_t* in, uint8_t* o) {
                  o[0] = o[1] = o[2] = Luminance(in[2], in[1], in[0]) >= 100 ? 255 : 0;
              }));
    // Palette entries list blue, green, red and the reserved byte, which starts at 9 so that
    // clearing it can be seen.
    Image palette = MakeImage(PIXEL_PALETTE, 0, 4, 1, {0, 1, 2, 3}, 8,
                              {{0, 0, 0, 9}, {255, 255, 255, 9}, {10, 200, 30, 9}});
    Adjusted out = Adjust(ApplyThreshold, palette.get(), &mid);
    ASSERT_EQ(out.code, 0);
    const uint8_t expected[3] = {0, 255, 255}; // (30, 200, 10) has luminance 127
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out.image->palette[i].rgbRed, expected[i]);
        EXPECT_EQ(out.image->palette[i].rgbBlue, expected[i]);
        EXPECT_EQ(out.image->palette[i].rgbReserved, 0);
    }
}

TEST(EqualizeHistogram, SpreadsOccupiedLevelsToTheFullRange) {
    // Grey levels 50, 60, 60, 70, 200: counts 1, 2, 1, 1 with the first count dropped.
    Image grey = MakeImage(PIXEL_GREY, 0, 5, 1, {50, 60, 60, 70, 200});
    std::vector<uint32_t> histogram(256);
    for (int v : {50, 60, 60, 70, 200})
        ++histogram[v];
    // The caller supplies the counts. Mode 0 reads one table of 256 levels; a sum of 2 out of 4
    // gives 127.5, expected as 128.
    EqualizeParams p{0, histogram.data()};
    Adjusted out = Adjust(EqualizeHistogram, grey.get(), &p);
    ASSERT_EQ(out.code, 0);
    // Running sums 0, 2, 3, 4 of 4.
    EXPECT_EQ(RowBytes(out.image.get()), (std::vector<uint8_t>{0, 128, 128, 191, 255}));

    // By luminance, every channel is scaled by the ratio of the new luminance to the old.
    const std::vector<uint8_t> pixels = {10, 20, 30, 200, 100, 50, 0, 0, 0, 90, 90, 90};
    Image rgb = MakeImage(PIXEL_RGB, 0, 4, 1, pixels);
    std::vector<uint32_t> planes(1024);
    int lum[4];
    for (int i = 0; i < 4; ++i) {
        lum[i] = Luminance(pixels[i * 3 + 2], pixels[i * 3 + 1], pixels[i * 3]);
        // The luminance counts sit in the fourth table of 256, after three that stay zero here.
        ++planes[768 + lum[i]];
    }
    EqualizeParams byLuminance{1, planes.data()};
    out = Adjust(EqualizeHistogram, rgb.get(), &byLuminance);
    ASSERT_EQ(out.code, 0);
    // Luminances 22, 119, 0, 90: the darkest (0) goes to 0 and the others to their running
    // shares of the three non-first pixels.
    std::vector<int> sorted = {lum[0], lum[1], lum[2], lum[3]};
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint8_t> got = RowBytes(out.image.get());
    for (int i = 0; i < 4; ++i) {
        // Black has no ratio to scale by: the division by lum[i] below would be by zero. The pixel
        // is expected to keep its value.
        if (lum[i] == 0) {
            EXPECT_EQ(got[i * 3], pixels[i * 3]);
            continue;
        }
        // The four luminances differ, so the number of darker pixels equals the running sum with
        // the darkest pixel's count dropped.
        const int rank = int(std::find(sorted.begin(), sorted.end(), lum[i]) - sorted.begin());
        const int target = int(std::nearbyint(rank * 255.0 / 3));
        // The ratio is a rounded fraction of 1024. For luminance 90 at rank 2 the target is 170
        // and q is 1934, which takes a channel of 90 to 170. Bright channels of a coloured pixel
        // can pass 255, hence the min.
        const int q = (target * 1024 + lum[i] / 2) / lum[i];
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(got[i * 3 + c], std::min(255, (pixels[i * 3 + c] * q + 512) >> 10));
    }

    // A flat image cannot be equalised, and no row is written.
    Image flat = MakeImage(PIXEL_GREY, 0, 3, 1, {7, 7, 7});
    std::vector<uint32_t> one(256);
    one[7] = 3;
    EqualizeParams single{0, one.data()};
    out = Adjust(EqualizeHistogram, flat.get(), &single);
    EXPECT_EQ(uint32_t(out.code), ERR_SINGLE_LEVEL);
    EXPECT_EQ(RowBytes(out.image.get()), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE}));
}

TEST(InvertColors, InvertsEveryLayoutAndTwiceRestores) {
    // Rows of 13 pixels take two bytes, leaving three unused bits. Whole bytes are inverted, so
    // 0x38 becomes 0xC7 with those bits set.
    Image bits = MakeImage(PIXEL_BILEVEL, 0, 13, 2, {0xA5, 0x38, 0x0F, 0xF0});
    Adjusted once = Adjust(InvertColors, bits.get(), nullptr);
    ASSERT_EQ(once.code, 0);
    EXPECT_EQ(RowBytes(once.image.get()), (std::vector<uint8_t>{0x5A, 0xC7, 0xF0, 0x0F}));
    Adjusted twice = Adjust(InvertColors, once.image.get(), nullptr);
    EXPECT_EQ(RowBytes(twice.image.get())[0], 0xA5);

    // Alpha is kept and not inverted. The middle pixel has alpha 0 and its grey becomes 0, not
    // 235.
    Image greyAlpha = MakeImage(PIXEL_GREY, 1, 3, 1, {10, 255, 20, 0, 30, 7});
    EXPECT_EQ(RowBytes(Adjust(InvertColors, greyAlpha.get(), nullptr).image.get()),
              (std::vector<uint8_t>{245, 255, 0, 0, 225, 7}));
}

TEST(ToneAdjustments, RefuseWideImagesAndOtherFormatsBeforeAnyRow) {
    const LevelsParams levels = {{kIdentity, kIdentity, kIdentity, kIdentity, kIdentity}};
    const BrightnessContrastParams bc = {0, 0, 128};
    const PosterizeParams posterize = {4};
    const ThresholdParams threshold = {128};
    // Every level is occupied, so equalising cannot stop with the single-level error and the
    // refusal must come from the format.
    std::vector<uint32_t> histogram(1024, 1);
    EqualizeParams equalize = {0, histogram.data()};
    struct Case {
        const char* name;
        ImageOperationFn op;
        const void* params;
        int32_t format, bits;
    } cases[] = {
        {"levels 16-bit", AdjustLevels, &levels, PIXEL_RGB, 16},
        {"levels bilevel", AdjustLevels, &levels, PIXEL_BILEVEL, 1},
        {"contrast 16-bit grey", AdjustBrightnessContrast, &bc, PIXEL_GREY, 16},
        {"contrast Lab", AdjustBrightnessContrast, &bc, PIXEL_LAB, 8},
        {"posterize 16-bit", Posterize, &posterize, PIXEL_RGB, 16},
        {"threshold Lab", ApplyThreshold, &threshold, PIXEL_LAB, 8},
        {"equalize Lab", EqualizeHistogram, &equalize, PIXEL_LAB, 8},
        {"equalize 16-bit", EqualizeHistogram, &equalize, PIXEL_GREY, 16},
        {"invert 16-bit", InvertColors, nullptr, PIXEL_RGB, 16},
        {"invert CMYK", InvertColors, nullptr, PIXEL_CMYK, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image source = MakeImage(c.format, 0, 2, 2, {}, c.bits);
        Adjusted out = Adjust(c.op, source.get(), c.params);
        EXPECT_EQ(uint32_t(out.code), ERR_UNSUPPORTED);
        for (uint8_t b : RowBytes(out.image.get()))
            ASSERT_EQ(b, 0xEE);
    }
    // Levels on a Lab image uses curves 0, 1, 2 on the third, second and first byte, no master.
    const LevelsParams lab = {{{0, 255, 1.0f, 255, 0}, kIdentity, {0, 255, 1.0f, 10, 10}, {}, {}}};
    // The byte 3 is reversed to 252, the 2 is kept, and the flat output range turns the 1 into 10.
    // Curves 3 and 4 are all zero and must have no effect.
    Image labImage = MakeImage(PIXEL_LAB, 0, 1, 1, {1, 2, 3});
    EXPECT_EQ(RowBytes(Adjust(AdjustLevels, labImage.get(), &lab).image.get()),
              (std::vector<uint8_t>{10, 2, 252}));
}

TEST(ToneAdjustments, ProgressStepsEachRowAndCancelStops) {
    Image grey = MakeImage(PIXEL_GREY, 0, 4, 5, Noise(20, 1));
    // The sink cancels at its second step.
    RecordingSink sink(0, 2);
    Image destination = MakeLike(grey.get(), 4, 5);
    EXPECT_EQ(uint32_t(InvertColors(destination.get(), grey.get(), nullptr, &sink)), ERR_CANCELLED);
    // The total announced is the row count. Rows 0 and 1 may be written, but row 2, at byte 8,
    // must still hold the fill.
    EXPECT_EQ(sink.begins, std::vector<int32_t>{5});
    EXPECT_EQ(sink.steps, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(RowBytes(destination.get())[2 * 4], 0xEE);
}

} // namespace tone_adjust_test
} // namespace
