#include "processing/Resample.h"

#include "ProcessingTestSupport.h"
#include "core/ErrorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {
namespace resample_test {

using namespace optest;

Image Resized(const CRasterImage* source, int32_t width, int32_t height, int32_t filter,
              int* code = nullptr) {
    Image target = MakeLike(source, width, height, 0);
    int result = ResizeImage(target.get(), source, filter, nullptr);
    if (code != nullptr)
        *code = result;
    else
        EXPECT_EQ(result, 0);
    return target;
}

TEST(ResizeImage, WeightTablesFollowTheKernel) {
    InitCubicTables(-0.75f);
    EXPECT_EQ(LinearWeights[16], 32768);
    EXPECT_EQ(CubicWeightsPrev[0], 0);
    EXPECT_EQ(CubicWeightsCur[0], 65536);
    EXPECT_EQ(CubicWeightsNext[0], 0);
    EXPECT_EQ(CubicWeightsNext2[0], 0);
    // At half a pixel: -0.09375, 0.59375, 0.59375, -0.09375 of 65536.
    EXPECT_EQ(CubicWeightsPrev[16], -6144);
    EXPECT_EQ(CubicWeightsCur[16], 38912);
    EXPECT_EQ(CubicWeightsNext[16], 38912);
    EXPECT_EQ(CubicWeightsNext2[16], -6144);
}

TEST(ResizeImage, EqualSizesReproduceEveryLayout) {
    struct Layout {
        int32_t format, alpha;
    } layouts[] = {{PIXEL_BILEVEL, 0}, {PIXEL_PALETTE, 0}, {PIXEL_GREY, 0},
                   {PIXEL_GREY, 1},    {PIXEL_RGB, 0},     {PIXEL_RGB, 1}};
    for (const Layout& l : layouts) {
        Image probe = MakeImage(l.format, l.alpha, 11, 7);
        std::vector<uint8_t> bytes = Noise(PixelRowBytes(probe.get()) * 7, 3);
        if (l.alpha) // fully transparent pixels come out as zero bytes
            for (size_t i = l.format == PIXEL_RGB ? 3 : 1; i < bytes.size();
                 i += l.format == PIXEL_RGB ? 4 : 2)
                bytes[i] = std::max<uint8_t>(bytes[i], 1);
        if (l.format == PIXEL_BILEVEL) // the row padding is no pixel
            for (size_t i = 1; i < bytes.size(); i += 2)
                bytes[i] &= 0xE0;
        Image source = MakeImage(l.format, l.alpha, 11, 7, bytes);
        for (int32_t filter : {RESAMPLE_NEAREST, RESAMPLE_LINEAR, RESAMPLE_CUBIC})
            EXPECT_EQ(RowBytes(Resized(source.get(), 11, 7, filter).get()), bytes)
                << l.format << "/" << l.alpha << " filter " << filter;
    }
}

TEST(ResizeImage, NearestAndLinearEdges) {
    Image pair = MakeImage(PIXEL_GREY, 0, 2, 1, {10, 200});
    EXPECT_EQ(RowBytes(Resized(pair.get(), 4, 1, RESAMPLE_NEAREST).get()),
              (std::vector<uint8_t>{10, 10, 200, 200}));
    std::vector<uint8_t> linear = RowBytes(Resized(pair.get(), 4, 1, RESAMPLE_LINEAR).get());
    EXPECT_EQ(linear.front(), 10);
    EXPECT_EQ(linear.back(), 200);
    EXPECT_EQ(linear[1], 58); // a quarter of the way: 10 + 190 x 0.25 = 57.5, phase 8 of 32
    Image five = MakeImage(PIXEL_GREY, 0, 5, 1, {1, 2, 3, 4, 5});
    EXPECT_EQ(RowBytes(Resized(five.get(), 1, 1, RESAMPLE_NEAREST).get()), std::vector<uint8_t>{3});
    Image four = MakeImage(PIXEL_GREY, 0, 4, 1, {1, 2, 3, 4});
    EXPECT_EQ(RowBytes(Resized(four.get(), 1, 1, RESAMPLE_NEAREST).get()), std::vector<uint8_t>{2});

    // The cubic overshoot at a hard edge is clamped, not wrapped: the step stays monotonic.
    Image edge = MakeImage(PIXEL_GREY, 0, 4, 1, {0, 0, 255, 255});
    std::vector<uint8_t> cubic = RowBytes(Resized(edge.get(), 16, 1, RESAMPLE_CUBIC).get());
    EXPECT_TRUE(std::is_sorted(cubic.begin(), cubic.end()));
    EXPECT_EQ(cubic.front(), 0);
    EXPECT_EQ(cubic.back(), 255);

    // A palette image is sampled, never interpolated.
    Image indexed = MakeImage(PIXEL_PALETTE, 0, 2, 1, {3, 250});
    EXPECT_EQ(RowBytes(Resized(indexed.get(), 4, 1, RESAMPLE_CUBIC).get()),
              (std::vector<uint8_t>{3, 3, 250, 250}));
}

TEST(ResizeImage, AlphaDoesNotDarkenColours) {
    // Opaque red beside a transparent black pixel: the colour stays red while alpha falls.
    Image source = MakeImage(PIXEL_RGB, 1, 2, 1, {0, 0, 255, 255, 0, 0, 0, 0});
    for (int32_t filter : {RESAMPLE_LINEAR, RESAMPLE_CUBIC}) {
        std::vector<uint8_t> out = RowBytes(Resized(source.get(), 8, 1, filter).get());
        for (size_t p = 0; p < out.size(); p += 4) {
            if (out[p + 3] == 0) {
                EXPECT_EQ(out[p] + out[p + 1] + out[p + 2], 0) << filter;
                continue;
            }
            EXPECT_EQ(out[p + 2], 255) << "filter " << filter << " pixel " << p / 4;
            EXPECT_EQ(out[p] + out[p + 1], 0);
        }
        EXPECT_EQ(out[3], 255);
        EXPECT_EQ(out[31], 0);
    }
}

TEST(ResizeImage, RefusalsSelectionsAndCancel) {
    Image wide = MakeImage(PIXEL_GREY, 0, 4, 4, {}, 16);
    Image target = MakeLike(wide.get(), 2, 2);
    EXPECT_EQ(ResizeImage(target.get(), wide.get(), RESAMPLE_LINEAR, nullptr),
              int(ERR_UNSUPPORTED));
    EXPECT_EQ(RowBytes(target.get()), std::vector<uint8_t>(8, 0xEE));
    Image grey = MakeImage(PIXEL_GREY, 0, 4, 4, Noise(16, 1));
    Image rgb = MakeImage(PIXEL_RGB, 0, 2, 2);
    EXPECT_EQ(ResizeImage(rgb.get(), grey.get(), RESAMPLE_LINEAR, nullptr), int(ERR_UNSUPPORTED));
    EXPECT_EQ(ResizeImage(rgb.get(), grey.get(), 3, nullptr), 87);
    EXPECT_EQ(ResizeImage(nullptr, grey.get(), 0, nullptr), 87);

    // Only the destination's selection is written.
    Image framed = MakeLike(grey.get(), 6, 6);
    framed->SetSelection({1, 2, 3, 3});
    ASSERT_EQ(ResizeImage(framed.get(), grey.get(), RESAMPLE_CUBIC, nullptr), 0);
    std::vector<uint8_t> bytes = RowBytes(framed.get());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            if (!(x >= 1 && x < 4 && y >= 2 && y < 5)) {
                ASSERT_EQ(bytes[y * 6 + x], 0xEE) << x << "," << y;
            }

    // Both passes step with 0 after each row; a cancel in the first pass leaves the
    // destination unused.
    RecordingSink counting;
    Image out = MakeLike(grey.get(), 3, 5);
    ASSERT_EQ(ResizeImage(out.get(), grey.get(), RESAMPLE_LINEAR, &counting), 0);
    EXPECT_EQ(counting.begins, std::vector<int32_t>{4 + 5});
    EXPECT_EQ(counting.steps, std::vector<int32_t>(9, 0));
    RecordingSink cancel(0, 3);
    Image unused = MakeLike(grey.get(), 3, 5);
    EXPECT_EQ(ResizeImage(unused.get(), grey.get(), RESAMPLE_LINEAR, &cancel), int(ERR_CANCELLED));
    EXPECT_EQ(RowBytes(unused.get()), std::vector<uint8_t>(15, 0xEE));
}

// Enlarging against ImageMagick with the same kernels: at 200 % the sub-pixel phases fall on
// exact 32nds, so only rounding differs; at other factors the 1/32-pixel phase steps add a
// little more on a smooth picture. The first column and row are left out: there our positions
// before the first pixel centre are raised to it, where ImageMagick's cubic still weighs the
// pixels beyond.
TEST(ResizeImage, EnlargingMatchesImageMagick) {
    struct Case {
        int32_t filter;
        const char* options;
        int32_t width, height;
        int32_t tolerance;
    } cases[] = {
        {RESAMPLE_LINEAR, "-filter Triangle", 80, 60, 1},
        // Our passes meet in 8-bit samples, ImageMagick's in 16-bit ones; the cubic weights
        // (their magnitudes sum to 1.2) carry that rounding into the second pass.
        {RESAMPLE_CUBIC, "-filter Cubic -define filter:b=0 -define filter:c=0.75", 80, 60, 2},
        {RESAMPLE_LINEAR, "-filter Triangle", 67, 53, 3},
        {RESAMPLE_CUBIC, "-filter Cubic -define filter:b=0 -define filter:c=0.75", 67, 53, 3},
    };
    const int32_t formats[] = {PIXEL_GREY, PIXEL_RGB};
    // ImageMagick enlarges both pictures by every case in one start, each into a file of its own.
    std::vector<Image> sources;
    std::vector<std::string> references;
    std::vector<MagickJob> jobs;
    for (int32_t format : formats) {
        const int channels = format == PIXEL_RGB ? 3 : 1;
        sources.push_back(MakeImage(format, 0, 40, 30, Smooth(40, 30, channels, 0.21, 0.17)));
        std::string in = UniqueTestPath(".pam");
        WritePam(sources.back().get(), in);
        for (const Case& c : cases) {
            references.push_back(UniqueTestPath(".pam"));
            jobs.push_back({ImageMagickJob().Add(in).Options(c.options).Add("-resize").Add(
                                std::to_string(c.width) + "x" + std::to_string(c.height) + "!"),
                            "PAM:" + references.back()});
        }
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    auto reference = references.begin();
    for (size_t f = 0; f < std::size(formats); ++f) {
        const int32_t format = formats[f];
        const int channels = format == PIXEL_RGB ? 3 : 1;
        const Image& source = sources[f];
        for (const Case& c : cases) {
            Image theirs = ReadPam(*reference++, format, 0);
            Image ours = Resized(source.get(), c.width, c.height, c.filter);
            auto inner = [&](const CRasterImage* image) {
                std::vector<uint8_t> all = RowBytes(image), kept;
                for (int y = 1; y < c.height; ++y)
                    kept.insert(kept.end(), all.begin() + (y * c.width + 1) * channels,
                                all.begin() + (y + 1) * c.width * channels);
                return kept;
            };
            Difference d = Compare(inner(ours.get()), inner(theirs.get()), c.tolerance);
            EXPECT_EQ(d.over, 0u) << c.options << " " << c.width << " format " << format
                                  << ": largest difference " << d.largest;
        }
    }
}

} // namespace resample_test
} // namespace
