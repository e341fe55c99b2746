#include "processing/ColorAdjust.h"

#include "AdjustTestSupport.h"
#include "core/ErrorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace optest;

namespace {

HueSaturationParams NeutralHueSaturation() {
    HueSaturationParams p{};
    return p; // every factor and shift 0
}

std::vector<uint8_t> Pixel(const CRasterImage* image) {
    return RowBytes(image);
}

} // namespace

TEST(AdjustHueSaturation, NeutralParametersRoundTripWithinThreeLevels) {
    std::vector<uint8_t> pixels = Noise(64 * 64 * 3, 11);
    // Greys, pure primaries and a few extremes.
    const std::vector<uint8_t> extra = {0,   0, 0,   255, 255, 255, 77, 77, 77,  0,  0,
                                        255, 0, 255, 0,   255, 0,   0,  1,  254, 128};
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
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 9, got.begin() + 12),
              (std::vector<uint8_t>{1, 1, 255}));
}

TEST(AdjustHueSaturation, RangesSplitAtThirtyDegreesAndShiftsWrap) {
    // Hue 30 (red 255, green 128, blue 0 is 30.1 degrees) belongs to yellow; hue 29 to red.
    // Desaturating only the yellow range makes the first grey and leaves the second coloured.
    Image rgb = MakeImage(PIXEL_RGB, 0, 2, 1, {0, 128, 255, 0, 123, 255});
    HueSaturationParams yellowGrey = NeutralHueSaturation();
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

TEST(ColorAdjustments, DesaturateColorizeMixAndBalanceFollowTheirRules) {
    // Desaturate: (max + min + 1) / 2.
    Image red = MakeImage(PIXEL_RGB, 1, 2, 1, {0, 0, 255, 200, 9, 9, 9, 0});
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
                      o[2 - row] = uint8_t(std::clamp<int64_t>(sum / 65536, 0, 255));
                  }
              }));

    // Colour balance: all amounts 0 is the identity; +100 in red range 2 raises red to the
    // power 1/3.
    ColorBalanceParams none = {};
    EXPECT_EQ(RowBytes(Adjust(AdjustColorBalance, rgb.get(), &none).image.get()), noise);
    ColorBalanceParams redHighlights = {};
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
    EXPECT_NEAR(Luminance(kept[2], kept[1], kept[0]), 100, 1);
    EXPECT_GT(kept[2], kept[1]);
}

TEST(ColorAdjustments, PaletteEntriesChangeAndOtherLayoutsAreRefused) {
    Image palette = MakeImage(PIXEL_PALETTE, 0, 3, 1, {2, 0, 1}, 8,
                              {{0, 0, 255, 7}, {10, 20, 30, 7}, {200, 100, 0, 7}});
    Adjusted out = Adjust(Desaturate, palette.get(), nullptr);
    ASSERT_EQ(out.code, 0);
    EXPECT_EQ(RowBytes(out.image.get()), (std::vector<uint8_t>{2, 0, 1}));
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
