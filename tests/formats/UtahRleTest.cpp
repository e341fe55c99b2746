#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/rle/UtahRleCodec.h"
#include "platform/win32/WinError.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace utah_rle_test {

using namespace rastertest;

// A header from the format's layout, followed by what the caller appends (background, filler,
// map, instructions).
std::string RleHeader(int width, int height, int flags, int colors, int mapChannels = 0,
                      int mapLength = 0) {
    return Bytes({0x52, 0xCC, 0, 0, 0, 0, width & 0xFF, width >> 8, height & 0xFF, height >> 8,
                  flags, colors, 8, mapChannels, mapLength});
}

// A colour map of `entries` entries for three channels; entry i is (i, 2i, 3i) in high bytes.
std::string ColorMap(int entries) {
    std::string map;
    for (int channel = 1; channel <= 3; channel++)
        for (int i = 0; i < entries; i++)
            map += Bytes({0x11, (channel * i) & 0xFF});
    return map;
}

// pnmtorle -alpha makes black pixels transparent and all others opaque.
Picture WithPnmtorleAlpha(const Picture& picture) {
    Picture result{picture.width, picture.height, picture.channels + 1, picture.maxval, {}};
    for (size_t p = 0; p < picture.samples.size(); p += picture.channels) {
        bool black = true;
        for (int32_t c = 0; c < picture.channels; c++) {
            result.samples.push_back(picture.samples[p + c]);
            black = black && picture.samples[p + c] == 0;
        }
        result.samples.push_back(black ? 0 : 255);
    }
    return result;
}

// What rletopnm makes of a file: its pixels, and with alpha its alpha as a further channel.
Picture RletopnmPixels(const std::string& rle, bool withAlpha) {
    std::string alphaPath = UniqueTestPath(".pgm");
    Argv rletopnm{"rletopnm"};
    if (withAlpha)
        rletopnm.Add("--alphaout=" + alphaPath);
    Picture pixels = DecodeToolOutput(rletopnm.Add(rle));
    if (!withAlpha)
        return pixels;
    std::string bytes;
    Picture alpha;
    EXPECT_TRUE(ReadWholeFile(alphaPath, bytes));
    EXPECT_TRUE(DecodeNetpbm(bytes, alpha));
    Picture joined{pixels.width, pixels.height, pixels.channels + 1, 255, {}};
    for (size_t p = 0; p < alpha.samples.size(); p++) {
        for (int32_t c = 0; c < pixels.channels; c++)
            joined.samples.push_back(pixels.samples[p * pixels.channels + c]);
        joined.samples.push_back(alpha.samples[p]);
    }
    return joined;
}

TEST(UtahRle, ReadsWhatPnmtorleWrites) {
    struct Case {
        const char* name;
        int32_t channels;
        bool alpha;
        int32_t request;
        int32_t expectedFormat;
    };
    const Case kCases[] = {
        {"grey", 1, false, PIXEL_ANY, PIXEL_GREY},
        {"grey with alpha", 1, true, PIXEL_ANY, PIXEL_GREY},
        {"grey as RGB", 1, true, PIXEL_RGB, PIXEL_RGB},
        {"RGB", 3, false, PIXEL_ANY, PIXEL_RGB},
        {"RGB with alpha", 3, true, PIXEL_RGB, PIXEL_RGB},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Wide enough for long instructions, with runs, single values and black pixels.
        Picture picture = RandomPicture(300, 7, c.channels, 255, 7);
        for (size_t i = 0; i < 40 * static_cast<size_t>(c.channels); i++)
            picture.samples[i] = 0;
        std::string pnm = UniqueTestPath(".pnm"), rle = UniqueTestPath(".rle");
        ASSERT_TRUE(WriteWholeFile(pnm, EncodeNetpbm(picture)));
        ASSERT_TRUE(WriteWholeFile(
            rle, RunToolChecked(Argv{"pnmtorle"}.Options(c.alpha ? "-alpha" : "").Add(pnm))));
        uint32_t result;
        auto image = LoadFile(LoadUtahRleImage, rle, {c.request, 1, 8}, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(image->pixelFormat, c.expectedFormat);
        EXPECT_EQ(image->hasAlpha, c.alpha ? 1 : 0);
        EXPECT_EQ(image->sourceBitsPerPixel, c.channels * 8);
        Picture expected = c.alpha ? WithPnmtorleAlpha(picture) : picture;
        // rletopnm itself crashes on grey files with alpha.
        if (!(c.alpha && c.channels == 1)) {
            EXPECT_EQ(RletopnmPixels(rle, c.alpha).samples, expected.samples);
        }
        if (c.expectedFormat == PIXEL_RGB && c.channels == 1)
            expected = AsRgb(expected);
        Picture loaded = ImagePicture(image.get());
        EXPECT_EQ(loaded.channels, expected.channels);
        EXPECT_EQ(loaded.samples, expected.samples);
    }
}

TEST(UtahRle, RletopnmReadsWhatTheWriterSaves) {
    struct Case {
        const char* name;
        int32_t channels;
        int32_t format;
    };
    const Case kCases[] = {
        {"grey", 1, PIXEL_GREY},          {"grey with alpha", 2, PIXEL_GREY}, {"RGB", 3, PIXEL_RGB},
        {"RGB with alpha", 4, PIXEL_RGB}, {"palette", 3, PIXEL_PALETTE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Few levels for the palette, so that it holds every colour.
        Picture picture = RandomPicture(301, 6, c.channels, c.format == PIXEL_PALETTE ? 5 : 255, 3);
        if (c.format == PIXEL_PALETTE)
            picture = Rescaled(picture, 255);
        auto image = MakeImage(picture, c.format, 8);
        std::string rle = UniqueTestPath(".rle");
        ASSERT_EQ(SaveFile(SaveUtahRleImage, image.get(), rle, nullptr), 0u);
        // rletopnm crashes on grey files with alpha; the reader's check below still holds.
        if (c.channels != 2) {
            EXPECT_EQ(RletopnmPixels(rle, c.channels == 4).samples, picture.samples);
        }
        // And the reader takes it back as it was.
        uint32_t result;
        auto loaded = LoadFile(LoadUtahRleImage, rle, {PIXEL_ANY, 1, 8}, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(loaded->pixelFormat, c.format);
        EXPECT_EQ(ImagePicture(loaded.get()).samples, picture.samples);
    }
}

TEST(UtahRle, ColourMappedFilesByRequest) {
    // One channel with a map of 4 entries and alpha; two pixels in one scanline.
    std::string file = RleHeader(2, 1, RLE_NO_BACKGROUND | RLE_ALPHA, 1, 3, 2) + Bytes({0}) +
                       ColorMap(4) + Bytes({2, 0, 5, 1, 1, 9, 2, 255, 5, 1, 0x80, 0xFF, 7, 0});
    uint32_t result;
    auto palette = LoadBytes(LoadUtahRleImage, file, {PIXEL_ANY, 1, 8}, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(palette->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(palette->hasAlpha, 0);
    EXPECT_EQ(palette->paletteEntries, 4);
    // Index 9 is beyond the map: as RGB it takes the last entry.
    auto rgb = LoadBytes(LoadUtahRleImage, file, {PIXEL_RGB, 1, 8}, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(rgb->pixelFormat, PIXEL_RGB);
    EXPECT_EQ(ImagePicture(rgb.get()).samples,
              (std::vector<uint16_t>{1, 2, 3, 0x80, 3, 6, 9, 0xFF}));

    // A map of 512 entries is no palette: the file is grey.
    std::string grey = RleHeader(1, 1, RLE_NO_BACKGROUND, 1, 3, 9) + Bytes({0}) + ColorMap(512) +
                       Bytes({2, 0, 5, 0, 0x42, 0, 7, 0});
    auto image = LoadBytes(LoadUtahRleImage, grey, {PIXEL_ANY, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(image->pixelFormat, PIXEL_GREY);
    EXPECT_EQ(ImagePicture(image.get()).samples, std::vector<uint16_t>{0x42});
}

TEST(UtahRle, ClearFirstFillsRowsTheDataPassesOver) {
    // Background red 10, green 20, blue 30; the bottom scanline gets one green value, then
    // two lines are skipped and the top one is never reached.
    std::string file = RleHeader(2, 4, RLE_CLEAR_FIRST, 3) + Bytes({10, 20, 30}) +
                       Bytes({2, 1, 3, 1, 5, 0, 99, 0, 1, 2, 2, 0, 6, 1, 7, 0, 7, 0});
    uint32_t result;
    auto image = LoadBytes(LoadUtahRleImage, file, {PIXEL_ANY, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    const std::vector<uint16_t> background = {10, 20, 30, 10, 20, 30};
    Picture picture = ImagePicture(image.get());
    auto row = [&](int y) {
        return std::vector<uint16_t>(picture.samples.begin() + y * 6,
                                     picture.samples.begin() + y * 6 + 6);
    };
    EXPECT_EQ(row(0), background);
    EXPECT_EQ(row(1), (std::vector<uint16_t>{7, 20, 30, 7, 20, 30}));
    EXPECT_EQ(row(2), background);
    EXPECT_EQ(row(3), (std::vector<uint16_t>{10, 20, 30, 10, 99, 30}));
}

TEST(UtahRle, DataMayEndRightAfterTheTopScanline) {
    std::string file = RleHeader(3, 2, RLE_NO_BACKGROUND, 1) + Bytes({0}) +
                       Bytes({2, 0, 6, 2, 5, 0, 1, 1, 2, 0, 5, 2, 1, 2, 3, 0});
    uint32_t result;
    auto image = LoadBytes(LoadUtahRleImage, file, {PIXEL_ANY, 0, 8}, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(ImagePicture(image.get()).samples, (std::vector<uint16_t>{1, 2, 3, 5, 5, 5}));
    // Cut one value earlier the top scanline is incomplete: the end of the data is an error.
    LoadBytes(LoadUtahRleImage, file.substr(0, file.size() - 2), {PIXEL_ANY, 0, 8}, &result);
    EXPECT_EQ(result, ERROR_HANDLE_EOF);
}

TEST(UtahRle, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
    };
    const std::string tail = Bytes({0, 2, 0, 5, 0, 1, 0, 7, 0});
    const Case kCases[] = {
        {"signature", Bytes({0x52, 0xCD}) + RleHeader(1, 1, 2, 1).substr(2) + tail,
         ERR_RLE_SIGNATURE},
        {"16-bit channels", Bytes({0x52, 0xCC, 0, 0, 0, 0, 1, 0, 1, 0, 2, 1, 16, 0, 0}) + tail,
         ERR_UNSUPPORTED},
        {"two channels", RleHeader(1, 1, 2, 2) + tail, ERR_UNSUPPORTED},
        {"map length 17", RleHeader(1, 1, 2, 1, 3, 17) + tail, ERR_UNSUPPORTED},
        {"opcode 4", RleHeader(1, 1, 2, 1) + Bytes({0, 4, 0}), ERR_UNSUPPORTED},
        {"short header", RleHeader(1, 1, 2, 1).substr(0, 10), ERROR_HANDLE_EOF},
    };
    for (const Case& c : kCases) {
        uint32_t result;
        LoadBytes(LoadUtahRleImage, c.bytes, {PIXEL_ANY, 0, 8}, &result);
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(UtahRle, WriterLayout) {
    // A 256-colour palette image: header, filler, a map of 3 x 256 words, then instructions.
    Picture colours{256, 1, 3, 255, {}};
    for (int i = 0; i < 256; i++)
        colours.samples.insert(colours.samples.end(), {uint16_t(i), uint16_t(255 - i), 7});
    auto palette = MakeImage(colours, PIXEL_PALETTE, 8);
    std::string file;
    ASSERT_EQ(SaveBytes(SaveUtahRleImage, palette.get(), file, nullptr), 0u);
    EXPECT_EQ(file.substr(0, 16), RleHeader(256, 1, RLE_NO_BACKGROUND, 1, 3, 8) + Bytes({0}));
    ASSERT_GT(file.size(), 16u + 1536u);
    EXPECT_EQ(file.substr(16 + 2 * 5, 2), Bytes({0, 5}));           // red of entry 5
    EXPECT_EQ(file.substr(16 + 512 + 2 * 5, 2), Bytes({0, 250}));   // green
    EXPECT_EQ(file.substr(16 + 1024 + 2 * 5, 2), Bytes({0, 7}));    // blue
    EXPECT_EQ(file.substr(16 + 1536, 5), Bytes({2, 0, 5, 255, 0})); // 256 literals: still short

    // 300 equal grey values are one long run; the second row is preceded by a skip of one line.
    Picture flat{300, 2, 1, 255, std::vector<uint16_t>(600, 0x42)};
    auto grey = MakeImage(flat, PIXEL_GREY, 8);
    ASSERT_EQ(SaveBytes(SaveUtahRleImage, grey.get(), file, nullptr), 0u);
    const std::string row = Bytes({2, 0, 0x46, 0, 0x2B, 0x01, 0x42, 0});
    EXPECT_EQ(file, RleHeader(300, 2, RLE_NO_BACKGROUND, 1) + Bytes({0}) + row + Bytes({1, 1}) +
                        row + Bytes({7, 0}));
}

} // namespace utah_rle_test
} // namespace
