#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "formats/sun/SunRasterCodec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace sun_raster_test {

using namespace rastertest;

std::string Header(uint32_t width, uint32_t height, uint32_t depth, uint32_t type,
                   uint32_t mapType = 0, uint32_t mapLength = 0, uint32_t length = 0) {
    return Be32(0x59A66A95) + Be32(width) + Be32(height) + Be32(depth) + Be32(length) + Be32(type) +
           Be32(mapType) + Be32(mapLength);
}

// Colours from a 6-level cube, so that an 8-bit colour map holds every one of them.
Picture CubePicture(int32_t width, int32_t height, int32_t channels, uint32_t seed) {
    Picture picture = RandomPicture(width, height, channels, 5, seed);
    picture.maxval = 255;
    for (auto& sample : picture.samples)
        sample = static_cast<uint16_t>(sample * 51);
    return picture;
}

// Files written by netpbm and ImageMagick, plain and run-length encoded, at every depth they
// write, load to the pixels they were made from.
TEST(SunRasterInterop, OracleFilesLoadToTheirPixels) {
    // A bitmap, a picture of few colours (a colour map holds them) or of many.
    enum Colours { BITMAP, FEW, MANY };
    struct Case {
        const char* command; // {in} is a netpbm or PAM file of the source, {out} the raster
        int channels;        // of the source
        Colours colours;
        int anyFormat; // what a PIXEL_ANY load delivers
    };
    const Case cases[] = {
        {"pnmtorast -standard {in} > {out}", 1, BITMAP, PIXEL_BILEVEL},
        {"pnmtorast -rle {in} > {out}", 1, BITMAP, PIXEL_BILEVEL},
        {"pnmtorast -standard {in} > {out}", 1, MANY, PIXEL_PALETTE},
        {"pnmtorast -rle {in} > {out}", 1, MANY, PIXEL_PALETTE},
        {"pnmtorast -standard {in} > {out}", 3, FEW, PIXEL_PALETTE},
        {"pnmtorast -rle {in} > {out}", 3, FEW, PIXEL_PALETTE},
        {"pnmtorast -standard {in} > {out}", 3, MANY, PIXEL_RGB},
        {"pnmtorast -rle {in} > {out}", 3, MANY, PIXEL_RGB},
        {"{convert} {in} +dither gif:- | {convert} - sun:{out}", 1, BITMAP, PIXEL_BILEVEL},
        {"{convert} {in} +dither gif:- | {convert} - sun:{out}", 3, FEW, PIXEL_PALETTE},
        {"{convert} {in} sun:{out}", 1, MANY, PIXEL_RGB},
        {"{convert} {in} sun:{out}", 3, MANY, PIXEL_RGB},
        {"{convert} {in} sun:{out}", 4, MANY, PIXEL_RGB},
    };
    // Every file is made first, ImageMagick's plain conversions in one run.
    uint32_t seed = 1;
    std::vector<Picture> sources;
    std::vector<std::string> outs;
    std::vector<ShellLine> lines;
    for (const Case& c : cases) {
        // pnmtorast mishandles bitmap rows of some widths (it drops the bits past the last
        // whole byte of a 67-pixel row and fails on 64): 80 is a width it writes right.
        const int32_t width =
            c.colours == BITMAP && std::string(c.command).find("pnmtorast") == 0 ? 80 : 67;
        Picture source = c.colours == BITMAP ? RandomPicture(width, 11, 1, 1, seed++)
                         : c.colours == FEW  ? CubePicture(width, 11, c.channels, seed++)
                                             : RandomPicture(width, 11, c.channels, 255, seed++);
        std::string in = UniqueTestPath(c.channels == 4       ? ".pam"
                                        : c.colours == BITMAP ? ".pbm"
                                        : c.channels == 1     ? ".pgm"
                                                              : ".ppm");
        outs.push_back(UniqueTestPath(".ras"));
        ASSERT_TRUE(WriteWholeFile(in, EncodeNetpbm(source)));
        lines.push_back({c.command, {{"{in}", in}, {"{out}", outs.back()}}});
        sources.push_back(std::move(source));
    }
    RunShellLinesChecked(lines);
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::string(c.command) + " channels " + std::to_string(c.channels) +
                     " colours " + std::to_string(c.colours));
        const std::string& out = outs[n];
        Picture expected = Rescaled(sources[n], 255);

        uint32_t result;
        auto rgb = LoadFile(LoadSunRasterImage, out, LoadRequest{PIXEL_RGB, 1, 8}, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(rgb->pixelFormat, PIXEL_RGB);
        EXPECT_EQ(rgb->hasAlpha, c.channels == 4 ? 1 : 0);
        EXPECT_EQ(ImagePicture(rgb.get()).samples, AsRgb(expected).samples);

        auto any = LoadFile(LoadSunRasterImage, out, LoadRequest{PIXEL_ANY, 0, 8}, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(any->pixelFormat, c.anyFormat);
        EXPECT_EQ(any->hasAlpha, 0);
        EXPECT_EQ(AsRgb(ImagePicture(any.get())).samples, AsRgb(WithoutAlpha(expected)).samples);
    }
}

// What the writer saves, plain and run-length encoded, netpbm reads back; ImageMagick reads the
// plain files (it takes run-length data as unpadded rows with red first).
TEST(SunRasterInterop, WrittenFilesReadBackInOracles) {
    struct Case {
        int format;
        int channels;
    };
    const Case cases[] = {
        {PIXEL_BILEVEL, 1}, {PIXEL_PALETTE, 3}, {PIXEL_GREY, 1}, {PIXEL_RGB, 3}, {PIXEL_RGB, 4}};
    // netpbm reads each file as it is written; ImageMagick reads the plain ones in one convert
    // after.
    std::vector<std::string> names, plainPaths;
    std::vector<Picture> plainSources;
    uint32_t seed = 40;
    for (const Case& c : cases) {
        for (int rle : {0, 1}) {
            const std::string name = "format " + std::to_string(c.format) + " channels " +
                                     std::to_string(c.channels) + " rle " + std::to_string(rle);
            SCOPED_TRACE(name);
            // Odd widths give every row a pad byte; long runs cross row ends in the source.
            Picture source = c.format == PIXEL_BILEVEL
                                 ? Rescaled(RandomPicture(301, 9, 1, 1, seed++), 255)
                                 : CubePicture(301, 9, c.channels, seed++);
            // A long run of the run-length mark byte.
            const uint16_t mark = c.format == PIXEL_BILEVEL ? 255 : 0x80;
            for (int32_t x = 0; x < 290; x++)
                for (int32_t ch = 0; ch < c.channels; ch++)
                    source.samples[(301 * 3 + x) * c.channels + ch] = mark;
            auto image = MakeImage(source, c.format, 8);
            std::string path = UniqueTestPath(".ras");
            SunSaveOptions options{rle};
            ASSERT_EQ(SaveFile(SaveSunRasterImage, image.get(), path, &options), 0u);
            Picture netpbm = Rescaled(DecodeToolOutput({"rasttopnm", path}), 255);
            EXPECT_EQ(AsRgb(netpbm).samples, AsRgb(WithoutAlpha(source)).samples);
            if (!rle) {
                names.push_back(name);
                plainPaths.push_back(path);
                plainSources.push_back(source);
            }
        }
    }
    const std::vector<Picture> magick = DecodeEachWithImageMagick(plainPaths);
    for (size_t i = 0; i < plainPaths.size(); i++)
        EXPECT_EQ(AsRgb(Rescaled(magick[i], 255)).samples, AsRgb(plainSources[i]).samples)
            << names[i];
}

TEST(SunRasterReader, LayoutsLoadToTheirPixels) {
    std::string longMap;
    for (int i = 0; i < 4; i++)
        longMap += Bytes({10 * i, 20 * i, 30 * i});
    struct Case {
        const char* name;
        std::string file;
        LoadRequest request;
        int format;
        std::vector<uint16_t> samples; // as ImagePicture gives them
    };
    const Case cases[] = {
        // A set bit is black; 3 pixels fill two bytes with the pad.
        {"bitmap",
         Header(3, 1, 1, 1) + Bytes({0xA0, 0}),
         {PIXEL_ANY, 0, 8},
         PIXEL_BILEVEL,
         {0, 255, 0}},
        {"bitmap as RGB",
         Header(2, 1, 1, 1) + Bytes({0x80, 0}),
         {},
         PIXEL_RGB,
         {0, 0, 0, 255, 255, 255}},
        {"bitmap with map",
         Header(2, 1, 1, 1, 1, 6) + Bytes({9, 1, 8, 2, 7, 3, 0x40, 0}),
         {PIXEL_ANY, 0, 8},
         PIXEL_PALETTE,
         {9, 8, 7, 1, 2, 3}},
        {"bitmap with map as RGB",
         Header(2, 1, 1, 1, 1, 6) + Bytes({9, 1, 8, 2, 7, 3, 0x40, 0}),
         {},
         PIXEL_RGB,
         {9, 8, 7, 1, 2, 3}},
        {"4-bit grey",
         Header(3, 1, 4, 1) + Bytes({0x0F, 0x10}),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         {0, 255, 17}},
        {"4-bit grey as RGB", Header(1, 1, 4, 1) + Bytes({0x20, 0}), {}, PIXEL_RGB, {34, 34, 34}},
        // Triples when the map type is neither 0 nor 1.
        {"4-bit mapped",
         Header(2, 1, 4, 1, 2, 6) + Bytes({1, 2, 3, 4, 5, 6, 0x10, 0}),
         {PIXEL_ANY, 0, 8},
         PIXEL_PALETTE,
         {4, 5, 6, 1, 2, 3}},
        {"4-bit mapped as RGB",
         Header(1, 1, 4, 1, 2, 6) + Bytes({1, 2, 3, 4, 5, 6, 0x10, 0}),
         {},
         PIXEL_RGB,
         {4, 5, 6}},
        {"8-bit grey", Header(1, 1, 8, 1) + Bytes({77, 0}), {PIXEL_ANY, 0, 8}, PIXEL_GREY, {77}},
        {"8-bit grey as RGB", Header(1, 1, 8, 1) + Bytes({77, 0}), {}, PIXEL_RGB, {77, 77, 77}},
        {"8-bit mapped as RGB",
         Header(1, 1, 8, 1, 1, 3) + Bytes({5, 6, 7, 0, 0}),
         {},
         PIXEL_RGB,
         {5, 6, 7}},
        // A map longer than the depth needs: the colours it can use, the rest skipped.
        {"long map",
         Header(2, 1, 1, 1, 2, 12) + longMap + Bytes({0x40, 0}),
         {PIXEL_ANY, 0, 8},
         PIXEL_PALETTE,
         {0, 0, 0, 10, 20, 30}},
        // A long planar map holds a third of its length per plane.
        {"long planar map",
         Header(2, 1, 1, 1, 1, 12) + Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x40, 0}),
         {PIXEL_ANY, 0, 8},
         PIXEL_PALETTE,
         {1, 5, 9, 2, 6, 10}},
        {"24-bit with map skipped",
         Header(1, 1, 24, 1, 1, 3) + Bytes({9, 9, 9, 1, 2, 3, 0}),
         {},
         PIXEL_RGB,
         {3, 2, 1}},
        {"24-bit red first", Header(1, 1, 24, 3) + Bytes({1, 2, 3, 0}), {}, PIXEL_RGB, {1, 2, 3}},
        {"type 0 as plain", Header(1, 1, 24, 0) + Bytes({1, 2, 3, 0}), {}, PIXEL_RGB, {3, 2, 1}},
        {"type 4 as plain", Header(1, 1, 24, 4) + Bytes({1, 2, 3, 0}), {}, PIXEL_RGB, {3, 2, 1}},
        {"type 5 as plain",
         Header(1, 1, 8, 5) + Bytes({0x80, 0}),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         {128}},
        // Type 3 leaves 8-bit data alone.
        {"type 3 grey", Header(1, 1, 8, 3) + Bytes({200, 0}), {PIXEL_ANY, 0, 8}, PIXEL_GREY, {200}},
        {"32-bit without alpha",
         Header(1, 1, 32, 1) + Bytes({9, 1, 2, 3}),
         {},
         PIXEL_RGB,
         {3, 2, 1}},
        {"32-bit with alpha",
         Header(1, 1, 32, 1) + Bytes({9, 1, 2, 3}),
         {PIXEL_RGB, 1, 8},
         PIXEL_RGB,
         {3, 2, 1, 9}},
        {"32-bit red first with alpha",
         Header(1, 1, 32, 3) + Bytes({9, 1, 2, 3}),
         {PIXEL_RGB, 1, 8},
         PIXEL_RGB,
         {1, 2, 3, 9}},
        {"32-bit red first", Header(1, 1, 32, 3) + Bytes({9, 1, 2, 3}), {}, PIXEL_RGB, {1, 2, 3}},
        // Width 3 at 24 bits: 9 data bytes and one pad byte a row.
        {"24-bit rows padded",
         Header(3, 2, 24, 1) + std::string(10, '\1') + std::string(10, '\2'),
         {},
         PIXEL_RGB,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        // 0x80 0x05 0x41 is six 0x41; 0x80 0x00 a single 0x80.
        {"run and escaped mark",
         Header(7, 1, 8, 2) + Bytes({0x80, 0x05, 0x41, 0x80, 0x00, 0}),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         {0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x80}},
        // A run goes on through the pad byte into the next row.
        {"run across rows",
         Header(3, 2, 8, 2) + Bytes({0x80, 0x05, 7, 0x80, 0x02, 9}),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         {7, 7, 7, 7, 7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t result;
        auto image = LoadBytes(LoadSunRasterImage, c.file, c.request, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(image->pixelFormat, c.format);
        EXPECT_EQ(ImagePicture(image.get()).samples, c.samples);
    }
}

// A 16-colour map of an 8-bit file gives 256 entries, those past the map black.
TEST(SunRasterReader, ShortMapFillsThePaletteWithBlack) {
    std::string map(48, '\x11');
    uint32_t result;
    auto image = LoadBytes(LoadSunRasterImage, Header(1, 1, 8, 1, 1, 48) + map + Bytes({200, 0}),
                           {PIXEL_ANY, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(image->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(image->paletteEntries, 256);
    EXPECT_EQ(image->palette[15].rgbGreen, 0x11);
    EXPECT_EQ(image->palette[16].rgbGreen, 0);
    EXPECT_EQ(image->palette[200].rgbRed, 0);
}

TEST(SunRasterReader, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        std::string file;
        uint32_t error;
    };
    std::string wrongMagic = Header(1, 1, 8, 1) + Bytes({0, 0});
    wrongMagic[0] = 0x58;
    const Case cases[] = {
        {"wrong magic", wrongMagic, ERR_SUN_SIGNATURE},
        {"empty", "", ERR_SUN_SIGNATURE},
        {"short header", Header(1, 1, 8, 1).substr(0, 20), ERROR_HANDLE_EOF},
        {"type 6", Header(1, 1, 8, 6) + Bytes({0, 0}), ERR_SUN_FORMAT},
        {"depth 2", Header(1, 1, 2, 1) + Bytes({0, 0}), ERR_SUN_FORMAT},
        {"depth 16", Header(1, 1, 16, 1) + Bytes({0, 0}), ERR_SUN_FORMAT},
        {"depth 65537", Header(1, 1, 65537, 1) + Bytes({0, 0}), ERR_SUN_FORMAT},
        {"short map", Header(1, 1, 8, 1, 1, 6) + Bytes({1, 2, 3}), ERROR_HANDLE_EOF},
        {"short raster", Header(2, 2, 8, 1) + Bytes({1, 2, 3}), ERROR_HANDLE_EOF},
        {"far too little run-length data", Header(30000, 30000, 24, 2) + Bytes({0x80, 0xFF, 1}),
         ERROR_HANDLE_EOF},
        {"zero width", Header(0, 1, 8, 1), ERROR_INVALID_PARAMETER},
        {"too wide", Header(30001, 1, 8, 1) + std::string(30002, '\0'), ERR_BAD_IMAGE_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t result;
        LoadBytes(LoadSunRasterImage, c.file, {PIXEL_ANY, 0, 8}, &result);
        EXPECT_EQ(result, c.error);
    }
}

// Pixels a truncated run-length file does not reach read as 0, never as an earlier row's; the
// run that ends the first row goes on into the second.
TEST(SunRasterReader, TruncatedRowIsDefined) {
    uint32_t result;
    auto image =
        LoadBytes(LoadSunRasterImage, Header(4, 2, 8, 2) + Bytes({0x80, 0x04, 9, 0x80, 0x01}),
                  {PIXEL_ANY, 0, 8}, &result);
    EXPECT_EQ(result, ERROR_HANDLE_EOF);
    EXPECT_EQ(ImagePicture(image.get()).samples, (std::vector<uint16_t>{9, 9, 9, 9, 9, 0, 0, 0}));
}

// The rows a truncated file does not reach are 0 too, also where a window of a few rows has
// held earlier rows.
TEST(SunRasterReader, RowsNotReachedAreClearedInAPagedImage) {
    SetAvailableMemoryOverride(1);
    uint32_t result;
    auto image =
        LoadBytes(LoadSunRasterImage, Header(4, 12, 8, 2) + Bytes({0x80, 0x1F, 9, 0x80, 0x01}),
                  {PIXEL_ANY, 0, 8}, &result);
    SetAvailableMemoryOverride(0);
    EXPECT_EQ(result, ERROR_HANDLE_EOF);
    ASSERT_LT(image->windowCapacity, 12);
    std::vector<uint16_t> expected(48, 0);
    std::fill(expected.begin(), expected.begin() + 32, 9);
    EXPECT_EQ(ImagePicture(image.get()).samples, expected);
}

TEST(SunRasterReader, CountingPagesReadsNothing) {
    ImagePtr image(CreateRasterImage(LOADFLAG_COUNT_PAGES));
    image->pageCount = 0;
    EXPECT_EQ(LoadSunRasterImage(image.get(), nullptr, nullptr), 0u);
    EXPECT_EQ(image->pageCount, 1);
    EXPECT_EQ(image->width, 0);
}

TEST(SunRasterWriter, HeaderMapAndRows) {
    struct Case {
        const char* name;
        Picture picture;
        int format;
        const void* options;
        std::string bytes;
    };
    static const SunSaveOptions plain{0}, rle{1};
    const Case cases[] = {
        // Width 1: three bytes and a pad a row; the length counts the pads.
        {"RGB plain",
         {1, 2, 3, 255, {1, 2, 3, 4, 5, 6}},
         PIXEL_RGB,
         &plain,
         Header(1, 2, 24, 1, 0, 0, 8) + Bytes({3, 2, 1, 0, 6, 5, 4, 0})},
        {"RGB with alpha plain",
         {1, 1, 4, 255, {1, 2, 3, 4}},
         PIXEL_RGB,
         &plain,
         Header(1, 1, 32, 1, 0, 0, 4) + Bytes({4, 3, 2, 1})},
        // A run of two is written as a run; the mark byte is escaped; the pad is encoded with
        // the row and the runs stop at the row's end. The length counts the encoded bytes.
        {"grey run-length",
         {3, 2, 1, 255, {5, 5, 0x80, 5, 5, 5}},
         PIXEL_GREY,
         &rle,
         Header(3, 2, 8, 2, 0, 0, 10) + Bytes({0x80, 0x01, 5, 0x80, 0x00, 0}) +
             Bytes({0x80, 0x02, 5, 0})},
        // Without options the file is run-length encoded; the map is planar.
        {"palette, default options",
         {2, 1, 3, 255, {10, 20, 30, 40, 50, 60}},
         PIXEL_PALETTE,
         nullptr,
         Header(2, 1, 8, 2, 1, 6, 2) + Bytes({10, 40, 20, 50, 30, 60}) + Bytes({0, 1})},
        // Black is a set bit; the bits past the last pixel stay clear.
        {"bitmap plain",
         {3, 1, 1, 255, {0, 255, 0}},
         PIXEL_BILEVEL,
         &plain,
         Header(3, 1, 1, 1, 0, 0, 2) + Bytes({0xA0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeImage(c.picture, c.format, 8);
        std::string bytes;
        ASSERT_EQ(SaveBytes(SaveSunRasterImage, image.get(), bytes, c.options), 0u);
        EXPECT_EQ(bytes, c.bytes);
    }
}

// A palette image without entries is written with no map and reads back as grey.
TEST(SunRasterWriter, PaletteWithoutEntriesReadsBackAsGrey) {
    Picture picture{2, 1, 3, 255, {0, 0, 0, 0, 0, 0}};
    auto image = MakeImage(picture, PIXEL_PALETTE, 8);
    image->SetPalette(nullptr, 0);
    image->paletteEntries = 0;
    std::string bytes;
    ASSERT_EQ(SaveBytes(SaveSunRasterImage, image.get(), bytes, nullptr), 0u);
    EXPECT_EQ(bytes.substr(24, 8), Be32(0) + Be32(0));
    uint32_t result;
    auto back = LoadBytes(LoadSunRasterImage, bytes, {PIXEL_ANY, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(back->pixelFormat, PIXEL_GREY);
}

TEST(SunRasterWriter, RefusesWhatSunRasterCannotHold) {
    Picture greyAlpha{1, 1, 2, 255, {1, 2}};
    Picture wide{1, 1, 3, 65535, {1, 2, 3}};
    Picture colour{1, 1, 3, 255, {1, 2, 3}};
    ImagePtr images[] = {MakeImage(greyAlpha, PIXEL_GREY, 8), MakeImage(wide, PIXEL_RGB, 16)};
    for (auto& image : images) {
        std::string bytes;
        EXPECT_EQ(SaveBytes(SaveSunRasterImage, image.get(), bytes, nullptr), ERR_UNSUPPORTED);
        EXPECT_EQ(CanSaveSunRasterImage(image.get()), 0);
    }
    auto paletteAlpha = MakeImage(colour, PIXEL_PALETTE, 8);
    paletteAlpha->hasAlpha = 1;
    std::string bytes;
    EXPECT_EQ(SaveBytes(SaveSunRasterImage, paletteAlpha.get(), bytes, nullptr), ERR_UNSUPPORTED);
}

} // namespace sun_raster_test
} // namespace
