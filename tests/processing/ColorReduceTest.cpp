#include "processing/ColorMapper.h"
#include "processing/MedianCut.h"
#include "processing/PixelFormatConvert.h"

#include "ProcessingTestSupport.h"
#include "core/ErrorCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

namespace {
namespace color_reduce_test {

using namespace optest;

// A mapper over a palette, prepared for rows of width pixels.
struct Mapper {
    ColorMapper m{};
    std::vector<RGBQUAD> palette;
    Mapper(const std::vector<RGBQUAD>& entries, int width, bool dither) : palette(entries) {
        int d = dither ? 1 : 0;
        EXPECT_EQ(InitColorMapper(&m, &d), 0);
        m.palette = palette.data();
        m.count = static_cast<int32_t>(palette.size());
        EXPECT_EQ(PrepareColorMapper(&m, width, &d), 0);
        EXPECT_EQ(d, dither ? 1 : 0);
    }
    ~Mapper() { FreeColorMapper(&m); }
    // Maps rows of blue, green, red bytes.
    std::vector<uint8_t> Map(const std::vector<uint8_t>& pixels, int rows) {
        const size_t width = pixels.size() / 3 / rows;
        std::vector<uint8_t> out(width * rows);
        for (int y = 0; y < rows; ++y) {
            uint8_t* d = out.data() + y * width;
            const uint8_t* s = pixels.data() + y * width * 3;
            EXPECT_EQ(MapColorRows(&m, &d, &s, 1), 0);
        }
        return out;
    }
};

std::vector<uint8_t> Grey(std::initializer_list<int> levels) {
    std::vector<uint8_t> pixels;
    for (int v : levels)
        pixels.insert(pixels.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
    return pixels;
}

const std::vector<RGBQUAD> kBlackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};

TEST(ColorMapper, NearestColourRulesAndCache) {
    // One entry: everything maps to it.
    Mapper one({{7, 8, 9, 0}}, 3, false);
    EXPECT_EQ(one.Map(Grey({0, 128, 255}), 1), (std::vector<uint8_t>{0, 0, 0}));
    // Equal entries: the highest index wins.
    Mapper twins({{0, 0, 0, 0}, {50, 50, 50, 0}, {50, 50, 50, 0}}, 2, false);
    EXPECT_EQ(twins.Map(Grey({50, 60}), 1), (std::vector<uint8_t>{2, 2}));
    // An odd channel is searched with its lowest bit cleared: red 1 finds the entry of red 0.
    Mapper odd({{0, 0, 1, 0}, {0, 0, 0, 0}}, 1, false);
    EXPECT_EQ(odd.Map({0, 0, 1}, 1), (std::vector<uint8_t>{1}));
    // Without dithering a ramp splits into two flat areas at mid grey.
    Mapper plain(kBlackWhite, 4, false);
    EXPECT_EQ(plain.Map(Grey({0, 127, 128, 255}), 1), (std::vector<uint8_t>{0, 0, 1, 1}));

    // A new palette without clearing the cache keeps the old answers; clearing forgets them.
    Mapper swapped(kBlackWhite, 1, false);
    EXPECT_EQ(swapped.Map(Grey({200}), 1), std::vector<uint8_t>{1});
    const std::vector<RGBQUAD> reversed = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    swapped.m.palette = reversed.data();
    ResetColorMapper(&swapped.m, 0);
    EXPECT_EQ(MapColorRows(&swapped.m, nullptr, nullptr, 1), 21); // unprepared
    int d = 0;
    ASSERT_EQ(PrepareColorMapper(&swapped.m, 1, &d), 0);
    EXPECT_EQ(swapped.Map(Grey({200}), 1), std::vector<uint8_t>{1});
    ResetColorMapper(&swapped.m, 1);
    ASSERT_EQ(PrepareColorMapper(&swapped.m, 1, &d), 0);
    EXPECT_EQ(swapped.Map(Grey({200}), 1), std::vector<uint8_t>{0});
}

TEST(ColorMapper, ErrorDiffusionFollowsTheLevelAndAlternatesDirection) {
    // A ramp dithered to black and white: the density of white follows the level.
    constexpr int W = 256, H = 64;
    std::vector<uint8_t> ramp;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ramp.insert(ramp.end(), {uint8_t(x), uint8_t(x), uint8_t(x)});
    Mapper dithered(kBlackWhite, W, true);
    std::vector<uint8_t> out = dithered.Map(ramp, H);
    // The error limit holds a pixel's correction within 32 levels, so only the levels within
    // 32 of mid grey can reach the other colour; across them the density of white rises with the
    // level, and outside them the areas are flat.
    double previous = -1;
    for (int band = 0; band < W; band += 16) {
        int white = 0;
        for (int y = 0; y < H; ++y)
            for (int x = band; x < band + 16; ++x)
                white += out[y * W + x];
        const double density = white / double(16 * H);
        if (band + 16 <= 96)
            EXPECT_EQ(density, 0.0) << band;
        else if (band >= 160)
            EXPECT_EQ(density, 1.0) << band;
        else
            EXPECT_GE(density, previous) << band;
        if (band == 96) {
            EXPECT_GT(density, 0.2);
        }
        if (band == 144) {
            EXPECT_LT(density, 0.8);
        }
        previous = density;
    }
    EXPECT_GT(previous, 0.99);
    int changes = 0;
    for (int x = 100; x < 160; ++x)
        changes += out[x] != out[x + 1];
    EXPECT_GT(changes, 10); // a pattern, not two flat areas

    // Even rows run left to right, odd rows right to left; a second image continues the order.
    const std::vector<uint8_t> row = Grey({100, 100, 100, 100, 100});
    Mapper serpentine(kBlackWhite, 5, true);
    std::vector<uint8_t> first = serpentine.Map(row, 1);
    std::vector<uint8_t> second = serpentine.Map(row, 1);
    EXPECT_EQ(first, (std::vector<uint8_t>{0, 1, 0, 0, 1}));
    Mapper fresh(kBlackWhite, 5, true);
    fresh.m.row = 1;
    std::vector<uint8_t> backwards = fresh.Map(row, 1);
    EXPECT_EQ(backwards, std::vector<uint8_t>(first.rbegin(), first.rend()));
}

TEST(ColorMapper, RefusesWhatItCannotMap) {
    ColorMapper m{};
    EXPECT_EQ(InitColorMapper(nullptr, nullptr), 87);
    ASSERT_EQ(InitColorMapper(&m, nullptr), 0);
    EXPECT_EQ(PrepareColorMapper(&m, 4, nullptr), 87); // no palette
    m.palette = kBlackWhite.data();
    m.count = 0;
    EXPECT_EQ(PrepareColorMapper(&m, 4, nullptr), 87);
    m.count = 2;
    int dither = 1; // asked, but the tables were not made
    EXPECT_EQ(PrepareColorMapper(&m, 4, &dither), 0);
    EXPECT_EQ(dither, 0);
    Image alpha = MakeImage(PIXEL_RGB, 1, 2, 2);
    Image grey = MakeImage(PIXEL_GREY, 0, 2, 2);
    EXPECT_EQ(uint32_t(BeginColorMapping(&m, alpha.get(), nullptr)), ERR_UNSUPPORTED);
    EXPECT_EQ(uint32_t(BeginColorMapping(&m, grey.get(), nullptr)), ERR_UNSUPPORTED);
    FreeColorMapper(&m);
    EXPECT_EQ(PrepareColorMapper(&m, 4, nullptr), 21); // cache released
    FreeColorMapper(nullptr);
    ResetColorMapper(nullptr, 1);
}

TEST(BuildMedianCutPalette, BoxesFollowTheCells) {
    struct Case {
        const char* name;
        std::vector<uint8_t> pixels; // blue, green, red
        int wanted;
        std::vector<RGBQUAD> expected;
    } cases[] = {
        {"one colour", {9, 9, 9, 9, 9, 9}, 256, {{10, 10, 10, 0}}},
        {"black and white",
         {0, 0, 0, 255, 255, 255, 3, 1, 2},
         2,
         {{2, 2, 2, 0}, {254, 254, 254, 0}}},
        // Cells (R, G, B) = (0, 0, 0) twice and (63, 0, 0) once: the mean of the centres.
        {"mean of all", {0, 0, 0, 0, 0, 0, 0, 0, 255}, 1, {{2, 2, 86, 0}}},
        // Three cells asked for four colours: the three cell centres, in split order.
        {"three cells",
         {0, 0, 0, 0, 0, 255, 0, 255, 0},
         4,
         {{2, 2, 2, 0}, {2, 254, 2, 0}, {2, 2, 254, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = MakeImage(PIXEL_RGB, 0, int32_t(c.pixels.size() / 3), 1, c.pixels);
        std::vector<RGBQUAD> palette(c.wanted, RGBQUAD{1, 1, 1, 1});
        int count = c.wanted;
        ASSERT_EQ(BuildMedianCutPalette(palette.data(), &count, image.get(), nullptr), 0);
        ASSERT_EQ(count, int(c.expected.size()));
        for (int i = 0; i < c.wanted; ++i) {
            const RGBQUAD e = i < count ? c.expected[i] : RGBQUAD{0, 0, 0, 0};
            EXPECT_EQ(std::vector<int>({palette[i].rgbBlue, palette[i].rgbGreen, palette[i].rgbRed,
                                        palette[i].rgbReserved}),
                      std::vector<int>({e.rgbBlue, e.rgbGreen, e.rgbRed, e.rgbReserved}))
                << i;
        }
    }
    // Layouts other than opaque 8-bit RGB are refused and the count reads 0.
    for (const Image& bad :
         {MakeImage(PIXEL_RGB, 1, 2, 2), MakeImage(PIXEL_RGB, 0, 2, 2, {}, 16)}) {
        RGBQUAD palette[4];
        int count = 4;
        EXPECT_EQ(uint32_t(BuildMedianCutPalette(palette, &count, bad.get(), nullptr)),
                  ERR_UNSUPPORTED);
        EXPECT_EQ(count, 0);
    }
    int count = 3;
    EXPECT_EQ(BuildMedianCutPalette(nullptr, &count, nullptr, nullptr), 87);
    EXPECT_EQ(count, 3);
}

// A photograph reduced to 256, 16 and 2 colours by median cut and error diffusion, measured by
// the mean absolute error per channel against the source, next to ImageMagick's -colors N.
TEST(ColorReduction, MeanErrorIsCloseToImageMagicks) {
    const std::string folder = testing::TempDir();
    const std::string photo = folder + "/reduce-photo.ppm";
    const int reductions[] = {256, 16, 2};
    auto reduced = [&](int colours) {
        return folder + "/reduce-" + std::to_string(colours) + ".ppm";
    };
    // One start of ImageMagick makes the photograph and then reduces it to each count.
    std::vector<MagickJob> jobs = {
        {ImageMagickJob().Options("rose: -resize 400% -depth 8"), photo}};
    for (int colours : reductions)
        jobs.push_back({ImageMagickJob()
                            .Add(photo)
                            .Add("-colors")
                            .Add(std::to_string(colours))
                            .Options("-depth 8"),
                        reduced(colours)});
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    Image source = ReadPam(photo, PIXEL_RGB, 0);
    ASSERT_NE(source, nullptr);
    const std::vector<uint8_t> original = RowBytes(source.get());
    auto meanError = [&](const std::vector<uint8_t>& pixels) {
        double sum = 0;
        for (size_t i = 0; i < original.size(); ++i)
            sum += std::abs(int(pixels[i]) - int(original[i]));
        return sum / original.size();
    };
    for (int colours : reductions) {
        SCOPED_TRACE(colours);
        std::vector<RGBQUAD> palette(colours);
        int count = colours;
        ASSERT_EQ(BuildMedianCutPalette(palette.data(), &count, source.get(), nullptr), 0);
        ColorMapper mapper;
        int dither = 1;
        ASSERT_EQ(InitColorMapper(&mapper, &dither), 0);
        mapper.palette = palette.data();
        mapper.count = count;
        ASSERT_EQ(BeginColorMapping(&mapper, source.get(), &dither), 0);
        Image indexed(CreateRasterImage(0));
        indexed->pixelFormat = PIXEL_PALETTE;
        ASSERT_EQ(ConvertPixelFormat(indexed.get(), source.get(), &mapper, nullptr), 0);
        FreeColorMapper(&mapper);
        Image back(CreateRasterImage(0));
        back->pixelFormat = PIXEL_RGB;
        ASSERT_EQ(ConvertPixelFormat(back.get(), indexed.get(), nullptr, nullptr), 0);
        const double ours = meanError(RowBytes(back.get()));

        Image magick = ReadPam(reduced(colours), PIXEL_RGB, 0);
        ASSERT_NE(magick, nullptr);
        const double theirs = meanError(RowBytes(magick.get()));
        std::printf("%d colours: mean error %.2f (ImageMagick %.2f)\n", colours, ours, theirs);
        RecordProperty("mean_error_" + std::to_string(colours), std::to_string(ours));
        // Median cut on 6-bit cells is coarser than ImageMagick's octree with its own dither;
        // it must stay in the same class.
        EXPECT_LT(ours, theirs * 1.6 + 1.0);
    }
}

} // namespace color_reduce_test
} // namespace
