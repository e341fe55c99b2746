/*
 * Tests the IFF picture reader through its load function. Small builders assemble files as
 * strings, from chunk up to FORM, and a loader helper runs the reader on those bytes and returns
 * the image with its result code. Pixels are then flattened to RGB or RGBA bytes and compared
 * either with what ilbmtoppm makes of the same file or with values worked out by hand. The
 * remaining checks cover transparency, runs, resolution, refused files, page counting and the
 * format registry entry. The ilbmtoppm comparisons need the Netpbm tools and write temporary
 * files; the rest works in memory.
 */
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/iff/IffCodec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/CodecOracle.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
namespace iff_test {

using codectest::ImageRgbBytes;
using codectest::LargestSampleDifference;
using codectest::LoadFromBytes;

// The stored size leaves out the pad byte that keeps the next chunk on an even offset. "ANNO" with
// the data "odd" stores size 3 but takes 4 + 4 + 3 + 1 = 12 bytes.
std::string Chunk(const std::string& id, const std::string& data) {
    return id + Be32(static_cast<uint32_t>(data.size())) + data +
           (data.size() % 2 ? std::string(1, '\0') : "");
}

// The size counts the 4-byte type and the chunks, not the 8 bytes of "FORM" and the size itself.
// The chunks must already carry their padding, as Chunk leaves them.
std::string Form(const std::string& type, const std::string& chunks) {
    return "FORM" + Be32(static_cast<uint32_t>(4 + chunks.size())) + type + chunks;
}

// Masking is 0 for none, 1 for a mask plane, 2 for a transparent colour and 3 for lasso. The
// transparent argument is a pixel value and matters to the expected results with masking 2.
std::string Bmhd(int width, int height, int planes, int masking = 0, int compression = 0,
                 int transparent = 0) {
    // The fields add up to 20 bytes: size 4, position 4, four single bytes, transparent colour 2,
    // aspect 2, page size 4. The braces matter: std::string{1, 1} is two bytes of value 1, while
    // parentheses would give one.
    return Chunk("BMHD", Be16(width) + Be16(height) + Be32(0) +
                             std::string{static_cast<char>(planes), static_cast<char>(masking),
                                         static_cast<char>(compression), 0} +
                             Be16(transparent) + std::string{1, 1} + Be16(width) + Be16(height));
}

// Uncompressed ILBM rows of the pixel values given row by row, plane 0 first, then the mask
// plane when mask bits are given.
std::string PlanarBody(const std::vector<std::vector<uint32_t>>& rows, int planes,
                       const std::vector<std::vector<int>>& mask = {}) {
    std::string body;
    for (size_t y = 0; y < rows.size(); y++) {
        const size_t width = rows[y].size();
        // A plane's row is padded to whole 16-bit words: 1 to 16 pixels take 2 bytes, 17 pixels
        // take 4.
        const size_t rowBytes = (width + 15) / 16 * 2;
        // Appends one plane's row, leftmost pixel in the highest bit: x = 9 sets 0x40 in byte 1.
        // The parameter is auto because the two callers pass different lambda types.
        auto plane = [&](auto bitOf) {
            std::string bytes(rowBytes, '\0');
            for (size_t x = 0; x < width; x++)
                if (bitOf(x))
                    bytes[x / 8] = static_cast<char>(bytes[x / 8] | 0x80 >> (x % 8));
            body += bytes;
        };
        // Planes go out lowest bit first, interleaved by row: with 3 planes the value 5 puts 1, 0,
        // 1 into planes 0, 1, 2. Bits at or above the plane count are dropped.
        for (int k = 0; k < planes; k++)
            plane([&](size_t x) { return (rows[y][x] >> k) & 1; });
        // The mask row must follow the colour planes of the same row. A mask that is given needs
        // the same shape as rows, since it is indexed without a bounds check.
        if (!mask.empty())
            plane([&](size_t x) { return mask[y][x] != 0; });
    }
    return body;
}

// The image is there after a failed load too, so look at result (0 is success) before reading
// pixels.
struct Loaded {
    ImagePtr image;
    uint32_t result;
};

Loaded LoadIff(const std::string& bytes, int32_t format = PIXEL_ANY, int32_t alpha = 0) {
    Loaded loaded{NewImage(format, alpha), 0};
    loaded.result = LoadFromBytes(LoadIffImage, bytes, loaded.image.get());
    return loaded;
}

// A failed load is recorded and gives an empty string, so the caller's loop goes on to its next
// case. A nonzero alpha makes the result four bytes a pixel instead of three.
std::string RgbOf(const std::string& bytes, int32_t format = PIXEL_RGB, int32_t alpha = 0) {
    Loaded loaded = LoadIff(bytes, format, alpha);
    EXPECT_EQ(loaded.result, 0u);
    return loaded.result == 0 ? ImageRgbBytes(loaded.image.get(), alpha != 0) : "";
}

// A tool's picture as 8-bit samples (ilbmtoppm writes RGBN pictures with maxval 15).
std::string PictureBytes(const rastertest::Picture& picture) {
    std::string out;
    // After rescaling to a maximum of 255 the 16-bit samples fit a byte: 15 of 15 becomes 255.
    for (uint16_t sample : rastertest::Rescaled(picture, 255).samples)
        out += static_cast<char>(sample);
    return out;
}

TEST(IffReader, NetpbmFilesLoadToIlbmtoppmPixels) {
    struct Case {
        const char* name;
        const char* options;
        uint32_t levels;
        int planes;    // of the file ppmtoilbm writes
        int tolerance; // hold-and-modify keeps the low bits of the colour before
    } const kCases[] = {
        {"palette, byterun1", "-maxplanes 8", 5, 7, 0},
        {"palette, uncompressed", "-maxplanes 8 -cmethod none", 3, 5, 0},
        {"one plane", "", 2, 1, 0},
        {"HAM6", "-ham6", 16, 6, 15},
        {"HAM8", "-ham8", 64, 8, 3},
        {"24-bit", "-24if", 256, 24, 0},
        {"24-bit uncompressed", "-24if -cmethod none", 256, 24, 0},
    };
    // A fixed start keeps the pictures repeatable, and the step after each case gives the next one
    // a different picture.
    uint32_t seed = 3;
    for (const auto& c : kCases) {
        // Colours from a few levels, so palette pictures fit their planes.
        rastertest::Picture picture = rastertest::RandomPicture(37, 11, 3, c.levels - 1, seed++);
        // Two levels in three channels could make 8 colours, too many for one plane. Copying red
        // into green and blue leaves black and white.
        if (c.planes == 1)
            for (size_t i = 0; i < picture.samples.size(); i += 3)
                picture.samples[i + 1] = picture.samples[i + 2] = picture.samples[i];
        picture = rastertest::Rescaled(picture, 255);
        std::string ppm = UniqueTestPath(".ppm"), iff = UniqueTestPath(".iff");
        ASSERT_TRUE(WriteWholeFile(ppm, rastertest::EncodeNetpbm(picture)));
        ASSERT_TRUE(
            WriteWholeFile(iff, RunToolChecked(Argv{"ppmtoilbm"}.Options(c.options).Add(ppm))));
        // The expectation comes from the file ppmtoilbm wrote, not from the source picture, so
        // what hold-and-modify loses in writing does not count against the reader.
        std::string expected = PictureBytes(rastertest::DecodeToolOutput({"ilbmtoppm", iff}));
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(iff, bytes));
        for (int32_t format : {PIXEL_ANY, PIXEL_RGB}) {
            Loaded loaded = LoadIff(bytes, format);
            ASSERT_EQ(loaded.result, 0u) << c.name;
            EXPECT_EQ(loaded.image->sourceBitsPerPixel, c.planes) << c.name;
            // The || operators bind before the ?:, and a nonzero tolerance marks the two HAM
            // cases. So a palette image is expected for the first three cases, and there just with
            // PIXEL_ANY.
            EXPECT_EQ(loaded.image->pixelFormat, format == PIXEL_RGB || c.planes > 8 || c.tolerance
                                                     ? PIXEL_RGB
                                                     : PIXEL_PALETTE)
                << c.name;
            EXPECT_LE(LargestSampleDifference(ImageRgbBytes(loaded.image.get()), expected),
                      c.tolerance)
                << c.name;
        }
    }
}

// Chunky PBM, RGBN and RGB8 files, which no tool here writes, built by hand and checked against
// ilbmtoppm.
TEST(IffReader, HandBuiltFilesLoadToIlbmtoppmPixels) {
    // Entry i is (i, 255 - i, 7i mod 256), so entry 10 is 10, 245, 70. The large green values keep
    // the map from being taken for a 4-bit one, even when cut to 32 entries.
    std::string cmap;
    for (int i = 0; i < 256; i++)
        cmap += Bytes({i, 255 - i, (i * 7) & 0xFF});
    // Rows are padded to an even length. A literal packet starts with its length less one, so
    // width 34 gives the byte 33; a packet holds at most 128 bytes, which limits the width usable
    // with compression.
    auto pbm = [&](int width, int height, int compression) {
        std::string body;
        for (int y = 0; y < height; y++) {
            std::string row;
            for (int x = 0; x < width + width % 2; x++)
                row += static_cast<char>((x * 13 + y * 5) & 0xFF);
            // One literal packet per row keeps ByteRun1 simple and valid.
            body += compression ? Bytes({static_cast<int>(row.size()) - 1}) + row : row;
        }
        return Form("PBM ", Bmhd(width, height, 8, 0, compression) + Chunk("CMAP", cmap) +
                                Chunk("BODY", body));
    };
    // RGBN: a 16-bit run word; count bits 0 then the byte 0 then a 16-bit count.
    std::string rgbn = Form("RGBN", Bmhd(7, 5, 13, 0, 4) +
                                        Chunk("BODY", Be16(0xF0A3) + Be16(0x1E50) + Bytes({9}) +
                                                          Be16(0x5A20) + Bytes({0}) + Be16(23)));
    // RGB8 words hold three colour bytes and a run count in the low 7 bits; a count of 0 moves it
    // to the next byte. The runs 5, 13 and 6 fill the 6 x 4 pixels, as 3, 9 and 23 fill the 7 x 5
    // of the RGBN picture.
    std::string rgb8 =
        Form("RGB8", Bmhd(6, 4, 25, 0, 4) + Chunk("BODY", Be32(0x10203005) + Be32(0xFF800000) +
                                                              Bytes({13}) + Be32(0x0A0B0C06)));
    // Six-plane pictures whose CAMG does not ask for hold-and-modify, with every value of 0 to 63:
    // the CMAP holds 32 colours for half-brite and 64 for the plain picture.
    std::vector<std::vector<uint32_t>> sixPlaneRows(4, std::vector<uint32_t>(16));
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t x = 0; x < 16; x++)
            sixPlaneRows[y][x] = y * 16 + x;
    auto sixPlanes = [&](uint32_t camg, int colours) {
        return Form("ILBM", Bmhd(16, 4, 6) + Chunk("CMAP", cmap.substr(0, 3 * colours)) +
                                Chunk("CAMG", Be32(camg)) +
                                Chunk("BODY", PlanarBody(sixPlaneRows, 6)));
    };
    struct Case {
        const char* name;
        std::string bytes;
    } const kCases[] = {
        {"six planes, extra half-brite", sixPlanes(0x80, 32)},
        {"six planes, a CAMG without hold-and-modify", sixPlanes(0, 64)},
        {"PBM, even width", pbm(20, 3, 0)},
        {"PBM, byterun1", pbm(34, 3, 1)},
        {"RGBN", rgbn},
        {"RGB8", rgb8},
    };
    for (const auto& c : kCases) {
        std::string path = UniqueTestPath(".iff");
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        std::string expected = PictureBytes(rastertest::DecodeToolOutput({"ilbmtoppm", path}));
        EXPECT_EQ(RgbOf(c.bytes), expected) << c.name;
        // With PIXEL_ANY the image may keep its palette, yet the flattened colours must be the
        // same.
        EXPECT_EQ(RgbOf(c.bytes, PIXEL_ANY), expected) << c.name;
    }
}

TEST(IffReader, ColourMapsAndPlanarVariants) {
    const std::vector<std::vector<uint32_t>> twoPixels = {{0, 1}};
    // The first two cases differ in one map value: with none above 15 the map is scaled by 17 (7
    // becomes 119), while a single 16 leaves the whole map as it is. In the case about low bits,
    // 0x2F turns red 0x12 into 0xF2 and 0x35 then turns green 0x34 into 0x54, starting from colour
    // 0.
    struct Case {
        const char* name;
        std::string bytes;
        std::string rgb;
    } const kCases[] = {
        {"4-bit colour map scaled",
         Form("ILBM", Bmhd(2, 1, 1) + Chunk("CMAP", Bytes({15, 0, 0, 0, 7, 1})) +
                          Chunk("BODY", PlanarBody(twoPixels, 1))),
         Bytes({255, 0, 0, 0, 119, 17})},
        {"8-bit colour map kept",
         Form("ILBM", Bmhd(2, 1, 1) + Chunk("CMAP", Bytes({15, 0, 0, 0, 16, 1})) +
                          Chunk("BODY", PlanarBody(twoPixels, 1))),
         Bytes({15, 0, 0, 0, 16, 1})},
        {"no colour map: identity ramp",
         Form("ILBM", Bmhd(2, 1, 1) + Chunk("BODY", PlanarBody(twoPixels, 1))),
         Bytes({0, 0, 0, 1, 1, 1})},
        // Control 2 data 15 sets red's high bits; control 1 data 5 then sets blue's.
        {"HAM6 without CAMG",
         Form("ILBM", Bmhd(2, 1, 6) + Chunk("BODY", PlanarBody({{0x2F, 0x15}}, 6))),
         Bytes({0xF0, 0, 0, 0xF0, 0, 0x50})},
        // The sixth plane of a half-brite picture halves colour 15 of the map.
        {"extra half-brite",
         Form("ILBM", Bmhd(2, 1, 6) +
                          Chunk("CMAP", std::string(45, '\0') + Bytes({0x80, 0x41, 0xFE})) +
                          Chunk("CAMG", Be32(0x80)) + Chunk("BODY", PlanarBody({{47, 15}}, 6))),
         Bytes({0x40, 0x20, 0x7F, 0x80, 0x41, 0xFE})},
        {"HAM keeps the low bits",
         Form("ILBM", Bmhd(2, 1, 6) + Chunk("CMAP", Bytes({0x12, 0x34, 0x56})) +
                          Chunk("BODY", PlanarBody({{0x2F, 0x35}}, 6))),
         Bytes({0xF2, 0x34, 0x56, 0xF2, 0x54, 0x56})},
        {"12 planes: levels times 17",
         Form("ILBM", Bmhd(1, 1, 12) + Chunk("BODY", PlanarBody({{0x3A1}}, 12))),
         Bytes({17, 10 * 17, 3 * 17})},
        {"24 planes: identity levels",
         Form("ILBM", Bmhd(1, 1, 24) + Chunk("BODY", PlanarBody({{0x563412}}, 24))),
         Bytes({0x12, 0x34, 0x56})},
        // Odd rows carry a pad byte (99 here), as DPaint writes them.
        {"PBM of odd width",
         Form("PBM ", Bmhd(3, 2, 8) +
                          Chunk("CMAP", Bytes({0, 0, 0, 90, 90, 90, 50, 60, 70, 10, 20, 30})) +
                          Chunk("BODY", Bytes({0, 1, 2, 99, 3, 0, 1, 99}))),
         Bytes({0, 0, 0, 90, 90, 90, 50, 60, 70, 10, 20, 30, 0, 0, 0, 90, 90, 90})},
        {"unknown chunks and a CAMG of 2 bytes",
         Form("ILBM", Chunk("ANNO", "odd") + Bmhd(2, 1, 1) + Chunk("CAMG", Be16(0)) +
                          Chunk("CMAP", Bytes({1, 2, 3, 200, 100, 50})) +
                          Chunk("BODY", PlanarBody(twoPixels, 1))),
         Bytes({1, 2, 3, 200, 100, 50})},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(RgbOf(c.bytes), c.rgb) << c.name;

    // As a palette image, a picture without colour map gets the ramp's 2^planes levels.
    Loaded palette =
        LoadIff(Form("ILBM", Bmhd(4, 1, 2) + Chunk("BODY", PlanarBody({{0, 1, 2, 3}}, 2))));
    ASSERT_EQ(palette.result, 0u);
    EXPECT_EQ(palette.image->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(palette.image->paletteEntries, 4);
    EXPECT_EQ(ImageRgbBytes(palette.image.get()), Bytes({0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
}

TEST(IffReader, Transparency) {
    const std::string cmap = Chunk("CMAP", Bytes({10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3}));
    const std::vector<std::vector<uint32_t>> values = {{0, 1, 2, 3}};
    // A mask bit of 1 means opaque. In the genlock case the low four bits of a word are the
    // genlock bit and a 3-bit count: 0xF002 is two opaque red pixels, 0x0F0A (binary 1010 at the
    // end) two transparent green ones.
    struct Case {
        const char* name;
        std::string bytes;
        int32_t hasAlpha;
        std::string rgba;
    } const kCases[] = {
        {"mask plane",
         Form("ILBM",
              Bmhd(4, 1, 2, 1) + cmap + Chunk("BODY", PlanarBody(values, 2, {{1, 0, 1, 0}}))),
         1, Bytes({10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255, 1, 2, 3, 0})},
        {"transparent colour",
         Form("ILBM", Bmhd(4, 1, 2, 2, 0, 2) + cmap + Chunk("BODY", PlanarBody(values, 2))), 1,
         Bytes({10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 0, 1, 2, 3, 255})},
        {"lasso gives no alpha",
         Form("ILBM", Bmhd(4, 1, 2, 3, 0, 2) + cmap + Chunk("BODY", PlanarBody(values, 2))), 0,
         Bytes({10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255})},
        {"deep with mask plane",
         Form("ILBM",
              Bmhd(2, 1, 24, 1) + Chunk("BODY", PlanarBody({{0x010203, 0x040506}}, 24, {{0, 1}}))),
         1, Bytes({3, 2, 1, 0, 6, 5, 4, 255})},
        {"PBM transparent colour",
         Form("PBM ", Bmhd(4, 1, 8, 2, 0, 1) + cmap + Chunk("BODY", Bytes({0, 1, 2, 3}))), 1,
         Bytes({10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255, 1, 2, 3, 255})},
        {"RGBN genlock", Form("RGBN", Bmhd(4, 1, 13) + Chunk("BODY", Be16(0xF002) + Be16(0x0F0A))),
         1, Bytes({255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0})},
    };
    for (const auto& c : kCases) {
        Loaded loaded = LoadIff(c.bytes, PIXEL_RGB, 1);
        ASSERT_EQ(loaded.result, 0u) << c.name;
        EXPECT_EQ(loaded.image->hasAlpha, c.hasAlpha) << c.name;
        EXPECT_EQ(ImageRgbBytes(loaded.image.get(), true), c.rgba) << c.name;
        // The same file loaded without asking for alpha must succeed and report none, even where
        // it has a mask or a transparent colour.
        Loaded withoutAlpha = LoadIff(c.bytes, PIXEL_RGB, 0);
        ASSERT_EQ(withoutAlpha.result, 0u) << c.name;
        EXPECT_EQ(withoutAlpha.image->hasAlpha, 0) << c.name;
    }
}

TEST(IffReader, RunsCrossRowEnds) {
    // Count bits 0, then the byte 0, then the word 300: 300 pixels over rows of 7.
    std::string rgbn = Form("RGBN", Bmhd(7, 43, 13) + Chunk("BODY", Be16(0x8420) + Bytes({0}) +
                                                                        Be16(300) + Be16(0x0F01)));
    std::string rgb = RgbOf(rgbn);
    // This has to stop the test: after a failed load rgb is empty and the substr calls below would
    // throw.
    ASSERT_EQ(rgb.size(), 7u * 43 * 3);
    // Pixel 299, the last of the long run, is column 5 of row 42; the one-pixel green run fills
    // column 6 and completes the 7 x 43 = 301 pixels.
    EXPECT_EQ(rgb.substr(299 * 3, 3), Bytes({0x88, 0x44, 0x22}));
    EXPECT_EQ(rgb.substr(300 * 3, 3), Bytes({0, 0xFF, 0}));
    // A zero extended count is refused.
    std::string zero =
        Form("RGBN", Bmhd(2, 1, 13) + Chunk("BODY", Be16(0x8420) + Bytes({0}) + Be16(0)));
    EXPECT_EQ(LoadIff(zero).result, ERR_UNSUPPORTED);
}

TEST(IffReader, ResolutionAndErrors) {
    const std::string body = Chunk("BODY", PlanarBody({{0, 1}}, 1));
    Loaded dpi = LoadIff(Form("ILBM", Bmhd(2, 1, 1) + Chunk("DPI ", Be16(300) + Be16(300)) + body));
    ASSERT_EQ(dpi.result, 0u);
    // Resolution is 16.16 fixed point, so 300 dpi is 300 << 16.
    EXPECT_EQ(dpi.image->xResolution, 300 << 16);
    EXPECT_EQ(dpi.image->yResolution, 300 << 16);
    // A DPI chunk of two 32-bit values does not fail the load; the horizontal resolution stays 0.
    Loaded longDpi =
        LoadIff(Form("ILBM", Bmhd(2, 1, 1) + Chunk("DPI ", Be32(300) + Be32(300)) + body));
    ASSERT_EQ(longDpi.result, 0u);
    EXPECT_EQ(longDpi.image->xResolution, 0);

    // Two bytes short of the 20 that Bmhd writes.
    std::string shortBmhd = Chunk("BMHD", std::string(18, '\0'));
    // The header claims two rows but the body holds one, which makes a normal load run out of
    // data.
    std::string twoRows = Form("ILBM", Bmhd(2, 2, 1) + body);
    // A malformed or unsupported structure gives ERR_UNSUPPORTED, data that ends too early
    // ERROR_HANDLE_EOF. The 30-byte cut leaves 12 bytes of FORM header, 8 of chunk header and 10
    // of the 20 BMHD bytes.
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
    } const kCases[] = {
        {"not a FORM", "LIST" + twoRows.substr(4), ERR_UNSUPPORTED},
        {"FORM size 4", "FORM" + Be32(4) + "ILBM", ERR_UNSUPPORTED},
        {"unknown form type", Form("ACBM", Bmhd(2, 1, 1) + body), ERR_UNSUPPORTED},
        {"BMHD of 18 bytes", Form("ILBM", shortBmhd + body), ERR_UNSUPPORTED},
        {"no BODY", Form("ILBM", Bmhd(2, 1, 1) + Chunk("CMAP", Bytes({1, 2, 3}))), ERR_UNSUPPORTED},
        {"END before BODY", Form("ILBM", Bmhd(2, 1, 1) + Chunk("END ", "") + body),
         ERR_UNSUPPORTED},
        {"PBM of 4 planes", Form("PBM ", Bmhd(2, 1, 4) + body), ERR_UNSUPPORTED},
        {"PBM with mask plane", Form("PBM ", Bmhd(2, 1, 8, 1) + body), ERR_UNSUPPORTED},
        {"RGBN of 12 planes", Form("RGBN", Bmhd(2, 1, 12) + body), ERR_UNSUPPORTED},
        {"ILBM without planes", Form("ILBM", Bmhd(8000, 8000, 0) + Chunk("BODY", "")),
         ERR_UNSUPPORTED},
        {"25 planes ILBM", Form("ILBM", Bmhd(2, 1, 25) + body), ERR_UNSUPPORTED},
        {"compression 2", Form("ILBM", Bmhd(2, 1, 1, 0, 2) + body), ERR_UNSUPPORTED},
        {"rows beyond the data", twoRows, ERROR_HANDLE_EOF},
        {"header cut short", twoRows.substr(0, 30), ERROR_HANDLE_EOF},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(LoadIff(c.bytes).result, c.result) << c.name;

    // Counting pages succeeds on the very file that fails above with ERROR_HANDLE_EOF, so it must
    // not depend on the body having its full rows.
    auto counting = NewImage(PIXEL_ANY, 0, LOADFLAG_COUNT_PAGES);
    EXPECT_EQ(LoadFromBytes(LoadIffImage, twoRows, counting.get()), 0u);
    EXPECT_EQ(counting->pageCount, 1);
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_IFF);
    EXPECT_EQ(entry.Load, LoadIffImage);
    // IFF is registered for reading alone; code that saves through the registry has to expect a
    // null Save.
    EXPECT_EQ(entry.Save, nullptr);
}

} // namespace iff_test
} // namespace
