/*
 * Checks ConvertPixelFormat, BuildPaletteGrayTable and LuminanceRow against values worked out one
 * pixel at a time with Luminance, OverWhite and Bit. The conversion tests build a small source
 * with MakeImage, convert it into a destination that carries the wanted format, and read the
 * result back as packed rows with RowBytes. The options pointer changes its meaning with the
 * target: null, a two-level method number, or a prepared ColorMapper. Colour bytes run blue,
 * green, red in the rows, while Luminance takes red first, so the indexes in the expectations
 * count down.
 */
#include "processing/PixelFormatConvert.h"
#include "processing/RowArithmetic.h"

#include "ProcessingTestSupport.h"
#include "core/ErrorCodes.h"
#include "processing/ColorMapper.h"
#include "processing/ImageOperation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {
namespace pixel_format_convert_test {

using namespace optest;

struct Converted {
    int code;
    Image image;
};

// pixelFormat has to be set before the call, because that is how ConvertPixelFormat learns the
// target; the size is filled in by the conversion. No progress sink is passed.
Converted Convert(const CRasterImage* source, int32_t target, const void* options) {
    Image destination(CreateRasterImage(0));
    destination->pixelFormat = target;
    int code = ConvertPixelFormat(destination.get(), source, options, nullptr);
    return {code, std::move(destination)};
}

// Pixels are packed from the top bit down: x = 9 is in the second byte of its row, shifted right
// by 6. rowLength counts bytes, so a 7-pixel row has length 1 and a 16-pixel row length 2.
int Bit(const std::vector<uint8_t>& bytes, size_t rowLength, int x, int y) {
    return (bytes[y * rowLength + x / 8] >> (7 - x % 8)) & 1;
}

// Blends v over 255 in fixed point with 16 fraction bits; 32768 is one half and rounds to nearest.
// Written as a distance from 255, it gives 255 for v = 255 whatever the alpha, as the product is
// then 0.
uint8_t OverWhite(int v, int alpha) {
    return uint8_t(((v - 255) * UnitFractionTable[alpha] + 255 * 65536 + 32768) >> 16);
}

TEST(ConvertPixelFormat, EveryPairFollowsItsPixelRule) {
    constexpr int W = 7, H = 3;
    const std::vector<RGBQUAD> entries = {
        {10, 20, 30, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, {90, 200, 40, 0}};
    std::vector<uint8_t> indexes = Noise(W * H, 4);
    for (auto& i : indexes)
        i %= 6; // indexes 4 and 5 lie beyond the palette
    const std::vector<uint8_t> greyAlpha = Noise(W * H * 2, 5);
    const std::vector<uint8_t> rgb = Noise(W * H * 3, 6);
    const std::vector<uint8_t> rgba = Noise(W * H * 4, 7);
    // One byte per row: 7 pixels use the upper seven bits and the lowest bit is padding, which Bit
    // does not reach for x below 7.
    std::vector<uint8_t> bits = Noise(H, 8);
    Image bilevel = MakeImage(PIXEL_BILEVEL, 0, 7, 3, bits);
    Image palette = MakeImage(PIXEL_PALETTE, 0, W, H, indexes, 8, entries);
    Image grey =
        MakeImage(PIXEL_GREY, 0, W, H, std::vector<uint8_t>(rgb.begin(), rgb.begin() + W * H));
    Image greyA = MakeImage(PIXEL_GREY, 1, W, H, greyAlpha);
    Image colour = MakeImage(PIXEL_RGB, 0, W, H, rgb);
    Image colourA = MakeImage(PIXEL_RGB, 1, W, H, rgba);

    auto entryLuma = [&](int i) {
        return i < 4 ? Luminance(entries[i].rgbRed, entries[i].rgbGreen, entries[i].rgbBlue) : 0;
    };
    // The level each source gives its pixel k (composited over white where it has alpha).
    struct Source {
        const char* name;
        const CRasterImage* image;
        // The functions capture the buffers by reference, and later checks pick sources by
        // position, 2 for grey with alpha and 3 for RGB, so the order of the rows matters.
        std::function<int(int)> level;
    } sources[] = {
        {"palette", palette.get(), [&](int k) { return entryLuma(indexes[k]); }},
        {"grey", grey.get(), [&](int k) { return int(rgb[k]); }},
        {"grey+a", greyA.get(),
         [&](int k) { return int(OverWhite(greyAlpha[2 * k], greyAlpha[2 * k + 1])); }},
        {"rgb", colour.get(),
         [&](int k) { return Luminance(rgb[3 * k + 2], rgb[3 * k + 1], rgb[3 * k]); }},
        {"rgb+a", colourA.get(),
         [&](int k) {
             // Luminance is taken first and the single level is then blended; blending the three
             // channels first could round differently.
             return int(OverWhite(Luminance(rgba[4 * k + 2], rgba[4 * k + 1], rgba[4 * k]),
                                  rgba[4 * k + 3]));
         }},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        Converted out = Convert(s.image, PIXEL_BILEVEL, nullptr);
        ASSERT_EQ(out.code, 0);
        std::vector<uint8_t> got = RowBytes(out.image.get());
        for (int k = 0; k < W * H; ++k)
            ASSERT_EQ(Bit(got, 1, k % W, k / W), s.level(k) >= 128 ? 1 : 0) << k;
    }

    // To palette: a grey ramp palette and the level (or 255 for a set bit) as index.
    Converted fromBits = Convert(bilevel.get(), PIXEL_PALETTE, nullptr);
    ASSERT_EQ(fromBits.code, 0);
    EXPECT_EQ(fromBits.image->paletteEntries, 256);
    EXPECT_EQ(fromBits.image->palette[77].rgbGreen, 77);
    std::vector<uint8_t> got = RowBytes(fromBits.image.get());
    for (int k = 0; k < W * H; ++k)
        ASSERT_EQ(got[k], Bit(bits, 1, k % W, k / W) ? 255 : 0);
    // The converted image lives only until the end of the statement; got keeps its own copy of the
    // bytes. The palette result has no alpha channel, so the levels are those composited over
    // white.
    got = RowBytes(Convert(greyA.get(), PIXEL_PALETTE, nullptr).image.get());
    for (int k = 0; k < W * H; ++k)
        ASSERT_EQ(got[k], sources[2].level(k));

    // To grey: luminance; indexes beyond the palette give 0; alpha is kept from RGB with alpha.
    got = RowBytes(Convert(palette.get(), PIXEL_GREY, nullptr).image.get());
    for (int k = 0; k < W * H; ++k)
        ASSERT_EQ(got[k], entryLuma(indexes[k]));
    got = RowBytes(Convert(colour.get(), PIXEL_GREY, nullptr).image.get());
    for (int k = 0; k < W * H; ++k)
        ASSERT_EQ(got[k], sources[3].level(k));
    Converted greyWithAlpha = Convert(colourA.get(), PIXEL_GREY, nullptr);
    EXPECT_EQ(greyWithAlpha.image->hasAlpha, 1);
    got = RowBytes(greyWithAlpha.image.get());
    for (int k = 0; k < W * H; ++k) {
        // Here the luminance is not blended with white, because the alpha travels along in the
        // second byte.
        ASSERT_EQ(got[2 * k], Luminance(rgba[4 * k + 2], rgba[4 * k + 1], rgba[4 * k]));
        ASSERT_EQ(got[2 * k + 1], rgba[4 * k + 3]);
    }

    // To RGB: entries (black beyond the palette), levels, bits; alpha kept.
    got = RowBytes(Convert(palette.get(), PIXEL_RGB, nullptr).image.get());
    for (int k = 0; k < W * H; ++k) {
        const RGBQUAD e = indexes[k] < 4 ? entries[indexes[k]] : RGBQUAD{0, 0, 0, 0};
        ASSERT_EQ(got[3 * k], e.rgbBlue);
        ASSERT_EQ(got[3 * k + 1], e.rgbGreen);
        ASSERT_EQ(got[3 * k + 2], e.rgbRed);
    }
    got = RowBytes(Convert(greyA.get(), PIXEL_RGB, nullptr).image.get());
    for (int k = 0; k < W * H; ++k)
        ASSERT_EQ(std::vector<uint8_t>(got.begin() + 4 * k, got.begin() + 4 * k + 4),
                  (std::vector<uint8_t>{greyAlpha[2 * k], greyAlpha[2 * k], greyAlpha[2 * k],
                                        greyAlpha[2 * k + 1]}));
    got = RowBytes(Convert(bilevel.get(), PIXEL_RGB, nullptr).image.get());
    for (int k = 0; k < W * H; ++k)
        ASSERT_EQ(got[3 * k + 1], Bit(bits, 1, k % W, k / W) ? 255 : 0);
}

TEST(ConvertPixelFormat, RefusesPairsWithoutARoutine) {
    struct Case {
        const char* name;
        int32_t format, alpha, bits, target;
        uint32_t code;
    } cases[] = {
        {"rgb+a to palette", PIXEL_RGB, 1, 8, PIXEL_PALETTE, ERR_UNSUPPORTED},
        {"grey to grey", PIXEL_GREY, 0, 8, PIXEL_GREY, ERR_UNSUPPORTED},
        {"16-bit grey to rgb", PIXEL_GREY, 0, 16, PIXEL_RGB, ERR_UNSUPPORTED},
        {"16-bit rgb to two-level", PIXEL_RGB, 0, 16, PIXEL_BILEVEL, ERR_UNSUPPORTED},
        {"rgb to Lab", PIXEL_RGB, 0, 8, PIXEL_LAB, ERR_UNSUPPORTED},
        {"rgb to palette without a mapper", PIXEL_RGB, 0, 8, PIXEL_PALETTE, 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image source = MakeImage(c.format, c.alpha, 3, 2, {}, c.bits);
        Converted out = Convert(source.get(), c.target, nullptr);
        // The same code must come back from the call and stand in the destination's lastError; the
        // cast makes the returned int comparable with the unsigned table value.
        EXPECT_EQ(uint32_t(out.code), c.code);
        EXPECT_EQ(out.image->lastError, c.code);
    }
    EXPECT_EQ(ConvertPixelFormat(nullptr, nullptr, nullptr, nullptr), 87);
}

TEST(ConvertPixelFormat, TwoLevelMethodsKeepTheirDefiningProperties) {
    // Threshold: 127 black, 128 white.
    Image split = MakeImage(PIXEL_GREY, 0, 2, 1, {127, 128});
    // The mask keeps the two real pixels of the byte; 0x40 means the first is black and the second
    // white.
    EXPECT_EQ(RowBytes(Convert(split.get(), PIXEL_BILEVEL, nullptr).image.get())[0] & 0xC0, 0x40);

    // Error diffusion of flat 128: a checkerboard, white at the top left.
    const int32_t diffusion = BILEVEL_ERROR_DIFFUSION;
    Image flat = MakeImage(PIXEL_GREY, 0, 16, 16, std::vector<uint8_t>(256, 128));
    std::vector<uint8_t> got = RowBytes(Convert(flat.get(), PIXEL_BILEVEL, &diffusion).image.get());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(Bit(got, 2, x, y), (x + y + 1) % 2) << x << "," << y;

    // Ordered dither: 0 all black, 255 all white, 1 only the cells whose threshold is 0.
    const int32_t ordered = BILEVEL_ORDERED;
    for (int level : {0, 1, 255}) {
        Image patch = MakeImage(PIXEL_GREY, 0, 16, 16, std::vector<uint8_t>(256, uint8_t(level)));
        got = RowBytes(Convert(patch.get(), PIXEL_BILEVEL, &ordered).image.get());
        // The threshold pattern repeats every 8 pixels both ways, so level 1 leaves four white
        // pixels in the patch: (0,0), (8,0), (0,8) and (8,8).
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(Bit(got, 2, x, y),
                          level == 255 || (level == 1 && x % 8 == 0 && y % 8 == 0))
                    << level << " at " << x << "," << y;
    }

    // Error diffusion keeps the mean level of every grey within one level, and follows a ramp.
    constexpr int N = 256; // large enough that the error left at the edges is under half a level
    for (int level = 0; level < 256; level += 5) {
        Image patch = MakeImage(PIXEL_GREY, 0, N, N, std::vector<uint8_t>(N * N, uint8_t(level)));
        got = RowBytes(Convert(patch.get(), PIXEL_BILEVEL, &diffusion).image.get());
        int white = 0;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                white += Bit(got, N / 8, x, y);
        // The share of white pixels times 255 is the mean level. Level 5 needs about 1285 white
        // pixels of 65536, and the tolerance of one level is about 257 pixels.
        EXPECT_NEAR(white * 255.0 / (N * N), level, 1.0) << level;
    }
    std::vector<uint8_t> ramp(256 * 32);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(i % 256);
    Image rampImage = MakeImage(PIXEL_GREY, 0, 256, 32, ramp);
    got = RowBytes(Convert(rampImage.get(), PIXEL_BILEVEL, &diffusion).image.get());
    for (int band = 0; band < 256; band += 32) {
        int white = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = band; x < band + 32; ++x)
                white += Bit(got, 32, x, y);
        // The 32 columns of a band hold the levels band to band + 31, whose mean is band + 15.5. A
        // band has 1024 pixels, so 4 levels allow about 16 pixels of error.
        EXPECT_NEAR(white * 255.0 / (32 * 32), band + 15.5, 4.0) << band;
    }
}

TEST(ConvertPixelFormat, ConvertsTheSelectionAndReportsProgress) {
    std::vector<uint8_t> levels(30 * 20);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = uint8_t(i);
    Image grey = MakeImage(PIXEL_GREY, 0, 30, 20, levels);
    grey->xResolution = 72 << 16;
    grey->SetSelection({5, 5, 10, 10});
    Image destination(CreateRasterImage(0));
    destination->pixelFormat = PIXEL_RGB;
    RecordingSink sink;
    ASSERT_EQ(ConvertPixelFormat(destination.get(), grey.get(), nullptr, &sink), 0);
    EXPECT_EQ(destination->width, 10);
    EXPECT_EQ(destination->rowCount, 10);
    EXPECT_EQ(destination->xResolution, 72 << 16);
    // Progress counts the rows of the selection, not the 20 of the source: one Begin with 10, then
    // ten steps.
    EXPECT_EQ(sink.begins, std::vector<int32_t>{10});
    EXPECT_EQ(sink.steps.size(), 10u);
    std::vector<uint8_t> got = RowBytes(destination.get());
    // Output pixel (0,0) comes from source (5,5), index 155, and the last one from (14,14), index
    // 434, which holds 434 - 256 = 178. Only the first byte of each of these RGB pixels is looked
    // at.
    EXPECT_EQ(got[0], levels[5 * 30 + 5]);
    EXPECT_EQ(got[(9 * 10 + 9) * 3], levels[14 * 30 + 14]);
}

TEST(ConvertPixelFormat, RgbToPaletteUsesThePreparedMapper) {
    const std::vector<RGBQUAD> entries = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
    // In blue, green, red order these are near black, near red and near white, so the nearest
    // entries are 0, 1 and 2.
    Image rgb = MakeImage(PIXEL_RGB, 0, 3, 1, {10, 10, 10, 20, 30, 240, 250, 240, 250});
    ColorMapper mapper;
    int dither = 0;
    // The calls have an order: the mapper is initialised first, then given its palette and count,
    // and only then begun for the source. mapper.palette points into entries, which has to outlive
    // the mapping.
    ASSERT_EQ(InitColorMapper(&mapper, &dither), 0);
    mapper.palette = entries.data();
    mapper.count = 3;
    ASSERT_EQ(BeginColorMapping(&mapper, rgb.get(), &dither), 0);
    Converted out = Convert(rgb.get(), PIXEL_PALETTE, &mapper);
    ASSERT_EQ(out.code, 0);
    EXPECT_EQ(out.image->paletteEntries, 3);
    EXPECT_EQ(out.image->palette[1].rgbRed, 255);
    EXPECT_EQ(RowBytes(out.image.get()), (std::vector<uint8_t>{0, 1, 2}));
    // A mapper prepared for another width is refused rather than reading past the row.
    ResetColorMapper(&mapper, 0);
    ASSERT_EQ(PrepareColorMapper(&mapper, 5, &dither), 0);
    EXPECT_EQ(Convert(rgb.get(), PIXEL_PALETTE, &mapper).code, 87);
    FreeColorMapper(&mapper);
}

TEST(BuildPaletteGrayTable, LuminanceOfEntriesAndZeroBeyond) {
    std::vector<RGBQUAD> entries(16);
    // Red and blue differ in entries 1 to 15, so swapping them would show: entry 3 is blue 48,
    // green 252, red 9.
    for (int i = 0; i < 16; ++i)
        entries[i] = {uint8_t(i * 16), uint8_t(255 - i), uint8_t(i * 3), 0};
    uint8_t table[256];
    // The filler shows whether entries 16 to 255 are really written as 0 and not just left alone.
    std::memset(table, 0xAA, sizeof table);
    BuildPaletteGrayTable(table, 256, entries.data(), 16);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], i < 16 ? Luminance(i * 3, 255 - i, i * 16) : 0) << i;
    // A count larger than the table fills only the table.
    uint8_t small[4] = {};
    BuildPaletteGrayTable(small, 4, entries.data(), 16);
    EXPECT_EQ(small[3], table[3]);
}

TEST(LuminanceRow, EqualsTheTablesForEveryColour) {
    std::vector<uint8_t> row(256 * 256 * 3), levels(256 * 256);
    for (int red = 0; red < 256; ++red) {
        // The low byte of i is blue and the high byte green: i = 513 gives blue 1 and green 2.
        for (int i = 0; i < 256 * 256; ++i) {
            row[i * 3] = uint8_t(i & 255);
            row[i * 3 + 1] = uint8_t(i >> 8);
            row[i * 3 + 2] = uint8_t(red);
        }
        LuminanceRow(levels.data(), row.data(), 256 * 256);
        for (int i = 0; i < 256 * 256; ++i)
            ASSERT_EQ(levels[i], Luminance(red, i >> 8, i & 255))
                << red << "," << (i >> 8) << "," << (i & 255);
    }
}

} // namespace pixel_format_convert_test
} // namespace
