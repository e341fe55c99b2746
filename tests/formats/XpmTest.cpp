/*
 * Tests the XPM loader on pixmaps built as text in memory and on files written by ImageMagick and
 * ppmtoxpm. Xpm() puts the text together, LoadXpm() decodes it into a fresh image and keeps the
 * result code, and the tests compare the pixels with bytes written out by hand or with what
 * ImageMagick reads. ColorOf() narrows this to a single pixel, so a colour definition is judged by
 * the colour it yields. Other tests cover the name table, page counting, cancelling and the
 * registry entry.
 */
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/xpm/XpmCodec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/CodecOracle.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace xpm_test {

using codectest::FirstSampleDifference;
using codectest::ImageRgbBytes;
using codectest::LoadFromBytes;
using codectest::MagickPixels;
using codectest::MagickPixelsOfEach;
using codectest::PixelsOf;

// A pixmap from its parts: the values line, the colour lines and the pixel rows.
std::string Xpm(const std::string& values, const std::vector<std::string>& colors,
                const std::vector<std::string>& rows,
                const std::string& head = "/* XPM */\nstatic char *x[] = {\n") {
    // The head ends with the opening brace, so a test can swap the comment and declaration while
    // the quoted lines stay the same.
    std::string text = head + "\"" + values + "\",\n";
    for (const auto& color : colors)
        text += "\"" + color + "\",\n";
    for (size_t i = 0; i < rows.size(); i++)
        text += "\"" + rows[i] + (i + 1 < rows.size() ? "\",\n" : "\"\n};\n");
    return text;
}

struct Loaded {
    ImagePtr image;
    uint32_t result;
};

Loaded LoadXpm(const std::string& text, int32_t format = PIXEL_ANY, int32_t alpha = 0) {
    Loaded loaded{NewImage(format, alpha), 0};
    loaded.result = LoadFromBytes(LoadXpmImage, text, loaded.image.get());
    return loaded;
}

// The colour a one-pixel pixmap with this colour definition gets, as RGB bytes.
std::string ColorOf(const std::string& definition) {
    Loaded loaded = LoadXpm(Xpm("1 1 1 1", {"a " + definition}, {"a"}), PIXEL_RGB);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return a string. A failed load gives an empty string, which differs from the three bytes
    // each case expects.
    EXPECT_EQ(loaded.result, 0u) << definition;
    return loaded.result == 0 ? ImageRgbBytes(loaded.image.get()) : "";
}

TEST(XpmReader, ColourValuesAndKeyPriorities) {
    // With more than two digits per channel the two leading ones are kept: #123456789ABC splits
    // into 1234, 5678 and 9ABC and gives 12, 56, 9A. Five digits do not divide into three
    // channels, so the pixel ends up black. In "s c c #00ff00" the first c is the symbol that s
    // consumes and the second is the key. grey50 is half of 255, rounded up from 127.5 to 128.
    struct Case {
        const char* name;
        const char* definition;
        std::string rgb;
    } const kCases[] = {
        {"c outranks a later m", "c #FF0000 m white", Bytes({255, 0, 0})},
        {"c outranks an earlier m", "m white c #ff0000", Bytes({255, 0, 0})},
        {"g outranks a later g4", "g grey50 g4 black", Bytes({128, 128, 128})},
        {"the later of equal keys wins", "m black m white", Bytes({255, 255, 255})},
        {"s skips its symbol", "s c c #00ff00", Bytes({0, 255, 0})},
        {"three digits", "c #FFF", Bytes({255, 255, 255})},
        {"twelve digits", "c #123456789ABC", Bytes({0x12, 0x56, 0x9A})},
        {"nine digits", "c #12345678A", Bytes({0x12, 0x45, 0x78})},
        {"five digits leave no colour", "c #12345", Bytes({0, 0, 0})},
        {"grey50", "c grey50", Bytes({128, 128, 128})},
        {"gray100", "c GRAY100", Bytes({255, 255, 255})},
        {"bare grey from the table", "c grey", Bytes({190, 190, 190})},
        {"name in mixed case", "c LightSlateBlue", Bytes({132, 112, 255})},
        {"unknown name leaves no colour", "c nosuchcolour", Bytes({0, 0, 0})},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ColorOf(c.definition), c.rgb) << c.name;
}

TEST(XpmReader, ColourNames) {
    uint8_t r, g, b, a;
    // A name that merely begins with None still counts as found, with alpha 0.
    EXPECT_EQ(LookupNamedColor(&r, &g, &b, &a, "NoneAtAll"), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(LookupNamedColor(&r, &g, &b, &a, "DarkGray"), 0);
    // The OR is 0 only if all four are, so a name that is not found must also clear the outputs.
    EXPECT_EQ(r | g | b | a, 0);
    EXPECT_EQ(LookupNamedColor(&r, &g, &b, &a, "aliceblue"), 1);
    EXPECT_EQ(Bytes({r, g, b, a}), Bytes({240, 248, 255, 255}));
    // Strictly ascending strcmp order also rules out duplicate names. Starting at 1 keeps i - 1
    // inside the table.
    for (int32_t i = 1; i < NamedColorCount; i++)
        ASSERT_LT(std::strcmp(NamedColorTable[i - 1].name, NamedColorTable[i].name), 0) << i;
}

TEST(XpmReader, HeaderForms) {
    const std::vector<std::string> colors = {"a c #ff0000"};
    struct Case {
        const char* name;
        std::string head;
        uint32_t result;
    } const kCases[] = {
        {"plain", "/* XPM */\nstatic char *x[] = {\n", 0},
        {"comment without blanks", "/*XPM*/ static char *x[]={", 0},
        {"lower-case word", "/* xpm */\nstatic char *x[] = {\n", 0},
        {"const declaration", "/* XPM */\nstatic const char *x[] = {\n", 0},
        {"comment between lines", "/* XPM */\nstatic char*x[]={/* v */\n", 0},
        {"four-letter word", "/* XPM2 */\nstatic char *x[] = {\n", ERR_UNSUPPORTED},
        {"no comment", "static char *x[] = {\n", ERR_UNSUPPORTED},
        {"other declaration", "/* XPM */\nstatic int x[] = {\n", ERR_UNSUPPORTED},
    };
    for (const auto& c : kCases) {
        Loaded loaded = LoadXpm(Xpm("2 1 1 1", colors, {"aa"}, c.head));
        EXPECT_EQ(loaded.result, c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(ImageRgbBytes(loaded.image.get()), Bytes({255, 0, 0, 255, 0, 0})) << c.name;
        }
    }
    for (const char* values : {"1 1 0 1", "1 1 1 0", "1 1 -1 1"})
        EXPECT_EQ(LoadXpm(Xpm(values, colors, {"a"})).result, ERR_UNSUPPORTED) << values;
    // The numbers are there but not inside quotes, so there is no values line to find.
    EXPECT_EQ(LoadXpm("/* XPM */ static char *x[] = { 1 1 1 1 };").result, ERR_UNSUPPORTED);
    // A colour count that the data cannot hold is refused before the table is made.
    EXPECT_EQ(LoadXpm(Xpm("1 1 100000 1", colors, {"a"})).result, ERR_UNSUPPORTED);
}

TEST(XpmReader, OutputFormatAndTransparency) {
    const std::string text =
        Xpm("3 2 3 1", {"a c #0000ff", "b c None", "c c #00FF00"}, {"abc", "cba"});
    // z has no colour line; a and c fill palette entries 0 and 1, so z comes out blue like a.
    Loaded palette = LoadXpm(Xpm("3 1 2 1", {"a c #0000ff", "c c #00FF00"}, {"acz"}));
    ASSERT_EQ(palette.result, 0u);
    EXPECT_EQ(palette.image->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(palette.image->paletteEntries, 2);
    EXPECT_EQ(palette.image->sourceBitsPerPixel, 8);
    // The unknown key z is index 0.
    EXPECT_EQ(ImageRgbBytes(palette.image.get()), Bytes({0, 0, 255, 0, 255, 0, 0, 0, 255}));

    Loaded withAlpha = LoadXpm(text, PIXEL_RGB, 1);
    ASSERT_EQ(withAlpha.result, 0u);
    EXPECT_EQ(withAlpha.image->pixelFormat, PIXEL_RGB);
    EXPECT_EQ(withAlpha.image->hasAlpha, 1);
    // Four bytes per pixel, rows abc and cba: the pixels of b are 0 in all four bytes, and those
    // of a and c have alpha 255.
    EXPECT_EQ(ImageRgbBytes(withAlpha.image.get(), true),
              Bytes({0, 0,   255, 255, 0, 0, 0, 0, 0, 255, 0,   255,
                     0, 255, 0,   255, 0, 0, 0, 0, 0, 0,   255, 255}));
    // A transparent colour makes the output RGB even without alpha asked for.
    Loaded noAlpha = LoadXpm(text, PIXEL_ANY, 0);
    ASSERT_EQ(noAlpha.result, 0u);
    EXPECT_EQ(noAlpha.image->pixelFormat, PIXEL_RGB);
    EXPECT_EQ(noAlpha.image->hasAlpha, 0);
}

TEST(XpmReader, ManyColoursReadAsRgb) {
    // 257 colours are one more than an 8-bit palette index can address, so the loader has to give
    // RGB although a palette is asked for.
    std::vector<std::string> colors;
    std::string row;
    for (int i = 0; i < 257; i++) {
        // Two letters make each key unique: i = 0 is "Aa", i = 200 is "Hs" (7 * 26 + 18) and i =
        // 256 is "Jw" (9 * 26 + 22).
        std::string key = {static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26)};
        char hex[8];
        // Seven characters and the terminator fill hex exactly. Red is i modulo 256, so colour 256
        // repeats the black of colour 0.
        std::snprintf(hex, sizeof(hex), "#%02x0000", i % 256);
        colors.push_back(key + " c " + hex);
        row += key;
    }
    Loaded loaded = LoadXpm(Xpm("257 1 257 2", colors, {row}), PIXEL_PALETTE);
    ASSERT_EQ(loaded.result, 0u);
    EXPECT_EQ(loaded.image->pixelFormat, PIXEL_RGB);
    EXPECT_EQ(loaded.image->sourceBitsPerPixel, 16);
    std::string rgb = ImageRgbBytes(loaded.image.get());
    // Pixel n has colour n, and its red is at byte 3 * n. Without the cast a signed char would
    // turn 200 into -56.
    EXPECT_EQ(static_cast<uint8_t>(rgb[3 * 200]), 200);
    EXPECT_EQ(static_cast<uint8_t>(rgb[3 * 256]), 0);
}

TEST(XpmReader, RowsShortMissingOrHoldingDelimiters) {
    // Keys of three characters sort into a table searched by key; ',' and "/*" in a key are
    // part of the string, not a row end or a comment.
    const std::vector<std::string> colors = {"/*, c #ff0000", "z}x c #00ff00", "q\\\"q c #0000ff"};
    // The backslash before the quote is dropped on reading, so that key counts as three
    // characters. The second row holds one key of three and the third row two; the missing pixels
    // take index 0, which is red.
    Loaded loaded = LoadXpm(Xpm("3 3 3 3", colors, {"/*,z}xq\\\"q", "z}x", "q\\\"q/*,"}));
    ASSERT_EQ(loaded.result, 0u);
    EXPECT_EQ(loaded.image->pixelFormat, PIXEL_PALETTE);
    const std::string red = Bytes({255, 0, 0}), green = Bytes({0, 255, 0}),
                      blue = Bytes({0, 0, 255});
    // Palette order is key order: "/*," < "q\"q" < "z}x"; index 0 fills what is short.
    EXPECT_EQ(ImageRgbBytes(loaded.image.get()),
              red + green + blue + green + red + red + blue + red + red);

    // A file cut after its first row: the rows it does not reach are black.
    std::string full = Xpm("2 3 1 1", {"a c white"}, {"aa", "aa", "aa"});
    // find lands on the first row, since the lines before it hold no "aa"; 5 takes in both keys,
    // the quote, the comma and the newline.
    std::string cut = full.substr(0, full.find("aa") + 5) + "\n\n\n";
    Loaded truncated = LoadXpm(cut, PIXEL_RGB);
    ASSERT_EQ(truncated.result, 0u);
    // Two white pixels are six bytes of 255, then two missing rows of 2 * 3 bytes are 0. A row
    // that is short takes index 0, but a row that is absent does not: index 0 is white here.
    EXPECT_EQ(ImageRgbBytes(truncated.image.get()), std::string(6, '\xff') + std::string(12, '\0'));
    // Too few bytes left for one row's keys: nothing to read.
    std::string tiny = Xpm("500 2 1 1", {"a c white"}, {"a"});
    // A row of 500 one-character keys needs far more bytes than follow the colour line, and the
    // load fails with end of file instead of padding.
    EXPECT_EQ(LoadXpm(tiny).result, ERROR_HANDLE_EOF);
}

TEST(XpmReader, CountPagesAndCancel) {
    const std::string text = Xpm("1 2 1 1", {"a c white"}, {"a", "a"});
    auto counting = NewImage(PIXEL_ANY, 0, LOADFLAG_COUNT_PAGES);
    EXPECT_EQ(LoadFromBytes(LoadXpmImage, text, counting.get()), 0u);
    EXPECT_EQ(counting->pageCount, 1);
    EXPECT_EQ(counting->width, 0);
    codectest::ScriptedProgress progress;
    progress.cancelAtStep = 1;
    auto image = NewImage(PIXEL_ANY);
    EXPECT_EQ(LoadFromBytes(LoadXpmImage, text, image.get(), &progress), ERR_CANCELLED);
    EXPECT_EQ(progress.begins, std::vector<int32_t>{2});
}

// The oracles' pixmaps: ImageMagick's key characters include ',', '/' and '*', so pictures
// with more than 17 colours carry a ',' key.
TEST(XpmReader, OracleFilesLoadToTheirPixels) {
    struct Case {
        const char* name;
        int32_t width, height;
        uint32_t levels;     // per channel
        const char* command; // {in} the PPM, {out} the XPM
        // ImageMagick reduces a picture of many colours to 256 when it writes a pixmap, so the
        // pixels to match are those it reads back; ppmtoxpm keeps every colour, under X11 names
        // that ImageMagick does not know, so its files match the picture itself.
        bool readBack;
    } const kCases[] = {
        {"ImageMagick, few colours", 13, 7, 2, "{convert} {in} {out}", true},
        {"ImageMagick, ',' keys", 31, 17, 4, "{convert} {in} {out}", true},
        {"ImageMagick, two characters", 40, 30, 8, "{convert} {in} {out}", true},
        {"ppmtoxpm", 25, 9, 4, "ppmtoxpm {in} > {out} 2>/dev/null", false},
        {"ppmtoxpm, many colours", 64, 20, 16, "ppmtoxpm {in} > {out} 2>/dev/null", false},
    };
    // Every pixmap is made first, ImageMagick's in one run, and ImageMagick's pixels of all of
    // them come in a second.
    uint32_t seed = 7;
    std::vector<std::string> xpms;
    std::vector<ShellLine> lines;
    std::vector<PixelsOf> reads;
    for (const auto& c : kCases) {
        // Samples run from 0 to levels - 1 and are stretched to 255: 4 levels give 0, 85, 170 and
        // 255, so at most 64 colours, and 16 levels at most 4096. A new seed per case gives each
        // its own repeatable picture.
        auto picture = rastertest::Rescaled(
            rastertest::RandomPicture(c.width, c.height, 3, c.levels - 1, seed++), 255);
        std::string ppm = UniqueTestPath(".ppm");
        xpms.push_back(UniqueTestPath(".xpm"));
        ASSERT_TRUE(WriteWholeFile(ppm, rastertest::EncodeNetpbm(picture)));
        lines.push_back({c.command, {{"{in}", ppm}, {"{out}", xpms.back()}}});
        reads.push_back({c.readBack ? xpms.back() : ppm, "rgb"});
    }
    // This must run before the reads, since some of them open the pixmaps it writes.
    RunShellLinesChecked(lines);
    std::vector<std::string> pixels;
    ASSERT_EQ(MagickPixelsOfEach(reads, pixels), "");
    for (size_t n = 0; n < std::size(kCases); ++n) {
        const auto& c = kCases[n];
        const std::string& xpm = xpms[n];
        const std::string& expected = pixels[n];
        std::string text;
        ASSERT_TRUE(ReadWholeFile(xpm, text));
        for (int32_t format : {PIXEL_ANY, PIXEL_RGB}) {
            Loaded loaded = LoadXpm(text, format);
            ASSERT_EQ(loaded.result, 0u) << c.name;
            EXPECT_EQ(loaded.image->width, c.width);
            EXPECT_EQ(FirstSampleDifference(ImageRgbBytes(loaded.image.get()), expected, 3), "")
                << c.name << " " << xpm;
        }
    }
}

TEST(XpmReader, ImageMagickTransparencyLoadsAsAlpha) {
    std::string png = UniqueTestPath(".png"), xpm = UniqueTestPath(".xpm");
    RunToolChecked(Argv{tool::kConvert}
                       .Options("-size 6x4 xc:red -alpha set -region 3x2+1+1 -alpha transparent")
                       .Add(png));
    RunToolChecked({tool::kConvert, png, xpm});
    std::string expected, text;
    // The reference is the PNG, not the pixmap, so the alpha is compared with what went into the
    // conversion.
    ASSERT_EQ(MagickPixels(png, "rgba", expected), "");
    ASSERT_TRUE(ReadWholeFile(xpm, text));
    Loaded loaded = LoadXpm(text, PIXEL_RGB, 1);
    ASSERT_EQ(loaded.result, 0u);
    ASSERT_EQ(loaded.image->hasAlpha, 1);
    std::string got = ImageRgbBytes(loaded.image.get(), true);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i += 4) {
        EXPECT_EQ(got[i + 3], expected[i + 3]) << i / 4;
        // Under alpha 0 the colour is not compared, since it is invisible and a pixmap's None
        // carries none.
        if (expected[i + 3] != 0) {
            EXPECT_EQ(got.substr(i, 3), expected.substr(i, 3)) << i / 4;
        }
    }
}

TEST(XpmReader, RegistryRow) {
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_XPM);
    EXPECT_EQ(entry.Load, LoadXpmImage);
    // The format can be loaded but not saved.
    EXPECT_EQ(entry.Save, nullptr);
}

} // namespace xpm_test
} // namespace
