/*
 * Checks the noise, scatter, mosaic and solarize effects on small images. The two random effects
 * are called through their seeded forms, so a run can be repeated and, for noise, predicted by
 * drawing the same sequence here. Scatter is checked by a property instead: each output pixel must
 * occur in the source near its place. Mosaic and solarize are compared with averages and bytes
 * worked out directly.
 */
#include "processing/PixelEffects.h"
#include "FilterTestSupport.h"
#include "core/ErrorCodes.h"
#include "processing/ImageOperation.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
namespace pixel_effects_test {

using namespace filtertest;

// Runs the noise filter into a new page of the source and returns that page. EXPECT is used
// because a gtest ASSERT cannot return from a function with a result.
optest::Image Noisy(const CRasterImage* source, const AddNoiseParams& params, uint32_t seed,
                    int flags = 0) {
    optest::Image out(const_cast<CRasterImage*>(source)->NewPage(0));
    EXPECT_EQ(AddNoiseSeeded(out.get(), source, flags, &params, nullptr, seed), 0);
    return out;
}

// The scatter filter takes a bare distance as its parameter, hence the address of d.
optest::Image Scattered(const CRasterImage* source, int32_t d, uint32_t seed) {
    optest::Image out(const_cast<CRasterImage*>(source)->NewPage(0));
    EXPECT_EQ(ApplyRandomEffectSeeded(out.get(), source, 0, &d, nullptr, seed), 0);
    return out;
}

// Replays the draws in row order: one per visible pixel when monochrome, else three, for red,
// green and blue, though the bytes lie blue first. A transparent pixel draws nothing, and one draw
// too many would shift the noise of all later pixels.
TEST(AddNoise, DrawsRedGreenBlueFromTheSeededSequence) {
    for (int32_t monochrome : {0, 1})
        for (int32_t alpha : {0, 1}) {
            auto source = RandomImage(PIXEL_RGB, alpha, 13, 6, 21 + alpha);
            const AddNoiseParams params = {100, 0, monochrome, nullptr};
            auto out = Noisy(source.get(), params, 0x12345);
            EXPECT_EQ(params.sequence, nullptr);
            RandomSequence random{};
            // An amount of 100 percent allows noise from -255 to 255, which is a low bound of -255
            // and a range of 510.
            random.lowBound = -255;
            random.range = 510;
            random.Seed(0x12345);
            const Grid g = ReadGrid(source.get()), o = ReadGrid(out.get());
            const int b = g.bytes;
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const uint8_t* p = g.At(x, y);
                    // Stays zero for a transparent pixel: noise clears its colour and does not
                    // copy it.
                    std::vector<uint8_t> expected(b, 0);
                    if (!alpha || p[3] != 0) {
                        const int red = random.Next();
                        const int green = monochrome ? red : random.Next();
                        const int blue = monochrome ? red : random.Next();
                        expected[2] = uint8_t(std::clamp(p[2] + red, 0, 255));
                        expected[1] = uint8_t(std::clamp(p[1] + green, 0, 255));
                        expected[0] = uint8_t(std::clamp(p[0] + blue, 0, 255));
                        if (alpha)
                            expected[3] = p[3];
                    }
                    ASSERT_EQ(std::vector<uint8_t>(o.At(x, y), o.At(x, y) + b), expected)
                        << x << "," << y << " mono " << monochrome << " alpha " << alpha;
                }
        }
}

// 0x10005 and 0x00005 share their low 15 bits and so give the same noise. 0x8000 has none of those
// bits set and falls back to seed 1.
TEST(AddNoise, SeedsAmountAndMonochrome) {
    auto source = RandomImage(PIXEL_GREY, 0, 20, 9, 4);
    const AddNoiseParams some = {30, 0, 0, nullptr};
    const auto a = optest::RowBytes(Noisy(source.get(), some, 0x10005).get());
    // Only the low 15 bits seed; 0 seeds as 1.
    EXPECT_EQ(a, optest::RowBytes(Noisy(source.get(), some, 0x00005).get()));
    EXPECT_NE(a, optest::RowBytes(Noisy(source.get(), some, 0x00006).get()));
    EXPECT_EQ(optest::RowBytes(Noisy(source.get(), some, 0x8000).get()),
              optest::RowBytes(Noisy(source.get(), some, 1).get()));
    // Every value lies within 255 x 30 / 100 = 76 of the source.
    const auto original = optest::RowBytes(source.get());
    EXPECT_EQ(optest::Compare(a, original, 76).over, 0u);
    EXPECT_NE(a, original);
    const AddNoiseParams none = {0, 0, 0, nullptr};
    EXPECT_EQ(optest::RowBytes(Noisy(source.get(), none, 77).get()), original);

    // Equal channels stay equal under monochrome noise unless one clamps (not here: mid grey).
    auto grey = optest::MakeImage(PIXEL_RGB, 0, 8, 8, std::vector<uint8_t>(192, 128));
    // At 40 percent the noise stays within 102, so level 128 lands between 26 and 230 and no
    // channel clamps.
    const AddNoiseParams mono = {40, 0, 1, nullptr};
    const auto bytes = optest::RowBytes(Noisy(grey.get(), mono, 9).get());
    for (size_t i = 0; i < bytes.size(); i += 3)
        ASSERT_TRUE(bytes[i] == bytes[i + 1] && bytes[i + 1] == bytes[i + 2]) << i;

    // Three-channel formats other than RGB are refused: the sequence order is red, green, blue.
    auto lab = optest::MakeImage(PIXEL_LAB, 0, 2, 2);
    optest::Image out(lab->NewPage(0));
    EXPECT_EQ(AddNoiseSeeded(out.get(), lab.get(), 0, &some, nullptr, 1), int(ERR_UNSUPPORTED));
}

// The output covers just the 8 x 6 selection, so its pixel (x, y) corresponds to source pixel (x +
// 1, y + 2). Seeds 0x8000 apart must give the same picture.
TEST(ApplyRandomEffect, TakesPixelsFromTheNeighbourhoodReproducibly) {
    for (int32_t format : {PIXEL_GREY, PIXEL_RGB, PIXEL_LAB})
        for (int32_t alpha : {0, 1}) {
            auto source = RandomImage(format, alpha, 11, 9, 31);
            source->SetSelection({1, 2, 8, 6});
            auto out = Scattered(source.get(), 1, 555);
            EXPECT_EQ(optest::RowBytes(out.get()),
                      optest::RowBytes(Scattered(source.get(), 1, 555 + 0x8000).get()));
            const Grid g = ReadGrid(source.get()), o = ReadGrid(out.get());
            int moved = 0;
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x) {
                    bool found = false;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            // Neighbours are clamped to the selection, columns 1 to 8 and rows 2
                            // to 7, so a pixel from outside it does not count as found.
                            const uint8_t* p =
                                g.At(std::clamp(x + 1 + dx, 1, 8), std::clamp(y + 2 + dy, 2, 7));
                            found |= std::equal(p, p + g.bytes, o.At(x, y));
                        }
                    ASSERT_TRUE(found) << x << "," << y;
                    moved += !std::equal(o.At(x, y), o.At(x, y) + g.bytes, g.At(x + 1, y + 2));
                }
            // A plain copy of the source would pass the search above, so more than 10 of the 48
            // pixels must differ from their own source pixel.
            EXPECT_GT(moved, 10);
        }
    auto dot = RandomImage(PIXEL_RGB, 0, 5, 5, 2);
    dot->SetSelection({2, 2, 1, 1});
    // In a one-pixel selection any offset up to 9 clamps back to the same pixel.
    auto out = Scattered(dot.get(), 9, 3);
    const Grid g = ReadGrid(dot.get());
    EXPECT_EQ(optest::RowBytes(out.get()), std::vector<uint8_t>(g.At(2, 2), g.At(2, 2) + 3));
}

TEST(ApplyMosaic, CellsAnchoredAtTheSelectionAndCutAtItsEdges) {
    auto source = RandomImage(PIXEL_RGB, 0, 16, 9, 8);
    source->SetSelection({2, 1, 12, 7});
    const Grid g = ReadGrid(source.get());
    for (int32_t size : {5, 0, 1, 2}) {
        // Sizes 0 and 1 act as 2.
        const int e = std::max(2, size);
        int code = 0;
        auto out = RunFilter(ApplyMosaic, source.get(), 0, &size, &code);
        ASSERT_EQ(code, 0);
        const Grid o = ReadGrid(out.get());
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 12; ++x) {
                // Rounds down to the cell's corner, counted from the selection's corner. With size
                // 5 the 12 columns split into 5, 5 and 2, and the 7 rows into 5 and 2.
                const int cx = x / e * e, cy = y / e * e;
                int sums[3] = {}, n = 0;
                for (int yy = cy; yy < std::min(cy + e, 7); ++yy)
                    for (int xx = cx; xx < std::min(cx + e, 12); ++xx, ++n)
                        for (int c = 0; c < 3; ++c)
                            sums[c] += g.At(xx + 2, yy + 1)[c];
                // Adding n / 2 rounds the average to nearest. n is the number of pixels really in
                // the cell, so the cut corner cell at size 5 divides by 4 and not 25.
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(o.At(x, y)[c], (sums[c] + n / 2) / n) << size << " " << x << "," << y;
            }
    }
    // A cell half transparent, half opaque: alpha 128 with the opaque half's colour. A cell whose
    // alpha sum is below its pixel count is all zero.
    auto half = optest::MakeImage(PIXEL_GREY, 1, 4, 2,
                                  {9, 0, 9, 0, 200, 0, 50, 0, 80, 255, 80, 255, 200, 1, 50, 0});
    const int32_t two = 2;
    int code = 0;
    auto out = RunFilter(ApplyMosaic, half.get(), 0, &two, &code);
    // In the left cell alpha is 510 / 4 = 127.5, rounded to 128, and colour is weighted by alpha,
    // so the hidden 9s do not darken the 80. In the right cell the alpha sum is 1 for 4 pixels.
    EXPECT_EQ(optest::RowBytes(out.get()),
              (std::vector<uint8_t>{80, 128, 80, 128, 0, 0, 0, 0, 80, 128, 80, 128, 0, 0, 0, 0}));
}

// The comparison is strict: at threshold 128 level 128 stays and 129 becomes 126. Threshold 255
// therefore changes nothing, and threshold 0 leaves just black as it was.
TEST(Solarize, InvertsAboveTheThreshold) {
    auto grey = optest::MakeImage(PIXEL_GREY, 0, 4, 1, {0, 128, 129, 255});
    struct Case {
        int32_t threshold;
        std::vector<uint8_t> expected;
    } cases[] = {{255, {0, 128, 129, 255}}, {128, {0, 128, 126, 0}}, {0, {0, 127, 126, 0}}};
    for (const Case& c : cases) {
        int code = 0;
        auto out = RunFilter(Solarize, grey.get(), 0, &c.threshold, &code);
        EXPECT_EQ(optest::RowBytes(out.get()), c.expected) << c.threshold;
    }
    // RGB by luminance; a transparent pixel is copied, alpha always kept.
    auto rgba = optest::MakeImage(PIXEL_RGB, 1, 3, 1,
                                  {250, 250, 250, 0, 10, 200, 250, 77, 240, 10, 10, 255});
    const int32_t threshold = 100; // luminances 250, 196, 43
    int code = 0;
    // Bytes lie blue first, so the middle pixel has luminance of about 193, above 100, and all
    // three colours invert: 10, 200, 250 become 245, 55, 5. The last is about 36 and stays,
    // although its blue of 240 is above the threshold.
    auto out = RunFilter(Solarize, rgba.get(), 0, &threshold, &code);
    EXPECT_EQ(optest::RowBytes(out.get()),
              (std::vector<uint8_t>{250, 250, 250, 0, 245, 55, 5, 77, 240, 10, 10, 255}));
}

} // namespace pixel_effects_test
} // namespace
