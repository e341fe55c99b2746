// The reduced decode's fold in every layout it reads: rows handed in through the window and in
// pieces, against the exact area average of the picture, source pixels split between two target
// pixels on both axes.
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/ReducedDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
namespace reduced_fold_test {

// 371 x 233 into a box of 10: 10 x 6 target pixels of 37.1 x 38.83 source pixels.
constexpr int32_t kWidth = 371, kHeight = 233;
constexpr SIZE kBox = {10, 10};

uint32_t Hash(uint32_t x, uint32_t y, uint32_t c) {
    uint32_t h = x * 73856093u ^ y * 19349663u ^ c * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

struct Layout {
    const char* name;
    int32_t pixelFormat;
    int32_t bits;
    int32_t alpha;
};

// The samples of source pixel (x, y) as the picture averages them: colours (blue, green, red for
// palettes), then alpha.
std::vector<double> PictureSamples(const Layout& layout, const std::vector<RGBQUAD>& palette,
                                   int32_t channels, int32_t x, int32_t y) {
    const uint32_t top = layout.bits == 16 ? 0xFFFF : 0xFF;
    if (layout.pixelFormat == PIXEL_BILEVEL)
        return {(Hash(x, y, 0) & 1) != 0 ? 255.0 : 0.0};
    if (layout.pixelFormat == PIXEL_PALETTE) {
        const RGBQUAD entry = palette[Hash(x, y, 0) % palette.size()];
        return {double(entry.rgbBlue), double(entry.rgbGreen), double(entry.rgbRed)};
    }
    std::vector<double> samples;
    for (int32_t c = 0; c < channels + layout.alpha; ++c)
        samples.push_back(Hash(x, y, c) % (top + 1));
    return samples;
}

// Writes pixel (x, y) into a row of the image's layout.
void StorePixel(const Layout& layout, const std::vector<RGBQUAD>& palette, int32_t channels,
                int32_t x, int32_t y, uint8_t* row) {
    if (layout.pixelFormat == PIXEL_BILEVEL) {
        if ((Hash(x, y, 0) & 1) != 0)
            row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        return;
    }
    if (layout.pixelFormat == PIXEL_PALETTE) {
        row[x] = static_cast<uint8_t>(Hash(x, y, 0) % palette.size());
        return;
    }
    const std::vector<double> samples = PictureSamples(layout, palette, channels, x, y);
    const int32_t count = static_cast<int32_t>(samples.size());
    for (int32_t c = 0; c < count; ++c) {
        const auto value = static_cast<uint32_t>(samples[static_cast<size_t>(c)]);
        if (layout.bits == 16) {
            row[(x * count + c) * 2] = static_cast<uint8_t>(value);
            row[(x * count + c) * 2 + 1] = static_cast<uint8_t>(value >> 8);
        } else {
            row[x * count + c] = static_cast<uint8_t>(value);
        }
    }
}

// How much of source pixel i falls into target pixel k of an axis of ratio r.
double Overlap(int32_t i, int32_t k, double r) {
    return std::max(0.0, std::min<double>(i + 1, (k + 1) * r) - std::max<double>(i, k * r));
}

TEST(ReducedFold, EveryLayoutFoldsToTheAreaAverage) {
    const Layout kLayouts[] = {
        {"grey", PIXEL_GREY, 8, 0},
        {"grey with alpha", PIXEL_GREY, 8, 1},
        {"RGB", PIXEL_RGB, 8, 0},
        {"RGB with alpha", PIXEL_RGB, 8, 1},
        {"CMYK", PIXEL_CMYK, 8, 0},
        {"CMYK with alpha", PIXEL_CMYK, 8, 1},
        {"RGB of 16 bits", PIXEL_RGB, 16, 0},
        {"RGB of 16 bits with alpha", PIXEL_RGB, 16, 1},
        {"palette", PIXEL_PALETTE, 8, 0},
        {"two levels", PIXEL_BILEVEL, 1, 0},
    };
    std::vector<RGBQUAD> palette;
    for (uint32_t i = 0; i < 200; ++i)
        palette.push_back({static_cast<uint8_t>(Hash(i, 1, 1)), static_cast<uint8_t>(Hash(i, 2, 2)),
                           static_cast<uint8_t>(Hash(i, 3, 3)), 0});
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        CReducingImage reducing(kBox, false, 0);
        reducing.pixelFormat = layout.pixelFormat;
        reducing.bitsPerChannel = layout.bits;
        reducing.hasAlpha = layout.alpha;
        if (layout.pixelFormat == PIXEL_PALETTE) {
            ASSERT_TRUE(reducing.SetPalette(palette.data(), static_cast<int32_t>(palette.size())));
        }
        ASSERT_TRUE(reducing.Create(kWidth, kHeight));
        const int32_t channels = reducing.GetChannelCount();
        std::vector<uint8_t> piece(static_cast<size_t>(reducing.rowBytes));
        for (int32_t y = 0; y < kHeight; ++y) {
            // Even rows through the window, odd ones in three pieces: one ends on a source pixel
            // split between two target pixels, one inside a target pixel.
            uint8_t* row = piece.data();
            if (y % 2 == 0) {
                int32_t count = 1;
                uint8_t** rows = reducing.LockRows(y, &count, ROWLOCK_WRITE);
                ASSERT_NE(nullptr, rows);
                row = rows[0];
            }
            std::memset(row, 0, piece.size());
            for (int32_t x = 0; x < kWidth; ++x)
                StorePixel(layout, palette, channels, x, y, row);
            if (y % 2 != 0) {
                // Source pixel 37 is split between target pixels 0 and 1; 200 lies inside 5.
                reducing.FoldColumns(y, row, 0, 38);
                reducing.FoldColumns(y, row, 38, 200 - 38);
                reducing.FoldColumns(y, row, 200, kWidth - 200);
            }
        }
        ImagePtr out;
        ASSERT_EQ(0u, reducing.Finish(&out));
        EXPECT_EQ(int64_t{kWidth} * kHeight, reducing.FoldedPixels());
        ASSERT_EQ(10, out->width);
        ASSERT_EQ(6, out->rowCount);
        const double rx = double(kWidth) / out->width, ry = double(kHeight) / out->rowCount;
        const int32_t samples = out->GetChannelCount() + out->hasAlpha;
        int worst = 0;
        for (int32_t ty = 0; ty < out->rowCount; ++ty) {
            int32_t count = 1;
            const uint8_t* got = *out->LockRows(ty, &count, ROWLOCK_LOAD);
            for (int32_t tx = 0; tx < out->width; ++tx) {
                std::vector<double> sums(static_cast<size_t>(samples), 0.0);
                double weights = 0;
                for (int32_t y = static_cast<int32_t>(ty * ry);
                     y < std::min(kHeight, int32_t((ty + 1) * ry) + 1); ++y)
                    for (int32_t x = static_cast<int32_t>(tx * rx);
                         x < std::min(kWidth, int32_t((tx + 1) * rx) + 1); ++x) {
                        const double w = Overlap(x, tx, rx) * Overlap(y, ty, ry);
                        const std::vector<double> v =
                            PictureSamples(layout, palette, channels, x, y);
                        const double a = layout.alpha ? v.back() : 1.0;
                        for (int32_t c = 0; c < samples; ++c)
                            sums[c] += w * v[c] * (c < samples - layout.alpha ? a : 1.0);
                        weights += w;
                    }
                for (int32_t c = 0; c < samples; ++c) {
                    double expected = sums[c] / weights;
                    if (layout.alpha && c < samples - 1)
                        expected = sums.back() == 0 ? 0 : sums[c] / sums.back();
                    const size_t at = static_cast<size_t>(tx * samples + c);
                    const int value =
                        out->bitsPerChannel == 16 ? got[at * 2] | got[at * 2 + 1] << 8 : got[at];
                    worst = std::max(worst, std::abs(value - int(std::lround(expected))));
                }
            }
        }
        EXPECT_LE(worst, 1);
    }
}

} // namespace reduced_fold_test
} // namespace
