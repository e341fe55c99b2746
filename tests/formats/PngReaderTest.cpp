/*
 * Checks the PNG reader by handing it small PNG files assembled in memory and comparing pixels,
 * palettes, page figures, error codes and progress calls with expectations written out by hand.
 * Helpers build chunks and compressed rows, LoadPngBytes runs the reader over the resulting bytes,
 * and the returned object gives the code, the image and its rows. Two tests read a PNG suite from
 * disk instead; one of them compares the good files pixel by pixel with ImageMagick's decoding.
 * The fixture's tests share one piece of global state, the override of available memory, which is
 * set before a test and reset after it. The pass geometry test needs no file: it fills a codec
 * state and calls the pass functions directly.
 */
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/PagedRowBuffer.h"
#include "core/ProgressSink.h"
#include "formats/FormatRegistry.h"
#include "tests/formats/PngTestSupport.h"
#include "tests/support/TestSupport.h"

#include <dirent.h>

#include <algorithm>

namespace {
namespace png_reader_test {

using namespace pngtest;

// The override is global and outlives a test body, so both halves are needed: a test may put its
// own figure over the 64 MiB set here, as the one on unreached rows does, and TearDown runs even
// after a failed ASSERT, so that figure does not leak into the next test.
class PngReaderTest : public ::testing::Test {
protected:
    // Window sizes come from a fixed memory figure, not from the machine.
    void SetUp() override { SetAvailableMemoryOverride(64ull << 20); }
    // Zero takes the place of a real figure here and withdraws the override.
    void TearDown() override { SetAvailableMemoryOverride(0); }
};

// Written as 0xRRGGBB, while decoded pixels come out blue first: entry 0, 0x102030, is expected as
// the bytes 0x30, 0x20, 0x10. Its four entries cover exactly the indices a 2-bit pixel can hold.
const std::string kFourColours = Plte({0x102030, 0x405060, 0x708090, 0xA0B0C0});

// The request and the result are listed apart because a request is not always met in full. Alpha
// comes back only if PIXEL_RGB and alpha are both asked for and the file has an alpha channel; 16
// bits come back only where the samples have 16, so a palette image asked for RGB at 16 bits still
// gives 8.
TEST_F(PngReaderTest, UnpacksEachLayoutAsAsked) {
    struct Case {
        const char* name;
        // Ihdr takes width, height, bit depth and colour type, then optionally the interlace,
        // compression and filter methods.
        std::string ihdr;
        std::string before;          // chunks between IHDR and IDAT
        // Each row starts with its filter type, so a row of three 8-bit grey pixels takes four
        // bytes here.
        std::string raw;             // the rows with their filter bytes
        int32_t format, alpha, bits; // the request
        // gotSourceBits describes a pixel as stored in the file, over all its channels, whatever
        // was asked for: 16-bit RGB gives 48 even when it is delivered at 8 bits, and 8-bit grey
        // with alpha gives 16.
        int32_t gotFormat, gotAlpha, gotBits, gotSourceBits;
        // Colour pixels are blue, green, red and then alpha if present; 16-bit samples have their
        // low byte first, the reverse of the file's order.
        std::vector<std::string> rows; // the pixel bytes of each row
    };
    // Small grey samples are stretched to the full range: 0x1B is 00 01 10 11 in bits, so the
    // pixels are 0, 1, 2, 3 times 85, and 4-bit samples are multiplied by 17. The filters add
    // modulo 256: Sub gives 250 + 15 = 265, kept as 9. Average rounds down: its second pixel is 6
    // + (9 + 20) / 2 = 6 + 14 = 20. In the upper-left Paeth case the second pixel has left 20,
    // above 0 and upper-left 10; the estimate 20 + 0 - 10 equals the upper-left, giving 1 + 10 =
    // 11.
    const Case cases[] = {
        {"grey 1 bit",
         Ihdr(8, 1, 1, 0),
         "",
         Bytes({0, 0xA5}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_GREY,
         0,
         8,
         1,
         {Bytes({255, 0, 255, 0, 0, 255, 0, 255})}},
        {"grey 2 bits",
         Ihdr(4, 1, 2, 0),
         "",
         Bytes({0, 0x1B}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_GREY,
         0,
         8,
         2,
         {Bytes({0, 85, 170, 255})}},
        {"grey 4 bits",
         Ihdr(2, 1, 4, 0),
         "",
         Bytes({0, 0x1F}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_GREY,
         0,
         8,
         4,
         {Bytes({17, 255})}},
        {"grey 2 bits as RGB",
         Ihdr(4, 1, 2, 0),
         "",
         Bytes({0, 0x1B}),
         PIXEL_RGB,
         0,
         8,
         PIXEL_RGB,
         0,
         8,
         2,
         {Bytes({0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255})}},
        {"grey 8 with alpha asked stays without",
         Ihdr(2, 1, 8, 0),
         "",
         Bytes({0, 7, 9}),
         PIXEL_RGB,
         1,
         8,
         PIXEL_RGB,
         0,
         8,
         8,
         {Bytes({7, 7, 7, 9, 9, 9})}},
        {"palette 2 bits keeps indices",
         Ihdr(4, 1, 2, 3),
         kFourColours,
         Bytes({0, 0x1B}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_PALETTE,
         0,
         8,
         2,
         {Bytes({0, 1, 2, 3})}},
        {"palette 2 bits as RGB",
         Ihdr(4, 1, 2, 3),
         kFourColours,
         Bytes({0, 0x1B}),
         PIXEL_RGB,
         1,
         16,
         PIXEL_RGB,
         0,
         8,
         2,
         {Bytes({0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70, 0xC0, 0xB0, 0xA0})}},
        {"palette index beyond the entries is black",
         Ihdr(4, 1, 2, 3),
         Plte({0x010203, 0x040506}),
         Bytes({0, 0x1B}),
         PIXEL_RGB,
         0,
         8,
         PIXEL_RGB,
         0,
         8,
         2,
         {Bytes({3, 2, 1, 6, 5, 4, 0, 0, 0, 0, 0, 0})}},
        {"palette 8 bits",
         Ihdr(3, 1, 8, 3),
         kFourColours,
         Bytes({0, 3, 0, 200}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_PALETTE,
         0,
         8,
         8,
         {Bytes({3, 0, 200})}},
        {"grey+alpha without request drops alpha",
         Ihdr(2, 1, 8, 4),
         "",
         Bytes({0, 10, 200, 20, 100}),
         PIXEL_ANY,
         1,
         8,
         PIXEL_GREY,
         0,
         8,
         16,
         {Bytes({10, 20})}},
        {"grey+alpha asked for alpha",
         Ihdr(2, 1, 8, 4),
         "",
         Bytes({0, 10, 200, 20, 100}),
         PIXEL_RGB,
         1,
         8,
         PIXEL_RGB,
         1,
         8,
         16,
         {Bytes({10, 10, 10, 200, 20, 20, 20, 100})}},
        {"grey+alpha asked for RGB",
         Ihdr(2, 1, 8, 4),
         "",
         Bytes({0, 10, 200, 20, 100}),
         PIXEL_RGB,
         0,
         8,
         PIXEL_RGB,
         0,
         8,
         16,
         {Bytes({10, 10, 10, 20, 20, 20})}},
        {"RGBA without request drops alpha",
         Ihdr(1, 1, 8, 6),
         "",
         Bytes({0, 1, 2, 3, 4}),
         PIXEL_ANY,
         1,
         8,
         PIXEL_RGB,
         0,
         8,
         32,
         {Bytes({3, 2, 1})}},
        {"RGBA asked for alpha",
         Ihdr(1, 1, 8, 6),
         "",
         Bytes({0, 1, 2, 3, 4}),
         PIXEL_RGB,
         1,
         8,
         PIXEL_RGB,
         1,
         8,
         32,
         {Bytes({3, 2, 1, 4})}},
        {"RGB 16 bits as 8",
         Ihdr(1, 1, 16, 2),
         "",
         Bytes({0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_RGB,
         0,
         8,
         48,
         {Bytes({0x9A, 0x56, 0x12})}},
        {"RGB 16 bits kept",
         Ihdr(1, 1, 16, 2),
         "",
         Bytes({0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}),
         PIXEL_ANY,
         0,
         16,
         PIXEL_RGB,
         0,
         16,
         48,
         {Bytes({0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12})}},
        {"grey 16 bits kept",
         Ihdr(1, 1, 16, 0),
         "",
         Bytes({0, 0x12, 0x34}),
         PIXEL_ANY,
         0,
         16,
         PIXEL_GREY,
         0,
         16,
         16,
         {Bytes({0x34, 0x12})}},
        {"grey+alpha 16 bits as RGBA 16",
         Ihdr(1, 1, 16, 4),
         "",
         Bytes({0, 0x12, 0x34, 0xAB, 0xCD}),
         PIXEL_RGB,
         1,
         16,
         PIXEL_RGB,
         1,
         16,
         32,
         {Bytes({0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0xCD, 0xAB})}},
        {"RGBA 16 bits as RGBA 8",
         Ihdr(1, 1, 16, 6),
         "",
         Bytes({0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}),
         PIXEL_RGB,
         1,
         8,
         PIXEL_RGB,
         1,
         8,
         64,
         {Bytes({0x9A, 0x56, 0x12, 0xDE})}},
        {"filter Sub",
         Ihdr(3, 1, 8, 0),
         "",
         Bytes({1, 10, 5, 250}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_GREY,
         0,
         8,
         8,
         {Bytes({10, 15, 9})}},
        {"filter Up",
         Ihdr(3, 2, 8, 0),
         "",
         Bytes({0, 10, 20, 30, 2, 1, 2, 250}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_GREY,
         0,
         8,
         8,
         {Bytes({10, 20, 30}), Bytes({11, 22, 24})}},
        {"filter Average",
         Ihdr(3, 2, 8, 0),
         "",
         Bytes({0, 10, 20, 30, 3, 4, 6, 8}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_GREY,
         0,
         8,
         8,
         {Bytes({10, 20, 30}), Bytes({9, 20, 33})}},
        {"filter Paeth takes left",
         Ihdr(3, 2, 8, 0),
         "",
         Bytes({0, 10, 10, 200, 4, 1, 1, 1}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_GREY,
         0,
         8,
         8,
         {Bytes({10, 10, 200}), Bytes({11, 12, 201})}},
        {"filter Paeth takes upper-left",
         Ihdr(3, 2, 8, 0),
         "",
         Bytes({0, 10, 0, 200, 4, 10, 1, 1}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_GREY,
         0,
         8,
         8,
         {Bytes({10, 0, 200}), Bytes({20, 11, 201})}},
        // The filters work on bytes: no carry from a sample's low byte into its high byte.
        {"filter Sub on 16-bit samples",
         Ihdr(2, 1, 16, 2),
         "",
         Bytes({1, 0, 1, 0, 2, 0, 3, 0, 0xFF, 1, 0, 0, 1}),
         PIXEL_ANY,
         0,
         16,
         PIXEL_RGB,
         0,
         16,
         48,
         {Bytes({3, 0, 2, 0, 1, 0, 4, 0, 2, 1, 0, 0})}},
        {"filter type 5 is taken as unfiltered",
         Ihdr(2, 1, 8, 0),
         "",
         Bytes({5, 7, 9}),
         PIXEL_ANY,
         0,
         8,
         PIXEL_GREY,
         0,
         8,
         8,
         {Bytes({7, 9})}},
    };
    for (const Case& c : cases) {
        // Puts the case's name into every failure message of this round, as the checks below are
        // shared by all cases.
        SCOPED_TRACE(c.name);
        Loaded loaded = LoadPngBytes(SimplePng(c.ihdr, c.raw, c.before), c.format, c.alpha, c.bits);
        // A failed load has no rows worth comparing. ASSERT leaves the whole test, so the cases
        // after a failing one are not run.
        ASSERT_EQ(loaded.code, 0u);
        CRasterImage& image = *loaded.image;
        EXPECT_EQ(image.pixelFormat, c.gotFormat);
        EXPECT_EQ(image.hasAlpha, c.gotAlpha);
        EXPECT_EQ(image.bitsPerChannel, c.gotBits);
        EXPECT_EQ(image.sourceBitsPerPixel, c.gotSourceBits);
        EXPECT_EQ(image.pageCount, 1);
        EXPECT_EQ(image.pageIndex, 0);
        // The loop below takes its row numbers from the expected rows, so a wrong count must stop
        // here before a row outside the image is asked for.
        ASSERT_EQ(image.rowCount, static_cast<int32_t>(c.rows.size()));
        for (size_t y = 0; y < c.rows.size(); ++y)
            EXPECT_EQ(loaded.RowBytes(static_cast<int32_t>(y), c.rows[y].size()), c.rows[y])
                << "row " << y;
    }
}

// A palette's length need not be a multiple of three or stay within 256 entries. 7 bytes make two
// entries and the seventh byte is dropped; 800 bytes would make 266, of which 256 are kept.
TEST_F(PngReaderTest, PaletteTakesWholeEntriesUpTo256) {
    struct Case {
        const char* name;
        std::string before;
        int32_t entries;
        // The initialisers follow RGBQUAD's field order of blue, green, red and reserved, so file
        // bytes 1, 2, 3 appear as {3, 2, 1, 0}.
        RGBQUAD first, last;
    };
    // Values repeat after 251 bytes, which does not line up with the three bytes of an entry or
    // with 256, so a wrong entry shows. Entry 255 starts at byte 765, and 765 % 251 = 12: its red,
    // green and blue are 12, 13 and 14, while entry 265, the last one given, starts with 42.
    std::string bytes800;
    for (int i = 0; i < 800; ++i)
        bytes800 += static_cast<char>(i % 251);
    const Case cases[] = {
        // 266 whole entries given, the 32 bytes after the 256th skipped.
        {"800 bytes",
         Chunk("PLTE", bytes800),
         256,
         {2, 1, 0, 0},
         {(765 + 2) % 251, (765 + 1) % 251, 765 % 251, 0}},
        {"7 bytes", Chunk("PLTE", Bytes({1, 2, 3, 4, 5, 6, 7})), 2, {3, 2, 1, 0}, {6, 5, 4, 0}},
        // A later palette replaces the earlier one.
        {"two palettes",
         kFourColours + Plte({0x0A0B0C}),
         1,
         {0x0C, 0x0B, 0x0A, 0},
         {0x0C, 0x0B, 0x0A, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One pixel of index 0 is enough, since only the palette is examined. Loading without a
        // requested format keeps the image a palette image, so GetPalette has something to return.
        Loaded loaded = LoadPngBytes(SimplePng(Ihdr(1, 1, 8, 3), Bytes({0, 0}), c.before));
        ASSERT_EQ(loaded.code, 0u);
        int32_t n = 0;
        const RGBQUAD* palette = loaded.image->GetPalette(&n);
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(n, c.entries);
        // The reserved byte is left out of the comparison, as it carries no colour.
        auto same = [](const RGBQUAD& a, const RGBQUAD& b) {
            return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed;
        };
        EXPECT_TRUE(same(palette[0], c.first));
        EXPECT_TRUE(same(palette[n - 1], c.last));
    }
    // After the shorter second palette the old entries are gone: index 2 is black.
    Loaded rgb = LoadPngBytes(
        SimplePng(Ihdr(1, 1, 8, 3), Bytes({0, 2}), kFourColours + Plte({0x0A0B0C})), PIXEL_RGB);
    // Index 2 was 0x708090 in the first palette. A reader that only overwrote the front of the old
    // table would still return that colour here.
    ASSERT_EQ(rgb.code, 0u);
    EXPECT_EQ(rgb.RowBytes(0, 3), Bytes({0, 0, 0}));
}

// The request is for RGB with alpha, so that a reader that turned tRNS into an alpha channel would
// be noticed. Expectations are the same for the whole table: the extra chunks must change neither
// the pixels nor the resolution.
TEST_F(PngReaderTest, ChunksItDoesNotInterpretAreSkipped) {
    const std::string ihdr = Ihdr(2, 1, 8, 2);
    const std::string raw = Bytes({0, 1, 2, 3, 4, 5, 6});
    const std::string idat = Chunk("IDAT", Compress(raw));
    const std::string iend = Chunk("IEND", "");
    struct Case {
        const char* name;
        std::string file;
    };
    // A wrong CRC is tolerated in an ancillary chunk, whose type starts with a small letter, but
    // the damaged-file test refuses the same error in a critical chunk before the image data. Once
    // the last row has been decoded the rest of the file no longer matters: bad chunks, two stray
    // bytes or a missing IEND still give a successful load.
    const Case cases[] = {
        {"tRNS gives no alpha",
         kSignature + ihdr + Chunk("tRNS", Bytes({0, 1, 0, 2, 0, 3})) + idat + iend},
        {"pHYs gives no resolution",
         kSignature + ihdr + Chunk("pHYs", Be32(2835) + Be32(2835) + "\x01") + idat + iend},
        {"unknown critical chunk", kSignature + ihdr + Chunk("ZZZZ", "data") + idat + iend},
        {"ancillary chunk with a wrong CRC",
         kSignature + ihdr + Chunk("tEXt", "a\0b", true) + idat + iend},
        {"PLTE in an RGB file", kSignature + ihdr + kFourColours + idat + iend},
        {"damaged chunks after the image data", kSignature + ihdr + idat +
                                                    Chunk("tEXt", "x", true) +
                                                    Chunk("ABCD", "", true) + "\x01\x02"},
        {"no IEND", kSignature + ihdr + idat},
        {"chunk after IEND", kSignature + ihdr + idat + iend + Chunk("IDAT", "junk")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = LoadPngBytes(c.file, PIXEL_RGB, 1);
        ASSERT_EQ(loaded.code, 0u);
        EXPECT_EQ(loaded.image->pixelFormat, PIXEL_RGB);
        EXPECT_EQ(loaded.image->hasAlpha, 0);
        EXPECT_EQ(loaded.image->xResolution, 0);
        EXPECT_EQ(loaded.image->yResolution, 0);
        EXPECT_EQ(loaded.RowBytes(0, 6), Bytes({3, 2, 1, 6, 5, 4}));
    }
}

// The compressed stream may be cut at any byte, even inside its two-byte zlib header, and empty
// IDAT chunks may lie between the pieces. The decoder's state must therefore carry over from one
// chunk to the next.
TEST_F(PngReaderTest, ImageDataSplitOverChunksIsOneStream) {
    std::string raw;
    for (int y = 0; y < 16; ++y) {
        raw += '\0';
        // With x and y from 0 to 15, x * 16 + y takes each value from 0 to 255 once, so a lost,
        // repeated or shifted byte changes a pixel.
        for (int x = 0; x < 16; ++x)
            raw += static_cast<char>(x * 16 + y);
    }
    const std::string compressed = Compress(raw);
    std::string chunks;
    // Pieces grow from 1 to 7 bytes and start again at 1. The position must advance by the old
    // piece length before the next length is worked out: the pieces start at 0, 1, 3, 6 and so on.
    // In the other order bytes would be left out. substr shortens the last piece by itself.
    for (size_t at = 0, piece = 1; at < compressed.size(); at += piece, piece = piece % 7 + 1)
        chunks += Chunk("IDAT", compressed.substr(at, piece)) + Chunk("IDAT", "");
    Loaded loaded = LoadPngBytes(kSignature + Ihdr(16, 16, 8, 0) + chunks + Chunk("IEND", ""));
    ASSERT_EQ(loaded.code, 0u);
    // A raw row is 17 bytes long, and the + 1 steps over its filter byte.
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(loaded.RowBytes(y, 16), raw.substr(y * 17 + 1, 16)) << y;
}

// The rows of an Adam7 file of 8-bit grey pixels, built here pass by pass.
std::string InterlacedGreyRows(int width, int height, int (*pixel)(int, int)) {
    // The columns are first row, row step, first column and column step of each Adam7 pass, in the
    // order the passes are stored.
    static const int kPasses[7][4] = {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                                      {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}};
    std::string raw;
    for (const auto& pass : kPasses) {
        // A pass without columns has no bytes at all in the file, not even filter bytes; without
        // this line the row loop would add one per row and shift everything after it. At width 4,
        // for example, the second pass starts at column 4 and is left out. Passes without rows
        // need no check, as their loop does not run.
        if (pass[2] >= width)
            continue;
        for (int y = pass[0]; y < height; y += pass[1]) {
            // Every row of every pass has its own filter byte, here type 0, unfiltered.
            raw += '\0';
            for (int x = pass[2]; x < width; x += pass[3])
                raw += static_cast<char>(pixel(x, y));
        }
    }
    return raw;
}

// For the image sizes used here the value stays between 1 and 161, so it fits a byte and is never
// 0. The test on unreached rows depends on that to tell a decoded pixel from an empty one.
int Diagonal(int x, int y) {
    return x * 17 + y * 3 + 1;
}

// The heights are chosen by the rows on which passes start: 1 leaves out the passes starting at
// rows 1, 2 and 4, 2 brings in the one at row 1, 5 brings in the other two, and 9 gives the passes
// with a row step of 8 a second row.
TEST_F(PngReaderTest, InterlacedImagesOfEverySmallSize) {
    // Below 5 pixels across some passes have no columns; they must take no data.
    for (int width = 1; width <= 9; ++width)
        for (int height : {1, 2, 5, 9}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            // The final 1 in the header selects interlacing; the rows must be built for the same
            // width and height, or the passes would not match it.
            Loaded loaded = LoadPngBytes(SimplePng(Ihdr(width, height, 8, 0, 1),
                                                   InterlacedGreyRows(width, height, Diagonal)));
            ASSERT_EQ(loaded.code, 0u);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(loaded.Row(y)[x], static_cast<uint8_t>(Diagonal(x, y)))
                        << x << "," << y;
        }
}

// A zlib stream that ends properly but too early is accepted, and the missing rows read as zero.
// This differs from a stream still unfinished when the IDAT chunks stop, which the damaged-file
// test expects to fail with ERR_PNG_IMAGE_DATA.
TEST_F(PngReaderTest, RowsTheImageDataNeverReachesAreZero) {
    // Windows of 5 rows, so that the slots of unreached rows have held decoded rows before.
    SetAvailableMemoryOverride(1);
    // A raw row is 7 bytes with its filter byte, and a decoded one is padded to 8. With windows of
    // 5 rows the image needs four windows, so the rows that must be zero lie in reused memory.
    const int width = 6, height = 20;
    struct Case {
        const char* name;
        bool interlaced;
        // 12 * 7 bytes reach rows 0 to 11, ending inside the third window; 4 more give row 12 its
        // filter byte and three pixels.
        size_t rawBytes; // how much of the rows the zlib stream holds
    };
    const std::string plain = [&] {
        std::string raw;
        for (int y = 0; y < height; ++y) {
            raw += '\0';
            for (int x = 0; x < width; ++x)
                raw += static_cast<char>(Diagonal(x, y));
        }
        return raw;
    }();
    // The seven passes take 158 bytes together. The first half, 79, holds five complete passes of
    // 48 bytes and then seven rows and three bytes of the sixth, so the last pass has no data and
    // every odd row stays empty.
    const std::string interlaced = InterlacedGreyRows(width, height, Diagonal);
    const Case cases[] = {
        {"rows", false, 12 * 7},
        {"rows, ending within a row", false, 12 * 7 + 4},
        {"passes", true, interlaced.size() / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& raw = c.interlaced ? interlaced : plain;
        Loaded loaded = LoadPngBytes(
            SimplePng(Ihdr(width, height, 8, 0, c.interlaced ? 1 : 0), raw.substr(0, c.rawBytes)));
        ASSERT_EQ(loaded.code, 0u);
        // The reuse of window slots is the point of this test, so it stops if the memory override
        // no longer yields the expected window size.
        ASSERT_EQ(loaded.image->windowCapacity, 5);
        // Which pixels the stream reached: decode the same prefix's pixels by position.
        int reached = 0, zero = 0;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = loaded.Row(y);
            for (int x = 0; x < width; ++x) {
                // A pixel may be either right or zero, and anything else is left over from another
                // row. Which pixels were reached is not checked individually, because an
                // interlaced prefix scatters them over the whole image.
                if (row[x] == static_cast<uint8_t>(Diagonal(x, y)))
                    ++reached;
                else
                    EXPECT_EQ(row[x], 0) << x << "," << y;
                zero += row[x] == 0;
            }
            // Bytes beyond the pixels, up to the row's 4-byte end, stay zero as well.
            for (int x = width; x < loaded.image->rowBytes; ++x)
                EXPECT_EQ(row[x], 0);
        }
        // Both counts must be above zero, or an entirely empty or entirely decoded image would
        // pass the loop above.
        EXPECT_GT(reached, 0);
        EXPECT_GT(zero, 0);
    }
}

// Most files differ in one respect from a good 4 x 2 grey image, so the code can be tied to that
// respect. Where a file ends too soon the expected code is ERROR_HANDLE_EOF, not a PNG error.
TEST_F(PngReaderTest, DamagedFilesAreRefusedWithTheirCodes) {
    const std::string grey = Ihdr(4, 2, 8, 0);
    const std::string raw = Bytes({0, 1, 2, 3, 4, 0, 5, 6, 7, 8});
    const std::string idat = Chunk("IDAT", Compress(raw));
    const std::string iend = Chunk("IEND", "");
    const std::string compressed = Compress(raw);
    // Byte 2 is the first after the two-byte zlib header. The low bits of 0xFF mark a final block
    // of type 3, which deflate reserves; zlib's data error, -3, is then expected as ERR_ZLIB_BASE
    // + 3.
    std::string corrupt = compressed;
    corrupt[2] = static_cast<char>(0xFF); // an invalid block type right after the header
    // The chunk's length and type take 8 bytes and its contents 13; the four bytes of the CRC are
    // cut off.
    std::string headerOnly = grey;
    headerOnly.resize(8 + 13); // IHDR without its CRC
    struct Case {
        const char* name;
        std::string file;
        uint32_t code;
    };
    // The false signature has the full 8 bytes so that it fails by content and not by length. An
    // IDAT's CRC counts even if its data already gave the last row, and that of an earlier IDAT
    // must be checked before the next one is used. A PLTE of two bytes holds no whole entry and
    // counts as no palette. Height 2^32 - 1 would be -1 as a signed number but must be refused as
    // too large, not as an invalid parameter. RGBA 16 at width 2^31 - 1 needs about 17 * 10^9
    // bytes a row, beyond 32 bits.
    const Case cases[] = {
        {"not a PNG", std::string("GIF89a..") + grey + idat + iend, ERR_PNG_SIGNATURE},
        {"empty", "", ERROR_HANDLE_EOF},
        {"short signature", kSignature.substr(0, 5), ERROR_HANDLE_EOF},
        {"ends in the header", kSignature + headerOnly, ERROR_HANDLE_EOF},
        {"chunk type with a digit", kSignature + grey + Chunk("tEX1", "") + idat + iend,
         ERR_PNG_BAD_CHUNK},
        {"IHDR of 12 bytes", kSignature + Chunk("IHDR", std::string(12, '\1')) + idat + iend,
         ERR_PNG_BAD_CHUNK},
        {"IHDR with a wrong CRC",
         kSignature + Chunk("IHDR", grey.substr(8, 13), true) + idat + iend, ERR_PNG_BAD_CHUNK},
        {"PLTE with a wrong CRC",
         kSignature + Ihdr(4, 2, 8, 3) + Chunk("PLTE", "abc", true) + idat + iend,
         ERR_PNG_BAD_CHUNK},
        {"unknown critical chunk with a wrong CRC",
         kSignature + grey + Chunk("ZZZZ", "x", true) + idat + iend, ERR_PNG_BAD_CHUNK},
        {"IDAT with a wrong CRC", kSignature + grey + Chunk("IDAT", compressed, true) + iend,
         ERR_PNG_BAD_CHUNK},
        {"first of two IDATs with a wrong CRC",
         kSignature + grey + Chunk("IDAT", compressed.substr(0, 5), true) +
             Chunk("IDAT", compressed.substr(5)) + iend,
         ERR_PNG_BAD_CHUNK},
        {"IDAT before IHDR", kSignature + idat + grey + idat + iend, ERR_PNG_IMAGE_DATA},
        {"IEND before IDAT", kSignature + grey + iend, ERR_PNG_NO_IMAGE_DATA},
        {"second IHDR", kSignature + grey + grey + idat + iend, ERR_PNG_BAD_HEADER},
        {"compression method 1", kSignature + Ihdr(4, 2, 8, 0, 0, 1) + idat + iend,
         ERR_PNG_BAD_HEADER},
        {"filter method 1", kSignature + Ihdr(4, 2, 8, 0, 0, 0, 1) + idat + iend,
         ERR_PNG_BAD_HEADER},
        {"interlace method 2", kSignature + Ihdr(4, 2, 8, 0, 2) + idat + iend, ERR_PNG_BAD_HEADER},
        {"palette image without PLTE", kSignature + Ihdr(4, 2, 8, 3) + idat + iend,
         ERR_PNG_NO_PALETTE},
        {"palette image with an empty PLTE",
         kSignature + Ihdr(4, 2, 8, 3) + Chunk("PLTE", "ab") + idat + iend, ERR_PNG_NO_PALETTE},
        {"PLTE after IDAT", kSignature + Ihdr(4, 2, 8, 3) + idat + kFourColours + iend,
         ERR_PNG_NO_PALETTE},
        {"colour type 1", kSignature + Ihdr(4, 2, 8, 1) + idat + iend, ERR_UNSUPPORTED},
        {"colour type 5", kSignature + Ihdr(4, 2, 8, 5) + idat + iend, ERR_UNSUPPORTED},
        {"colour type 7", kSignature + Ihdr(4, 2, 8, 7) + idat + iend, ERR_UNSUPPORTED},
        {"grey of 3 bits", kSignature + Ihdr(4, 2, 3, 0) + idat + iend, ERR_UNSUPPORTED},
        {"palette of 16 bits", kSignature + Ihdr(4, 2, 16, 3) + kFourColours + idat + iend,
         ERR_UNSUPPORTED},
        {"RGB of 4 bits", kSignature + Ihdr(4, 2, 4, 2) + idat + iend, ERR_UNSUPPORTED},
        {"grey+alpha of 0 bits", kSignature + Ihdr(4, 2, 0, 4) + idat + iend, ERR_UNSUPPORTED},
        {"width 0", kSignature + Ihdr(0, 2, 8, 0) + idat + iend, ERROR_INVALID_PARAMETER},
        {"height 0", kSignature + Ihdr(4, 0, 8, 0) + idat + iend, ERROR_INVALID_PARAMETER},
        {"width 30001", kSignature + Ihdr(30001, 2, 8, 0) + idat + iend, ERR_BAD_IMAGE_SIZE},
        {"width 2^31 - 1 of RGBA 16", kSignature + Ihdr(0x7FFFFFFF, 1, 16, 6) + idat + iend,
         ERR_BAD_IMAGE_SIZE},
        {"height 2^32 - 1", kSignature + Ihdr(4, 0xFFFFFFFF, 8, 0) + idat + iend,
         ERR_BAD_IMAGE_SIZE},
        {"text between two IDATs before the last row",
         kSignature + grey + Chunk("IDAT", compressed.substr(0, 4)) + Chunk("tEXt", "a") +
             Chunk("IDAT", compressed.substr(4)) + iend,
         ERR_PNG_IMAGE_DATA},
        {"IEND before the last row",
         kSignature + grey + Chunk("IDAT", compressed.substr(0, 4)) + iend, ERR_PNG_IMAGE_DATA},
        {"file ends within the image data", kSignature + grey + idat.substr(0, 12),
         ERROR_HANDLE_EOF},
        {"damaged deflate data", kSignature + grey + Chunk("IDAT", corrupt) + iend,
         ERR_ZLIB_BASE + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT lets the loop go on, so one run lists every wrong code. The image is not looked
        // at.
        EXPECT_EQ(LoadPngBytes(c.file).code, c.code);
    }
}

// Two failures compete here: too little data for the claimed size, and a file that ends early. The
// end of the file must win, so ERR_BAD_IMAGE_SIZE is expected only if the chunks can be followed
// to IEND.
TEST_F(PngReaderTest, AFileCutShortFailsForItsEndNotForItsSize) {
    // Noise does not compress, so the first few hundred bytes hold far too little for the rows
    // the header claims: the size check's case, though it is the file's end that stops it.
    const int width = 300, height = 200;
    // The rows take 200 * (300 * 8 + 1) = 480,200 bytes. A file cut at 400 bytes has 359 bytes of
    // image data after the signature, IHDR and the IDAT head; even at deflate's limit of about
    // 1032 to 1 they could give only some 370,000.
    std::string raw;
    // A fixed seed makes the noise, and with it every cut position, the same on each run.
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int i = 0; i < width * 8; ++i) {
            // Unsigned arithmetic wraps without harm. The byte is taken from bit 16 upwards
            // because the low bits of such a generator repeat after short periods and would
            // compress.
            seed = seed * 1103515245 + 12345;
            raw += static_cast<char>(seed >> 16);
        }
    }
    const std::string header = kSignature + Ihdr(width, height, 16, 6);
    const std::string compressed = Compress(raw);
    const std::string whole = header + Chunk("IDAT", compressed) + Chunk("IEND", "");
    // The same stream in chunks of 100 bytes, so that a cut can fall between chunks or inside a
    // chunk's head.
    std::string inPieces = header;
    for (size_t at = 0; at < compressed.size(); at += 100)
        inPieces += Chunk("IDAT", compressed.substr(at, 100));
    inPieces += Chunk("IEND", "");
    // A piece of 100 bytes makes a chunk of 112 with its length, type and CRC, so this is where
    // the third IDAT begins. Five bytes further on, the length is complete but only one letter of
    // the type is there.
    const size_t thirdPieceHead = header.size() + 2 * 112;

    // A header that lies: 30000 x 30000 over a few bytes of image data in a complete file.
    const std::string small = Compress(std::string(5, '\0'));
    // The claimed rows need 30000 * 30001 bytes, about 900 million, and the stream holds 5.
    const std::string liar = kSignature + Ihdr(30000, 30000, 8, 0);
    const std::string liarData = liar + Chunk("IDAT", small);
    struct Case {
        const char* name;
        std::string file;
        uint32_t code;
        // Tells whether the load got as far as giving the image its size. Only the late cut does:
        // nine tenths of the data are enough to begin decoding, and the end of the file is met
        // afterwards.
        bool rowsMade;
    };
    const Case cases[] = {
        {"header that lies in a complete file", liarData + Chunk("IEND", ""), ERR_BAD_IMAGE_SIZE,
         false},
        {"header that lies, IEND missing", liarData, ERROR_HANDLE_EOF, false},
        {"header that lies, data in pieces",
         liar + Chunk("IDAT", small.substr(0, 4)) + Chunk("IDAT", "") +
             Chunk("IDAT", small.substr(4)) + Chunk("tEXt", "a") + Chunk("IEND", ""),
         ERR_BAD_IMAGE_SIZE, false},
        {"cut in the chunk after the header",
         (header + Chunk("tEXt", std::string(3000, 'a')) + whole.substr(header.size()))
             .substr(0, 400),
         ERROR_HANDLE_EOF, false},
        {"cut early inside IDAT", whole.substr(0, 400), ERROR_HANDLE_EOF, false},
        {"cut early inside a later IDAT's head", inPieces.substr(0, thirdPieceHead + 5),
         ERROR_HANDLE_EOF, false},
        {"cut early right after an IDAT's CRC", inPieces.substr(0, thirdPieceHead),
         ERROR_HANDLE_EOF, false},
        {"cut late inside IDAT", whole.substr(0, whole.size() * 9 / 10), ERROR_HANDLE_EOF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = LoadPngBytes(c.file);
        EXPECT_EQ(loaded.code, c.code);
        // The image object is there even after a failed load; its width stays 0 if the rows were
        // never set up.
        EXPECT_EQ(loaded.image->width != 0, c.rowsMade);
    }
}

TEST_F(PngReaderTest, CountingPagesReadsNothing) {
    ImagePtr image(CreateRasterImage(LOADFLAG_COUNT_PAGES));
    // Values other than the expected 1 and 0, so that the test sees the reader write them.
    image->pageCount = 7;
    image->pageIndex = 3;
    CMemoryByteStream closed; // nothing to read: any read would fail
    EXPECT_EQ(LoadPngImage(image.get(), &closed, nullptr), 0u);
    EXPECT_EQ(image->pageCount, 1);
    EXPECT_EQ(image->pageIndex, 0);
    // Counting must not set up the pixel storage either.
    EXPECT_EQ(image->created, 0);

    // The counterpart: without the flag the same stream makes the load fail, which shows that the
    // first call succeeded because it did not read.
    ImagePtr plain(CreateRasterImage(0));
    EXPECT_EQ(LoadPngImage(plain.get(), &closed, nullptr), ERROR_NOT_READY);
}

// Records how the reader drives a progress sink and can answer in ways that change the load. The
// counters are public so that a test can set the answers before loading and read the counts
// afterwards.
class CountingSink : public CProgressSink {
public:
    // With 0 the reader reports its steps; with 1 it is expected to go on loading without calling
    // Step.
    int32_t beginAnswer = 0;
    // The default of -1 matches no step, since the count starts at 0.
    int32_t cancelAt = -1; // the step (from 0) answered with ERR_CANCELLED
    int32_t begun = 0;
    // Starts at -1 so that a missing Begin cannot be mistaken for a total of 0.
    int32_t total = -1;
    int32_t steps = 0;
    int32_t Begin(int32_t n) override {
        ++begun;
        total = n;
        return beginAnswer;
    }
    uint32_t Step(int32_t position) override {
        EXPECT_EQ(position, 0);
        // Compares the count before raising it, so the cancelled step is counted too: with
        // cancelAt 3, steps ends at 4.
        return steps++ == cancelAt ? ERR_CANCELLED : 0;
    }
    // The reader only begins and steps; a call to End from inside the load is a failure.
    void End() override { ADD_FAILURE() << "the sink's owner ends it"; }
};

// Progress runs in rows of passes, not rows of the image: 9 image rows become 19 steps. Cancelling
// must return the sink's own code from the load.
TEST_F(PngReaderTest, StepsOnceForEveryRowOfEveryPass) {
    // 5 x 9 interlaced: passes of 2, 2, 1, 3, 2, 5 and 4 rows.
    const std::string file = SimplePng(Ihdr(5, 9, 8, 0, 1), InterlacedGreyRows(5, 9, Diagonal));
    struct Case {
        const char* name;
        int32_t beginAnswer, cancelAt;
        uint32_t code;
        int32_t steps;
    };
    const Case cases[] = {
        {"every row", 0, -1, 0, 19},
        {"nothing shown", 1, -1, 0, 0},
        {"cancelled at the fourth row", 0, 3, ERR_CANCELLED, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingSink sink;
        sink.beginAnswer = c.beginAnswer;
        sink.cancelAt = c.cancelAt;
        EXPECT_EQ(LoadPngBytes(file, PIXEL_ANY, 0, 8, &sink).code, c.code);
        // Begin is called once with the full total in every case, also when the steps are then
        // declined or the load is cancelled.
        EXPECT_EQ(sink.begun, 1);
        EXPECT_EQ(sink.total, 19);
        EXPECT_EQ(sink.steps, c.steps);
    }
}

// Uses no fixture, because the pass functions work on the codec state alone and make no row
// windows.
TEST(PngPasses, PassGeometry) {
    struct Case {
        uint32_t width, height;
        uint8_t interlace;
        int32_t rows;
        // Pixels in a row of each pass, counted from the width only. At width 5 the fifth pass
        // takes columns 0, 2 and 4, hence 3.
        int32_t pixels[7];
    };
    const Case cases[] = {
        {1, 1, 1, 1, {1, 0, 1, 0, 1, 0, 1}}, // passes 3, 5 and 7 have a column but no row
        {5, 9, 1, 19, {1, 1, 2, 1, 3, 2, 5}}, {8, 8, 1, 15, {1, 1, 2, 2, 4, 4, 8}},
        {3, 1, 1, 3, {1, 0, 1, 1, 2, 1, 3}},  {13, 7, 0, 7, {13, 13, 13, 13, 13, 13, 13}},
    };
    for (const Case& c : cases) {
        // The state starts zeroed and gets just the header fields that the two functions are
        // tested with; BeginPngPass then reads state.pass and leaves its result in state.rowBytes.
        PngCodecState state = {};
        state.width = c.width;
        state.height = c.height;
        state.interlaceMethod = c.interlace;
        // Half a byte per pixel makes the rounding visible: 3 pixels are 12 bits and take 2 bytes.
        state.bitsPerPixel = 4;
        EXPECT_EQ(CountPngPassRows(&state), c.rows) << c.width << "x" << c.height;
        for (int32_t pass = 0; pass < 7; ++pass) {
            state.pass = pass;
            EXPECT_EQ(BeginPngPass(&state), c.pixels[pass])
                << c.width << "x" << c.height << " pass " << pass;
            // The last + 1 is the filter byte. A pass without columns therefore still gets a
            // rowBytes of 1, so callers must go by the returned pixel count of 0 to know that it
            // has no data.
            EXPECT_EQ(state.rowBytes, (c.pixels[pass] * 4 + 7) / 8 + 1);
        }
        state.pass = 7;
        // Past the seventh pass, -1 signals the end of an interlaced image. Without interlacing
        // the pass number has no influence and the full width is returned.
        EXPECT_EQ(BeginPngPass(&state), c.interlace ? -1 : int32_t(c.width));
    }
}

// ---------------------------------------------------------------------------------------------
// The PNG suite against ImageMagick.

std::string SuiteDir() {
    // An empty result stays empty, so that callers can recognise a missing data folder instead of
    // looking for /pngsuite at the root.
    std::string data = TestDataDir();
    return data.empty() ? data : data + "/pngsuite";
}

std::vector<std::string> SuiteFiles(const std::string& dir) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list and no error; both suite tests treat that
    // as a missing suite.
    if (DIR* folder = ::opendir(dir.c_str())) {
        while (dirent* entry = ::readdir(folder)) {
            std::string name = entry->d_name;
            // The length check comes first because the position size() - 4 would wrap around for
            // shorter names. It also leaves out a file called just .png.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
                names.push_back(name);
        }
        ::closedir(folder);
    }
    // readdir promises no order; sorting keeps the sequence of failures the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// Loads each good file twice, once as wide as possible and once in its own colour model, and holds
// both against a single decoding by ImageMagick. A missing suite fails the test instead of
// skipping it.
TEST_F(PngReaderTest, SuiteLoadsAsImageMagickDecodesIt) {
    const std::string dir = SuiteDir();
    if (dir.empty() || SuiteFiles(dir).empty())
        FAIL() << "no PNG suite: the shared test data folder has no pngsuite/ (set "
                  "ORVALIX_TESTDATA_DIR)";
    // ImageMagick decodes every good file in one run.
    std::vector<std::string> names, paths;
    for (const std::string& name : SuiteFiles(dir)) {
        // Names starting with x belong to the deliberately broken files, which have their own
        // test. names and paths grow together, so one index serves them and the decoded results.
        if (name[0] != 'x') {
            names.push_back(name);
            paths.push_back(dir + "/" + name);
        }
    }
    std::vector<OraclePixels> decoded;
    const std::vector<bool> read = ReadEachWithImageMagick(paths, decoded);
    int checked = 0;
    for (size_t n = 0; n < names.size(); ++n) {
        SCOPED_TRACE(names[n]);
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(paths[n], bytes));
        // Read straight from the file, independently of the reader under test: 8 bytes of
        // signature, 8 of chunk head and 8 of width and height put the bit depth at offset 24 and
        // the colour type at 25.
        const int colourType = static_cast<uint8_t>(bytes[25]);
        const int depth = static_cast<uint8_t>(bytes[24]);
        const bool fileAlpha = colourType == 4 || colourType == 6;
        const OraclePixels& oracle = decoded[n];
        ASSERT_TRUE(read[n]) << "ImageMagick could not read it";

        // As RGB with alpha, 16 bits where the file has them.
        Loaded wide = LoadPngBytes(bytes, PIXEL_RGB, 1, 16);
        ASSERT_EQ(wide.code, 0u);
        // Width and height must agree before the loops below, which index both images by the
        // oracle's size.
        ASSERT_EQ(wide.image->width, oracle.width);
        ASSERT_EQ(wide.image->rowCount, oracle.height);
        EXPECT_EQ(wide.image->pixelFormat, PIXEL_RGB);
        EXPECT_EQ(wide.image->hasAlpha, fileAlpha ? 1 : 0);
        EXPECT_EQ(wide.image->bitsPerChannel, depth == 16 ? 16 : 8);
        const int channels = fileAlpha ? 4 : 3;
        const int sampleBytes = depth == 16 ? 2 : 1;
        for (int32_t y = 0; y < oracle.height; ++y) {
            const uint8_t* row = wide.Row(y);
            for (int32_t x = 0; x < oracle.width; ++x) {
                const uint16_t* want = oracle.At(x, y);
                for (int c = 0; c < channels; ++c) {
                    // Byte offset of a channel within the row. In 16-bit RGBA, channel 1 of pixel
                    // 2 is at (2 * 4 + 1) * 2 = 18.
                    const int at = (x * channels + c) * sampleBytes;
                    // The image's blue, green, red against ImageMagick's red, green, blue.
                    const int oracleChannel = c < 3 ? 2 - c : 3;
                    // ImageMagick's samples are compared at 16 bits. Two-byte samples are joined
                    // low byte first; one-byte samples are multiplied by 257, which repeats the
                    // byte: 0xAB becomes 0xABAB and 255 becomes 65535.
                    uint16_t got = sampleBytes == 2 ? uint16_t(row[at] | row[at + 1] << 8)
                                                    : uint16_t(row[at] * 257);
                    ASSERT_EQ(got, want[oracleChannel])
                        << "x " << x << " y " << y << " channel " << c;
                }
            }
        }

        // In the file's own model at 8 bits: grey, palette indices or RGB, high bytes of 16-bit
        // samples.
        Loaded own = LoadPngBytes(bytes, PIXEL_ANY, 0, 8);
        ASSERT_EQ(own.code, 0u);
        const int32_t format = own.image->pixelFormat;
        EXPECT_EQ(format, colourType == 3                      ? PIXEL_PALETTE
                          : colourType == 0 || colourType == 4 ? PIXEL_GREY
                                                               : PIXEL_RGB);
        EXPECT_EQ(own.image->hasAlpha, 0);
        int32_t entries = 0;
        // Fetched for every file but used only for palette images; entries stays 0 if nothing sets
        // it.
        const RGBQUAD* palette = own.image->GetPalette(&entries);
        for (int32_t y = 0; y < oracle.height; ++y) {
            const uint8_t* row = own.Row(y);
            for (int32_t x = 0; x < oracle.width; ++x) {
                const uint16_t* want = oracle.At(x, y);
                uint8_t rgb[3];
                if (format == PIXEL_PALETTE) {
                    // An index at or above the entry count would read past the palette, so the
                    // test stops before the lookup.
                    ASSERT_LT(row[x], entries);
                    rgb[0] = palette[row[x]].rgbRed;
                    rgb[1] = palette[row[x]].rgbGreen;
                    rgb[2] = palette[row[x]].rgbBlue;
                } else if (format == PIXEL_GREY) {
                    rgb[0] = rgb[1] = rgb[2] = row[x];
                } else {
                    // Put into red, green, blue order here, so that the comparison below is the
                    // same for all three models.
                    rgb[0] = row[x * 3 + 2];
                    rgb[1] = row[x * 3 + 1];
                    rgb[2] = row[x * 3];
                }
                // The high byte of the 16-bit sample is the expected value. That undoes the factor
                // of 257 for 8-bit files and matches the reader's reduction of 16-bit samples,
                // where 0x1234 becomes 0x12.
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(rgb[c], want[c] >> 8) << "x " << x << " y " << y << " channel " << c;
            }
        }
        ++checked;
    }
    // A folder holding nothing but broken files would otherwise pass without a single comparison.
    EXPECT_GT(checked, 0);
}

TEST_F(PngReaderTest, SuiteBrokenFilesAreRefused) {
    const std::string dir = SuiteDir();
    if (dir.empty() || SuiteFiles(dir).empty())
        FAIL() << "no PNG suite: the shared test data folder has no pngsuite/ (set "
                  "ORVALIX_TESTDATA_DIR)";
    struct Case {
        const char* name;
        uint32_t code;
    };
    const Case cases[] = {
        {"xc1n0g08.png", ERR_UNSUPPORTED},       // colour type 1
        {"xc9n2c08.png", ERR_UNSUPPORTED},       // colour type 9
        {"xcrn0g04.png", ERR_PNG_SIGNATURE},     // line ends changed to CR
        {"xcsn0g01.png", ERR_PNG_BAD_CHUNK},     // IDAT CRC
        {"xd0n2c08.png", ERR_UNSUPPORTED},       // bit depth 0
        {"xd3n2c08.png", ERR_UNSUPPORTED},       // bit depth 3
        {"xd9n2c08.png", ERR_UNSUPPORTED},       // bit depth 99
        {"xdtn0g01.png", ERR_PNG_NO_IMAGE_DATA}, // no IDAT
        {"xhdn0g08.png", ERR_PNG_BAD_CHUNK},     // IHDR CRC
        {"xlfn0g04.png", ERR_PNG_SIGNATURE},     // line ends changed to LF
        {"xs1n0g01.png", ERR_PNG_SIGNATURE},     {"xs2n0g01.png", ERR_PNG_SIGNATURE},
        {"xs4n0g01.png", ERR_PNG_SIGNATURE},     {"xs7n0g01.png", ERR_PNG_SIGNATURE},
    };
    // Counts the broken files actually in the folder and holds the number against the table, so a
    // file added to the suite without an expected code is reported. A listed file that is absent
    // is caught when it is read below.
    int seen = 0;
    for (const std::string& name : SuiteFiles(dir))
        seen += name[0] == 'x';
    EXPECT_EQ(seen, static_cast<int>(std::size(cases))) << "a broken file without an expected code";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(dir + "/" + c.name, bytes));
        // A damaged file must be refused with the same code whether the caller takes the file's
        // own model or asks for conversion to RGB.
        for (int32_t format : {PIXEL_ANY, PIXEL_RGB})
            EXPECT_EQ(LoadPngBytes(bytes, format, 1, 16).code, c.code);
    }
}

} // namespace png_reader_test
} // namespace
