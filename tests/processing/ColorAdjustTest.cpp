/*
 * Runs the hue and saturation, desaturate, colorize, channel mixer and colour balance operations
 * on in-memory images and compares the resulting bytes with literals or with values worked out in
 * the test. A case builds an image with MakeImage, hands it to Adjust with the operation and its
 * parameter struct, and reads the result back with RowBytes. Pixel bytes run blue, green, red and
 * then alpha, so byte lists read backwards against RGB. HueSaturationStepByStep works out the hue
 * adjustment of one pixel, and one test holds the operation to it byte for byte over about two
 * million pixels.
 */
#include "processing/ColorAdjust.h"

#include "AdjustTestSupport.h"
#include "core/ErrorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {
namespace color_adjust_test {

using namespace optest;

// A factor of 0 leaves a value alone whatever its target, so the zero targets do no harm and a
// test needs to set just the fields it studies.
HueSaturationParams NeutralHueSaturation() {
    HueSaturationParams p{};
    return p; // every factor and shift 0
}

std::vector<uint8_t> Pixel(const CRasterImage* image) {
    return RowBytes(image);
}

TEST(AdjustHueSaturation, NeutralParametersRoundTripWithinThreeLevels) {
    std::vector<uint8_t> pixels = Noise(64 * 64 * 3, 11);
    // Greys, pure primaries and a few extremes.
    const std::vector<uint8_t> extra = {0,   0, 0,   255, 255, 255, 77, 77, 77,  0,  0,
                                        255, 0, 255, 0,   255, 0,   0,  1,  254, 128};
    // The 21 bytes replace the first seven noise pixels, which puts the greys at bytes 0 to 8 and
    // pure red at bytes 9 to 11.
    std::copy(extra.begin(), extra.end(), pixels.begin());
    Image rgb = MakeImage(PIXEL_RGB, 0, 64, 64, pixels);
    const HueSaturationParams p = NeutralHueSaturation();
    Adjusted out = Adjust(AdjustHueSaturation, rgb.get(), &p);
    ASSERT_EQ(out.code, 0);
    std::vector<uint8_t> got = RowBytes(out.image.get());
    EXPECT_LE(Compare(got, pixels, 3).largest, 3);
    // Greys stay exactly grey; pure red (blue 0, green 0, red 255) comes back as (255, 1, 1).
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 9),
              std::vector<uint8_t>(extra.begin(), extra.begin() + 9));
    // Lightness rounds up to (255 + 0 + 1) >> 1 = 128. With the upper level at 255, the lower one
    // becomes 2 x 128 - 255 = 1 instead of 0.
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 9, got.begin() + 12),
              (std::vector<uint8_t>{1, 1, 255}));
}

TEST(AdjustHueSaturation, RangesSplitAtThirtyDegreesAndShiftsWrap) {
    // Hue 30 (red 255, green 128, blue 0 is 30.1 degrees) belongs to yellow; hue 29 to red.
    // Desaturating only the yellow range makes the first grey and leaves the second coloured.
    Image rgb = MakeImage(PIXEL_RGB, 0, 2, 1, {0, 128, 255, 0, 123, 255});
    HueSaturationParams yellowGrey = NeutralHueSaturation();
    // ranges[0] acts on every hue and ranges[1] to ranges[6] on the six sectors from red onwards,
    // so index 2 is yellow. Factor 65536 goes the whole way to the target, which is still 0.
    yellowGrey.ranges[2].saturationFactor = 65536; // toward 0
    Adjusted out = Adjust(AdjustHueSaturation, rgb.get(), &yellowGrey);
    ASSERT_EQ(out.code, 0);
    std::vector<uint8_t> got = Pixel(out.image.get());
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[1], got[2]);
    EXPECT_GT(got[5], got[3] + 100);

    // A master shift of -30 with a range shift of -350 is -380 = 340 degrees: red turns toward
    // magenta, blue above green.
    HueSaturationParams wrap = NeutralHueSaturation();
    wrap.ranges[0].hueShift = -30;
    wrap.ranges[1].hueShift = -350;
    Image red = MakeImage(PIXEL_RGB, 0, 1, 1, {0, 0, 255});
    got = Pixel(Adjust(AdjustHueSaturation, red.get(), &wrap).image.get());
    // At hue 340 red is read at 460 - 360 = 100, on the upper level; green at 340, on the lower
    // level; blue at 220, on the slope between them.
    EXPECT_EQ(got[2], 255);
    EXPECT_GT(got[0], 70);
    EXPECT_LE(got[1], 2);

    // Lightness toward white acts on the final channel values.
    HueSaturationParams lighter = NeutralHueSaturation();
    lighter.ranges[0].lightnessFactor = 32768;
    lighter.ranges[0].lightnessTarget = 255;
    Image grey = MakeImage(PIXEL_RGB, 0, 1, 1, {100, 100, 100});
    EXPECT_EQ(Pixel(Adjust(AdjustHueSaturation, grey.get(), &lighter).image.get()),
              (std::vector<uint8_t>{178, 178, 178})); // (100 x 65536 + 32768 x 155 + 32768) >> 16
}

// The hue, saturation and lightness adjustment of one pixel step by step: to HSL, the range's
// tables, and back through the sectors of the hue.
void HueSaturationStepByStep(const HueSaturationParams& params, const uint8_t* in, uint8_t* out) {
    // Moves v by factor / 65536 of the way to target; adding 32768 rounds to nearest, with halves
    // going up. toward(200, 32768, 100) is 150.5 + 0.5, shifted down to 151 only if the sum
    // reaches it.
    auto toward = [](int32_t v, int32_t factor, int32_t target) {
        return int32_t((int64_t{v} * 65536 + int64_t{factor} * (target - v) + 32768) >> 16);
    };
    const int32_t b = in[0], g = in[1], r = in[2];
    const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b}), delta = mx - mn;
    const int32_t lightness = (mx + mn + 1) >> 1;
    // Folding the light half back with 510 - (max + min) keeps the table index within 0 to 255. A
    // grey has delta 0 and so saturation 0, whatever entry is read.
    const int32_t sum = lightness >= 128 ? 510 - (mx + mn) : mx + mn;
    const int32_t saturation = (SaturationScaleTable[sum] * delta + 32768) >> 16;
    int32_t hue = 0;
    if (delta != 0) {
        // The hue in units of delta, counted from red at 0, green at 2 and blue at 4; ties go to
        // red, then green. Red 200, green 50, blue 100 gives -50 / 150 of a 60 degree sector, or
        // -20, which wraps to 340.
        const int32_t h = r == mx ? g - b : g == mx ? 2 * delta + b - r : 4 * delta + r - g;
        const int32_t product = HueStepTable[delta] * h;
        // A right shift rounds negative numbers down, so the magnitude is rounded and the sign put
        // back. That makes -0.5 become -1, mirroring 0.5 to 1.
        hue = product >= 0 ? (product + 32768) >> 16 : -((-product + 32768) >> 16);
        if (hue < 0)
            hue += 360;
    }
    // Rounds to the nearest sector centre; hues from 330 up round to sector 6, which the remainder
    // turns back into red.
    const int32_t range = ((HueSectorTable[hue] + 32768) >> 16) % 6;
    const HueSaturationRange &m = params.ranges[0], &x = params.ranges[range + 1];
    // C++ remainders keep the sign: -380 % 360 is -20. Adding 360 gives 340, and the second
    // remainder brings sums that were not negative back below 360.
    const int32_t newHue = int32_t(((hue + int64_t{m.hueShift} + x.hueShift) % 360 + 360) % 360);
    // The master range acts first and the hue's own range on its rounded result, so the order
    // matters. The clamp keeps the next table index within 0 to 255.
    const int32_t newSaturation =
        std::clamp(toward(toward(saturation, m.saturationFactor, m.saturationTarget),
                          x.saturationFactor, x.saturationTarget),
                   0, 255);
    const int32_t unit = UnitFractionTable[newSaturation];
    // q is the upper channel level, and p mirrors it around the lightness, so both meet there when
    // the saturation is 0.
    const int32_t q = lightness < 128
                          ? (lightness * (unit + 65536) + 32768) >> 16
                          : ((newSaturation + lightness) * 65536 - unit * lightness + 32768) >> 16;
    const int32_t p = 2 * lightness - q;
    auto channel = [&](int32_t t) {
        // newHue lies in 0 to 359 and the offsets are at most 120 either way, so one turn is
        // enough. Exactly 360 stays as it is and takes the lower level p.
        t = t > 360 ? t - 360 : t < 0 ? t + 360 : t;
        int32_t level = p;
        if (t < 60)
            level = (HueSectorTable[t] * (q - p) + p * 65536 + 32768) >> 16;
        else if (t < 180)
            level = q;
        else if (t < 240)
            level = (HueSectorTable[240 - t] * (q - p) + p * 65536 + 32768) >> 16;
        return uint8_t(std::clamp(toward(toward(level, m.lightnessFactor, m.lightnessTarget),
                                         x.lightnessFactor, x.lightnessTarget),
                                  0, 255));
    };
    out[2] = channel(newHue + 120);
    out[1] = channel(newHue);
    out[0] = channel(newHue - 120);
}

TEST(AdjustHueSaturation, ColoursEqualTheStepByStepConversion) {
    // Every red and green level with 33 blue levels (0, 8, ..., 248, 255), each of the last two
    // sets with alpha (a pixel of alpha 0 goes to zeros): a plain turn, and every range turned,
    // saturated and lightened its own way, with shifts that wrap past 360 and below 0.
    HueSaturationParams turn{};
    turn.ranges[0].hueShift = 60;
    HueSaturationParams mixed{};
    mixed.ranges[0] = {-30, 20000, 200, 10000, 40};
    const int32_t shifts[6] = {-350, 45, 400, -120, 7, 180};
    // Every range gets its own numbers, so picking a wrong range shows up. Range 6 has saturation
    // factor 54000 toward 240 and lightness factor 11536 toward 15.
    for (int i = 1; i <= 6; ++i)
        mixed.ranges[i] = {shifts[i - 1], 9000 * i, 40 * i, 65536 - 9000 * i, 255 - 40 * i};
    const struct {
        const char* name;
        const HueSaturationParams& params;
        bool alpha;
    } cases[] = {{"turn", turn, false}, {"ranges", mixed, true}};
    constexpr int32_t kBlues = 33;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t step = c.alpha ? 4 : 3;
        std::vector<uint8_t> pixels(size_t(256) * 256 * kBlues * step);
        // The index packs the colour: low byte red, next byte green, the rest the blue step. Step
        // 32 would give 256, hence the limit of 255.
        for (size_t i = 0, at = 0; i < size_t(256) * 256 * kBlues; ++i, at += step) {
            pixels[at] = uint8_t(std::min<size_t>(i / 65536 * 8, 255));
            pixels[at + 1] = uint8_t(i >> 8);
            pixels[at + 2] = uint8_t(i);
            if (c.alpha)
                pixels[at + 3] = uint8_t(i * 7);
        }
        // Rows longer than the kernel's pieces of 512 pixels, with a part piece at their ends.
        static_assert(2112 * 1024 == 256 * 256 * kBlues);
        // 2112 pixels are four pieces of 512 and a rest of 64.
        Image rgb = MakeImage(PIXEL_RGB, c.alpha, 2112, 1024, pixels);
        Adjusted out = Adjust(AdjustHueSaturation, rgb.get(), &c.params);
        ASSERT_EQ(out.code, 0);
        const std::vector<uint8_t> expected =
            ExpectedRgb(pixels, c.alpha, [&](const uint8_t* in, uint8_t* o) {
                HueSaturationStepByStep(c.params, in, o);
            });
        const std::vector<uint8_t> got = RowBytes(out.image.get());
        // The sizes must agree first, because this form of std::mismatch reads expected for as
        // long as got lasts.
        ASSERT_EQ(got.size(), expected.size());
        const auto first = std::mismatch(got.begin(), got.end(), expected.begin());
        EXPECT_TRUE(first.first == got.end())
            << "first difference at byte " << (first.first - got.begin());
    }
}

TEST(ColorAdjustments, DesaturateColorizeMixAndBalanceFollowTheirRules) {
    // Desaturate: (max + min + 1) / 2.
    Image red = MakeImage(PIXEL_RGB, 1, 2, 1, {0, 0, 255, 200, 9, 9, 9, 0});
    // Red gives (255 + 0 + 1) / 2 = 128 and keeps alpha 200; the pixel of alpha 0 is cleared
    // instead of becoming grey 9.
    EXPECT_EQ(RowBytes(Adjust(Desaturate, red.get(), nullptr).image.get()),
              (std::vector<uint8_t>{128, 128, 128, 200, 0, 0, 0, 0}));

    // Colorize with saturation 0: every pixel grey at its luminance.
    const std::vector<uint8_t> noise = Noise(8 * 8 * 3, 2);
    Image rgb = MakeImage(PIXEL_RGB, 0, 8, 8, noise);
    const ColorizeParams grey = {200, 0, 0, 0, 0};
    EXPECT_EQ(RowBytes(Adjust(Colorize, rgb.get(), &grey).image.get()),
              ExpectedRgb(noise, false, [](const uint8_t* in, uint8_t* o) {
                  o[0] = o[1] = o[2] = Luminance(in[2], in[1], in[0]);
              }));
    // A tint keeps each pixel's luminance within rounding.
    const ColorizeParams orange = {30, 0, 200, 0, 0};
    std::vector<uint8_t> tinted = RowBytes(Adjust(Colorize, rgb.get(), &orange).image.get());
    for (size_t i = 0; i < noise.size(); i += 3) {
        const int before = Luminance(noise[i + 2], noise[i + 1], noise[i]);
        const int after = Luminance(tinted[i + 2], tinted[i + 1], tinted[i]);
        ASSERT_NEAR(after, before, 2) << i;
        ASSERT_GE(tinted[i + 2], tinted[i + 1]); // hue 30: red above green above blue
        ASSERT_GE(tinted[i + 1], tinted[i]);
    }

    // Channel mixer: identity rows change nothing; an offset of 65536 makes white; other
    // weights follow the truncated sums.
    ChannelMixerParams identity = {
        {{65536, 0, 0, 0, 0}, {0, 65536, 0, 0, 0}, {0, 0, 65536, 0, 0}, {}}};
    EXPECT_EQ(RowBytes(Adjust(MixChannels, rgb.get(), &identity).image.get()), noise);
    ChannelMixerParams white = {
        {{0, 0, 0, 0, 65536}, {0, 0, 0, 0, 65536}, {0, 0, 0, 0, 65536}, {}}};
    EXPECT_EQ(RowBytes(Adjust(MixChannels, rgb.get(), &white).image.get()),
              std::vector<uint8_t>(noise.size(), 255));
    // Weights are for red, green and blue, with the offset last. Row 1 makes green 2 x green -
    // red, which runs past both ends of the byte range and exercises the clamp.
    ChannelMixerParams mixed = {{{30000, 20000, -9000, 0, -6554},
                                 {-65536, 131072, 0, 0, 0},
                                 {10000, 10000, 10000, 0, 13107},
                                 {}}};
    EXPECT_EQ(RowBytes(Adjust(MixChannels, rgb.get(), &mixed).image.get()),
              ExpectedRgb(noise, false, [&](const uint8_t* in, uint8_t* o) {
                  for (int row = 0; row < 3; ++row) {
                      const int32_t* w = mixed.rows[row];
                      int64_t sum = int64_t(in[2]) * w[0] + int64_t(in[1]) * w[1] +
                                    int64_t(in[0]) * w[2] + int64_t(w[4]) * 255;
                      // Row 0 writes red, at byte 2. For a grey of 100 it sums 4100000 - 6554 x
                      // 255 = 2428730, and dividing by 65536 truncates 37.06 to 37.
                      o[2 - row] = uint8_t(std::clamp<int64_t>(sum / 65536, 0, 255));
                  }
              }));

    // Colour balance: all amounts 0 is the identity; +100 in red range 2 raises red to the
    // power 1/3.
    ColorBalanceParams none = {};
    EXPECT_EQ(RowBytes(Adjust(AdjustColorBalance, rgb.get(), &none).image.get()), noise);
    ColorBalanceParams redHighlights = {};
    // The first index picks red. Red 64 becomes 255 x (64 / 255)^(1/3) = 160.9, stored as 161,
    // while 0 and 255 stay put.
    redHighlights.amount[0][2] = 100;
    EXPECT_EQ(RowBytes(Adjust(AdjustColorBalance, rgb.get(), &redHighlights).image.get()),
              ExpectedRgb(noise, false, [](const uint8_t* in, uint8_t* o) {
                  o[0] = in[0], o[1] = in[1];
                  o[2] = uint8_t(std::nearbyint(std::pow(in[2] / 255.0, 1.0 / 3.0) * 255.0));
              }));
    // Preserving luminosity moves all three channels back by the luminance gained.
    redHighlights.preserveLuminosity = 1;
    Image mid = MakeImage(PIXEL_RGB, 0, 1, 1, {100, 100, 100});
    std::vector<uint8_t> kept =
        RowBytes(Adjust(AdjustColorBalance, mid.get(), &redHighlights).image.get());
    // Red alone climbs from 100 to 187; the shared step down then restores the luminance but
    // leaves red above green.
    EXPECT_NEAR(Luminance(kept[2], kept[1], kept[0]), 100, 1);
    EXPECT_GT(kept[2], kept[1]);
}

TEST(ColorAdjustments, PaletteEntriesChangeAndOtherLayoutsAreRefused) {
    Image palette = MakeImage(PIXEL_PALETTE, 0, 3, 1, {2, 0, 1}, 8,
                              {{0, 0, 255, 7}, {10, 20, 30, 7}, {200, 100, 0, 7}});
    Adjusted out = Adjust(Desaturate, palette.get(), nullptr);
    ASSERT_EQ(out.code, 0);
    EXPECT_EQ(RowBytes(out.image.get()), (std::vector<uint8_t>{2, 0, 1}));
    // Only the colours of the entries change, not the pixel indexes: entry 0 is red, so 128, and
    // entry 2 gives (200 + 0 + 1) / 2 = 100.
    EXPECT_EQ(out.image->palette[0].rgbGreen, 128);
    EXPECT_EQ(out.image->palette[0].rgbReserved, 7);
    EXPECT_EQ(out.image->palette[2].rgbRed, 100);

    const HueSaturationParams hs = NeutralHueSaturation();
    const ColorizeParams colorize = {0, 0, 100, 0, 0};
    const ChannelMixerParams mix = {};
    const ColorBalanceParams balance = {};
    struct Case {
        const char* name;
        ImageOperationFn op;
        const void* params;
    } ops[] = {{"hue", AdjustHueSaturation, &hs},
               {"desaturate", Desaturate, nullptr},
               {"colorize", Colorize, &colorize},
               {"mixer", MixChannels, &mix},
               {"balance", AdjustColorBalance, &balance}};
    struct Layout {
        int32_t format, bits;
    } layouts[] = {{PIXEL_GREY, 8}, {PIXEL_RGB, 16}, {PIXEL_LAB, 8}, {PIXEL_BILEVEL, 1}};
    for (const Case& c : ops)
        for (const Layout& l : layouts) {
            SCOPED_TRACE(testing::Message() << c.name << " " << l.format << "/" << l.bits);
            Image source = MakeImage(l.format, 0, 2, 1, {}, l.bits);
            EXPECT_EQ(uint32_t(Adjust(c.op, source.get(), c.params).code), ERR_UNSUPPORTED);
        }
}

} // namespace color_adjust_test
} // namespace
