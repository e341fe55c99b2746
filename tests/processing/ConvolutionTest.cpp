/*
 * Checks the 3x3, 5x5 and soften filters against a slow reference that sums each neighbourhood
 * directly. A random image gets a selection, FilterArea resolves it to a rectangle, the filter
 * writes that rectangle into a new page, and DirectConvolution works out the same bytes from the
 * source grid, so both byte vectors must match exactly. The second test pins hand-computed
 * rounding, an identity kernel and the refusal of a zero divisor. The code is asserted before
 * result bytes are read, because RunFilter returns null on failure.
 */
#include "processing/Convolution.h"
#include "FilterTestSupport.h"
#include "core/ErrorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {
namespace convolution_test {

using namespace filtertest;

// The convolution as the sums over the clamped neighbourhood, straight from the rule.
std::vector<uint8_t> DirectConvolution(const Grid& g, ImageSelection r, int k,
                                       const int32_t* weights, int32_t divisor, int32_t offset,
                                       bool soften) {
    const int n = 2 * k + 1;
    // The layouts have 1 or 3 colour channels, so an even byte count means that the last byte is
    // alpha.
    const int colours = g.bytes % 2 == 0 ? g.bytes - 1 : g.bytes; // grey+a 2, rgba 4
    const bool alpha = colours != g.bytes;
    std::vector<uint8_t> out;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            int64_t sums[4] = {}, weighted[4] = {}, alphaSum = 0;
            for (int dy = -k; dy <= k; ++dy)
                for (int dx = -k; dx <= k; ++dx) {
                    // Neighbours clamp to the selection, not to the image: when it starts at x =
                    // 3, the left neighbour of column 3 is column 3 again, although column 2
                    // exists.
                    const uint8_t* p = g.At(std::clamp(x + dx, r.x, r.x + r.width - 1),
                                            std::clamp(y + dy, r.y, r.y + r.height - 1));
                    const int64_t w = weights[(dy + k) * n + dx + k];
                    for (int c = 0; c < colours; ++c) {
                        sums[c] += w * p[c];
                        // Colours are weighted by their own pixel's alpha, so a fully transparent
                        // neighbour adds nothing to them.
                        if (alpha)
                            weighted[c] += w * p[colours] * p[c];
                    }
                    if (alpha)
                        alphaSum += w * p[colours];
                }
            auto clamp = [](int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); };
            if (!alpha) {
                // The soften weights add up to 16, so a sum is at most 16 x 255 and the shift by 4
                // stays within 255; other kernels need the clamp.
                for (int c = 0; c < colours; ++c)
                    out.push_back(soften ? uint8_t(sums[c] >> 4)
                                         : clamp(sums[c] / divisor + offset));
                continue;
            }
            const int64_t a =
                soften ? (alphaSum < 16 ? 0 : alphaSum >> 4) : clamp(alphaSum / divisor + offset);
            for (int c = 0; c < colours; ++c) {
                // This is (weighted / divisor + offset) / (alphaSum / divisor + offset) with both
                // parts multiplied by divisor, which leaves one division. An identity kernel with
                // divisor 1, offset 10, alpha 100 and colour 50 gives 5010 / 110 = 45. Testing a
                // == 0 first also keeps the denominator from being 0.
                const int64_t bias = int64_t(offset) * divisor;
                out.push_back(a == 0   ? 0
                              : soften ? clamp(weighted[c] / alphaSum)
                                       : clamp((bias + weighted[c]) / (alphaSum + bias)));
            }
            out.push_back(uint8_t(a));
        }
    return out;
}

struct Layout {
    int32_t format;
    int32_t alpha;
};
constexpr Layout kLayouts[] = {
    {PIXEL_GREY, 0}, {PIXEL_GREY, 1}, {PIXEL_RGB, 0}, {PIXEL_RGB, 1}, {PIXEL_LAB, 0}};

TEST(Convolution, MatchesDirectSumsInEveryLayoutAndSelection) {
    const ConvolutionParams kernels[] = {
        {{1, -2, 3, 0, 8, -1, 2, 5, -4}, 3, 7},  // 3x3, offset
        {{0, -1, 0, -1, 8, -1, 0, -1, 0}, 4, 0}, // sharpen
        {{1, 2, 3, 2, 1, 0, -5, 7, -5, 0, 4, 9, 30, 9, 4, 0, -5, 7, -5, 0, 1, 2, 3, 2, 1},
         -9,
         -20},                                         // 5x5, negative
        {{300, -2, 3, 0, 8, -1, 2, 5, -40}, 8, -5},    // sums beyond 16 bits, divided by a shift
        {{-1, -1, -1, -1, 8, -1, -1, -1, -1}, 2, 100}, // a shift, clamped on both sides
        {{0, -1, 0, -1, 8, -1, 0, -1, 0},
         65536,
         3}, // a shift wider than the sums: every quotient 0
    };
    // On the 17 x 11 image these leave an inner block, a single row, the last column and a strip
    // of two columns, where a 5x5 window has to clamp at every pixel.
    const ImageSelection selections[] = {
        {-1, -1, -1, -1}, {3, 2, 9, 6}, {0, 4, 17, 1}, {16, 0, 1, 11}, {7, 1, 2, 9}};
    uint32_t seed = 1;
    for (const Layout& layout : kLayouts)
        for (const ImageSelection& selection : selections)
            for (int i = 0; i < int(std::size(kernels)); ++i) {
                // Only entry 2 fills all 25 weights, so this index must follow if kernels are
                // inserted before it.
                const bool five = i == 2;
                auto source = RandomImage(layout.format, layout.alpha, 17, 11, seed++);
                source->SetSelection(selection);
                const ImageSelection r = FilterArea(source.get());
                int code = 0;
                auto out = RunFilter(five ? ApplyConvolution5x5 : ApplyConvolution3x3, source.get(),
                                     0, &kernels[i], &code);
                ASSERT_EQ(code, 0);
                EXPECT_EQ(optest::RowBytes(out.get()),
                          DirectConvolution(ReadGrid(source.get()), r, five ? 2 : 1,
                                            kernels[i].weights, kernels[i].divisor,
                                            kernels[i].offset, false))
                    << "layout " << layout.format << "/" << layout.alpha << " kernel " << i
                    << " selection " << selection.x;
                auto soft = RunFilter(SoftenImage, source.get(), 0, nullptr, &code);
                ASSERT_EQ(code, 0);
                const int32_t softenWeights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
                EXPECT_EQ(
                    optest::RowBytes(soft.get()),
                    DirectConvolution(ReadGrid(source.get()), r, 1, softenWeights, 16, 0, true));
            }
}

TEST(Convolution, TruncatesTowardZeroBeforeTheOffsetAndKeepsIdentity) {
    // One-pixel selection: every neighbour is the pixel, so the sum is 7 x (-1) = -7; -7 / 2
    // truncates to -3, + 10 gives 7 (rounding down would give 6).
    auto source = optest::MakeImage(PIXEL_GREY, 0, 3, 1, {50, 7, 90});
    source->SetSelection({1, 0, 1, 1});
    ConvolutionParams params = {{0, 0, 0, 0, -1, 0, 0, 0, 0}, 2, 10};
    int code = 0;
    auto out = RunFilter(ApplyConvolution3x3, source.get(), 0, &params, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(optest::RowBytes(out.get()), std::vector<uint8_t>{7});

    auto rgba = RandomImage(PIXEL_RGB, 1, 9, 7, 77);
    ConvolutionParams identity = {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 0};
    auto same = RunFilter(ApplyConvolution3x3, rgba.get(), 0, &identity, &code);
    ASSERT_EQ(code, 0);
    std::vector<uint8_t> expected = optest::RowBytes(rgba.get());
    // Where alpha is 0 the filter writes four zero bytes, so the hidden colour is cleared here
    // too. Other pixels divide back exactly, as in 128 x 200 / 128 = 200.
    for (size_t i = 0; i < expected.size(); i += 4)
        if (expected[i + 3] == 0)
            std::fill(&expected[i], &expected[i] + 4, uint8_t(0));
    EXPECT_EQ(optest::RowBytes(same.get()), expected);

    // A divisor of 0 is refused rather than divided by.
    ConvolutionParams zero = {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 0};
    EXPECT_EQ(RunFilter(ApplyConvolution3x3, rgba.get(), 0, &zero, &code), nullptr);
    EXPECT_EQ(code, 87);
}

} // namespace convolution_test
} // namespace
