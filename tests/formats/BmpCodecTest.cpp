/*
 * Checks that BMP files load to the right pixels and that saved images read back the same, with
 * ImageMagick as an independent judge beside values worked out by hand. Fixtures come either from
 * ImageMagick runs over one small source picture or byte by byte from MakeBmp, which can also
 * describe damaged or unusual files. Reader tests pass those bytes to LoadBmpImage and compare
 * indices, RGB bytes or the error code. Writer tests save, check sizes and header fields at fixed
 * offsets, then load the result both with LoadBmpImage and with ImageMagick. ImageMagick work is
 * gathered into batches, so results are matched to their cases by position and the vectors must
 * stay in step.
 */
#include "formats/bmp/BmpCodec.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "platform/win32/WinError.h"
#include "tests/formats/CodecOracle.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace bmp_codec_test {

using namespace codectest;

// A small picture with many colours: 13 pixels wide, so that rows need padding at every depth.
std::string SourcePicture() {
    // These two must agree with the size spelled out in the header text below, because the loops
    // append exactly width x height x 3 bytes. At 24 bits a row is 39 bytes and is padded to 40;
    // at 8 bits it is 13, padded to 16.
    const int width = 13, height = 7;
    std::string ppm = "P6\n13 7\n255\n";
    // Red depends on x, green on y and blue on both, so a flipped, shifted or channel-swapped load
    // gives different bytes. Red peaks at 12 x 19 = 228 and green at 6 x 36 = 216; blue would
    // reach 504 and is therefore reduced modulo 256.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ppm += {char(x * 19), char(y * 36), char(x * y * 7 % 256)};
    std::string path = UniqueTestPath(".ppm");
    WriteWholeFile(path, ppm);
    return path;
}

// A BMP file built by hand for the cases no tool writes.
struct BmpLayout {
    // Selects the header form as well as its size: 12 gives the short header with 16-bit
    // dimensions and 3-byte colours, any other value the 40-byte fields, cut or zero-filled to
    // this length.
    uint32_t headerSize = 40;
    int32_t width = 4;
    // Positive for rows stored bottom first, negative for top first. Nothing ties it to the amount
    // of data in pixels, so a test can describe a file that is too short.
    int32_t height = 4;
    uint16_t bits = 8;
    uint32_t compression = 0;
    // Written as given and independent of table.size(), which lets a header claim more colours
    // than the file holds. Zero stands for the full table of the bit depth.
    uint32_t colorsUsed = 0;
    int32_t pixelsPerMetre = 0;
    std::vector<RGBQUAD> table;
    std::vector<uint32_t> masks; // after a 40-byte header, inside a larger one
    // Raw bytes behind the headers and table, copied unchanged: row padding or run-length codes
    // are the caller's job.
    std::string pixels;
    // Zero is a real value here and is written as 0, which is how a test produces a file that
    // gives no offset.
    int64_t pixelOffset = -1; // -1: right behind what precedes
};

// Builds the info header, masks and colour table first, since the file header in front needs their
// combined size. With a 40-byte header and two colours, info is 48 bytes and the default pixel
// offset is 14 + 48 = 62.
std::string MakeBmp(const BmpLayout& layout) {
    Bytes info;
    info.U32(layout.headerSize);
    if (layout.headerSize == 12) {
        info.U16(uint32_t(layout.width)).U16(uint32_t(layout.height)).U16(1).U16(layout.bits);
    } else {
        info.U32(uint32_t(layout.width)).U32(uint32_t(layout.height)).U16(1).U16(layout.bits);
        info.U32(layout.compression).U32(0);
        info.U32(uint32_t(layout.pixelsPerMetre)).U32(uint32_t(layout.pixelsPerMetre));
        info.U32(layout.colorsUsed).U32(0);
        // The fields so far take 40 bytes, so the masks land at offset 40 of the header, where the
        // 108- and 124-byte forms keep them.
        for (uint32_t m : layout.masks)
            info.U32(m);
        // For a 40-byte header this cuts off the masks just added, and they are appended again
        // below as a block behind the header. For larger headers it keeps them and fills the rest
        // with zeros. Moving the append before the resize would lose the masks.
        info.resize(layout.headerSize, '\0');
        if (layout.headerSize == 40)
            for (uint32_t m : layout.masks)
                info.U32(m);
    }
    for (const RGBQUAD& q : layout.table) {
        info += {char(q.rgbBlue), char(q.rgbGreen), char(q.rgbRed)};
        // Colours behind a 12-byte header take three bytes, blue, green, red; behind the others a
        // fourth, reserved byte follows.
        if (layout.headerSize != 12)
            info += char(q.rgbReserved);
    }
    int64_t offset = layout.pixelOffset >= 0 ? layout.pixelOffset : 14 + int64_t(info.size());
    return "BM" + Le32(14 + info.size() + layout.pixels.size()) + Le32(0) + Le32(uint32_t(offset)) +
           info + layout.pixels;
}

// RGBQUAD lists blue first, so index 1 is red, 2 is green and 3 is blue. Index 0 is black, the
// colour expected wherever run-length data skips pixels.
const std::vector<RGBQUAD> kFourColours = {
    {0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};

// Palette indices of a loaded palette image, top row first.
std::vector<std::vector<int>> Indices(CRasterImage* image) {
    // Each row is copied out before the next one is locked, so the result does not depend on how
    // long a locked row stays in memory. One byte per pixel is assumed, which holds for palette
    // images even when the file had 4 bits per pixel. The lock result is dereferenced unchecked,
    // so the image must have loaded.
    std::vector<std::vector<int>> rows;
    for (int32_t y = 0; y < image->rowCount; ++y) {
        int32_t count = 1;
        uint8_t* row = *image->LockRows(y, &count, ROWLOCK_LOAD);
        rows.emplace_back(row, row + image->width);
    }
    return rows;
}

// ImageMagick writes 16-bit bit fields behind a 40-byte header without their masks, a file it
// cannot read back itself; the 40-byte forms are made from its V5-header file instead, with the
// masks behind the header or, for the default 5-5-5 layout, without any.
enum class Reshape { None, InfoHeaderWithMasks, InfoHeaderPlain };

std::string ToInfoHeader(const std::string& v5, bool withMasks) {
    // The first 40 bytes of a V5 header have the same field layout as the 40-byte header, so they
    // can be reused once the size at 0 and the compression at 16 are changed.
    std::string header = v5.substr(14, 40);
    const uint32_t size = 40, compression = withMasks ? BI_BITFIELDS : BI_RGB;
    PatchLe32(header, 0, size);
    PatchLe32(header, 16, compression);
    // The red, green and blue masks sit at file offset 54 in the V5 form. Twelve bytes take those
    // three and leave the alpha mask behind.
    std::string masks = withMasks ? v5.substr(14 + 40, 12) : "";
    // Pixels must be taken through the offset stored in the V5 file, since its header is 84 bytes
    // longer than the new one. The new offset is 14 + 40 + 12 = 66 with masks and 54 without.
    std::string pixels = v5.substr(Le32At(v5, 10));
    const uint32_t offset = uint32_t(14 + 40 + masks.size());
    const uint32_t total = uint32_t(offset + pixels.size());
    std::string file = v5.substr(0, 14);
    PatchLe32(file, 2, total);
    PatchLe32(file, 10, offset);
    return file + header + masks + pixels;
}

// Reduces 8-bit samples to their leading bits so that two ways of widening can be compared. A
// 4-bit 10 becomes 160 when its bits are not repeated and 170 when spread evenly; shifted right by
// 4, both give 10. With bits = 8 nothing changes.
std::string TopBits(std::string samples, int bits) {
    for (char& sample : samples)
        sample = char(uint8_t(sample) >> (8 - bits));
    // The cast to uint8_t above matters where char is signed: without it a sample of 128 or more
    // would shift in sign bits.
    return samples;
}

// Each case is loaded twice, once forced to RGB and once in the layout the file suggests, and both
// must give the same picture. Expected pixels come from the file as ImageMagick wrote it, before
// any reshaping, so the reshaped copies are read by LoadBmpImage alone.
TEST(BmpReader, FilesWrittenByImageMagickLoadToItsPixels) {
    struct Case {
        const char* name;
        const char* options; // ImageMagick's, with the output coder
        uint32_t headerSize;
        uint16_t bits;
        uint32_t compression;
        Reshape reshape = Reshape::None;
        // Bits of each channel that must agree: ImageMagick widens 16-bit samples by repeating
        // (or, for 4 bits, not repeating) their bits, the reader spreads 0..max evenly over
        // 0..255; both keep the stored value in the top bits.
        int exactBits = 8;
    };
    const Case cases[] = {
        {"Windows 1 bit", "-type bilevel BMP3", 40, 1, 0},
        {"OS/2 1 bit", "-type bilevel BMP2", 12, 1, 0},
        {"Windows 4 bits", "+dither -colors 12 -type palette BMP3", 40, 4, 0},
        {"OS/2 4 bits", "+dither -colors 12 -type palette BMP2", 12, 4, 0},
        {"Windows 8 bits", "+dither -colors 200 -type palette -compress None BMP3", 40, 8, 0},
        {"OS/2 8 bits", "+dither -colors 200 -type palette BMP2", 12, 8, 0},
        {"V5 header 8 bits", "+dither -colors 200 -type palette -compress None BMP", 124, 8, 0},
        {"grey 8 bits", "+dither -colorspace gray -colors 256 -type palette -compress None BMP3",
         40, 8, 0},
        {"RLE8", "+dither -colors 200 -type palette -compress RLE BMP3", 40, 8, 1},
        {"16 bits 5-5-5 masks after a 40-byte header", "-define bmp:subtype=RGB555 BMP", 40, 16, 3,
         Reshape::InfoHeaderWithMasks, 5},
        {"16 bits without masks", "-define bmp:subtype=RGB555 BMP", 40, 16, 0,
         Reshape::InfoHeaderPlain, 5},
        {"16 bits 5-6-5 in a V5 header", "-define bmp:subtype=RGB565 BMP", 124, 16, 3,
         Reshape::None, 5},
        {"16 bits 4-4-4 with alpha", "-type truecolormatte -define bmp:subtype=ARGB4444 BMP", 124,
         16, 3, Reshape::None, 4},
        {"Windows 24 bits", "-type truecolor BMP3", 40, 24, 0},
        {"OS/2 24 bits", "-type truecolor BMP2", 12, 24, 0},
        {"V5 header 24 bits", "-type truecolor BMP", 124, 24, 0},
        {"32 bits bit fields with alpha", "-type truecolormatte BMP", 124, 32, 3},
        {"32 bits plain", "-type truecolormatte -define bmp3:alpha=true BMP3", 40, 32, 0},
    };
    // ImageMagick writes every file in one run and gives their pixels in a second.
    const std::string source = SourcePicture();
    std::vector<MagickJob> writes;
    std::vector<PixelsOf> reads;
    // The last word of the options is the output coder and the rest are settings: "-type bilevel
    // BMP3" becomes the settings "-type bilevel" and the output "BMP3:" plus the path. Both
    // vectors get one entry per case, which lets index n below address the case, its file and its
    // pixels.
    for (const Case& c : cases) {
        std::string path = UniqueTestPath(".bmp");
        std::string options = c.options;
        size_t split = options.rfind(' ');
        std::string coder = split == std::string::npos ? options : options.substr(split + 1);
        std::string settings = split == std::string::npos ? "" : options.substr(0, split);
        writes.push_back({Argv{source}.Options(settings), coder + ":" + path});
        reads.push_back({path, "rgb"});
    }
    ASSERT_TRUE(RunMagickBatchChecked(writes));
    std::vector<std::string> pixels;
    ASSERT_EQ(MagickPixelsOfEach(reads, pixels), "");
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        std::string file;
        ASSERT_TRUE(ReadWholeFile(reads[n].file, file));
        const std::string& expected = pixels[n];
        if (c.reshape != Reshape::None)
            file = ToInfoHeader(file, c.reshape == Reshape::InfoHeaderWithMasks);
        // The fixture is what the case says it is.
        ASSERT_EQ(Le32At(file, 14), c.headerSize);
        // The bit count follows 16-bit dimensions in the 12-byte header, at 14 + 4 + 2 + 2 + 2 =
        // 24, and 32-bit ones in the others, at 28. One byte is enough because the depths end at
        // 32. The short header has no compression field, so that check is skipped for it.
        ASSERT_EQ(c.headerSize == 12 ? uint8_t(file[24]) : uint8_t(file[28]), c.bits);
        if (c.headerSize != 12) {
            ASSERT_EQ(Le32At(file, 30), c.compression);
        }

        auto asRgb = NewImage(PIXEL_RGB);
        ASSERT_EQ(LoadFromBytes(LoadBmpImage, file, asRgb.get()), 0u);
        EXPECT_EQ(asRgb->pixelFormat, PIXEL_RGB);
        // Holds for the files that carry alpha too: a load into an RGB image delivers colour
        // without it.
        EXPECT_EQ(asRgb->hasAlpha, 0);
        EXPECT_EQ(asRgb->sourceBitsPerPixel, c.bits);
        EXPECT_EQ(asRgb->width, 13);
        EXPECT_EQ(asRgb->rowCount, 7);
        EXPECT_EQ(TopBits(ImageRgbBytes(asRgb.get()), c.exactBits), TopBits(expected, c.exactBits));

        auto asFile = NewImage(PIXEL_ANY);
        ASSERT_EQ(LoadFromBytes(LoadBmpImage, file, asFile.get()), 0u);
        // Depths of 1 and 4 bits also arrive as palette images, not as bilevel ones, when the
        // caller leaves the format open.
        EXPECT_EQ(asFile->pixelFormat, c.bits <= 8 ? PIXEL_PALETTE : PIXEL_RGB);
        EXPECT_EQ(TopBits(ImageRgbBytes(asFile.get()), c.exactBits),
                  TopBits(expected, c.exactBits));
    }
}

// The run-length cases ImageMagick never writes (RLE4, deltas, an early end of the bitmap), with
// ImageMagick as the reader to agree with. ImageMagick reads a word past the end of the bitmap,
// so each stream carries one more end of line after it.
TEST(BmpReader, RunLengthDeltasAndEarlyEndsAsImageMagickReadsThem) {
    struct Case {
        const char* name;
        uint16_t bits;
        uint32_t compression;
        int32_t height;
        std::string data;
        std::vector<std::vector<int>> rows; // top row first
        // ImageMagick lets a run that overflows a row spill into the next one; runs are cut at
        // the row's end here, so that case is checked against its rows only.
        bool magickAgrees = true;
    };
    // Tracing the first stream: 01 01 is one pixel of colour 1, and 00 03 copies 2, 3, 1 with a
    // zero byte to keep the literal even, giving the bottom row 1 2 3 1. After the end of line, 00
    // 02 01 01 moves one right and one up, so the run 03 02 fills columns 1 to 3 of the third row
    // from the bottom. 00 01 ends the bitmap with the top row untouched. Explicit lengths are
    // needed because the data contains zero bytes.
    const Case cases[] = {
        {"RLE8 run, odd literal, delta, early end",
         8,
         BI_RLE8,
         4,
         std::string("\x01\x01\x00\x03\x02\x03\x01\x00\x00\x00"
                     "\x00\x02\x01\x01"
                     "\x03\x02\x00\x00"
                     "\x00\x01\x00\x00",
                     22),
         {{0, 0, 0, 0}, {0, 2, 2, 2}, {0, 0, 0, 0}, {1, 2, 3, 1}}},
        {"RLE4 runs, literal, delta within the row, early end",
         4,
         BI_RLE4,
         3,
         std::string("\x04\x12\x00\x00"
                     "\x00\x03\x31\x20\x00\x00"
                     "\x00\x02\x02\x00\x02\x33\x00\x01\x00\x00",
                     20),
         {{0, 0, 3, 3}, {3, 1, 2, 0}, {1, 2, 1, 2}}},
        {"runs and literals longer than the row are cut",
         8,
         BI_RLE8,
         2,
         std::string("\x06\x01\x00\x00"
                     "\x00\x05\x03\x02\x01\x02\x03\x00\x00\x01",
                     14),
         {{3, 2, 1, 2}, {1, 1, 1, 1}},
         false},
    };
    // Width stays at the layout's default of 4, which the expected rows rely on. The index
    // comparison comes first and covers every case; the comparison with ImageMagick then shows
    // that skipped pixels also have the colour of entry 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout;
        layout.bits = c.bits;
        layout.compression = c.compression;
        layout.height = c.height;
        layout.colorsUsed = 4;
        layout.table = kFourColours;
        layout.pixels = c.data;
        const std::string file = MakeBmp(layout);
        auto image = NewImage(PIXEL_ANY);
        ASSERT_EQ(LoadFromBytes(LoadBmpImage, file, image.get()), 0u);
        EXPECT_EQ(Indices(image.get()), c.rows);
        if (!c.magickAgrees)
            continue;

        std::string path = UniqueTestPath(".bmp"), expected;
        ASSERT_TRUE(WriteWholeFile(path, file));
        ASSERT_EQ(MagickPixels(path, "rgb", expected), "");
        EXPECT_EQ(ImageRgbBytes(image.get()), expected);
        auto rgb = NewImage(PIXEL_RGB);
        ASSERT_EQ(LoadFromBytes(LoadBmpImage, file, rgb.get()), 0u);
        EXPECT_EQ(ImageRgbBytes(rgb.get()), expected);
    }
}

TEST(BmpReader, TopDownFilesLoadTheRightWayUp) {
    const std::string source = SourcePicture();
    const char* const kSettings[] = {"-type truecolor",
                                     "+dither -colors 200 -type palette -compress None"};
    // One convert writes the files and reads them; a second reads the flipped copies.
    std::vector<MagickJob> jobs;
    std::vector<std::string> paths, pixels;
    // Every setting adds a write job directly followed by the job that reads the same file, so the
    // order within the batch must be kept.
    for (const char* settings : kSettings) {
        paths.push_back(UniqueTestPath(".bmp"));
        pixels.push_back(UniqueTestPath(".rgb"));
        jobs.push_back({Argv{source}.Options(settings), "BMP3:" + paths.back()});
        jobs.push_back(MagickPixelsJob({paths.back(), "rgb"}, pixels.back()));
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    std::vector<PixelsOf> flippedReads;
    std::vector<std::string> expectations;
    for (size_t i = 0; i < std::size(kSettings); i++) {
        SCOPED_TRACE(kSettings[i]);
        std::string file, expected;
        ASSERT_TRUE(ReadWholeFile(paths[i], file));
        ASSERT_TRUE(ReadWholeFile(pixels[i], expected));
        // Turn the file top-down: negative height, rows in the other order.
        const uint32_t offset = Le32At(file, 10);
        const int32_t height = int32_t(Le32At(file, 22));
        // The stride comes from the file size, so it includes the row padding, and it needs the
        // positive height of a bottom-up file. The 24-bit file has 280 bytes of pixels over 7
        // rows, which makes 40.
        const size_t stride = (file.size() - offset) / height;
        std::string flipped = file.substr(0, offset);
        for (int32_t r = height - 1; r >= 0; --r)
            flipped += file.substr(offset + r * stride, stride);
        // Minus 7 in the height field says the first stored row is the top one. Since the rows
        // were reversed as well, the picture is unchanged and the same expected pixels apply; the
        // loaded image must still report a positive row count.
        PatchLe32(flipped, 22, uint32_t(-height));

        auto image = NewImage(PIXEL_RGB);
        ASSERT_EQ(LoadFromBytes(LoadBmpImage, flipped, image.get()), 0u);
        EXPECT_EQ(image->rowCount, height);
        EXPECT_EQ(ImageRgbBytes(image.get()), expected);
        std::string flippedPath = UniqueTestPath(".bmp");
        ASSERT_TRUE(WriteWholeFile(flippedPath, flipped));
        flippedReads.push_back({flippedPath, "rgb"});
        expectations.push_back(expected);
    }
    std::vector<std::string> magickFlipped;
    ASSERT_EQ(MagickPixelsOfEach(flippedReads, magickFlipped), "");
    for (size_t i = 0; i < flippedReads.size(); i++)
        EXPECT_EQ(magickFlipped[i], expectations[i]) << kSettings[i];
}

// Describes which limits win when header fields contradict each other or the file. Every case
// starts from one valid 2 x 1 image and changes a few fields, so the expected result follows from
// those fields.
TEST(BmpReader, TablesAndMasksAreCheckedAgainstTheFile) {
    const std::string twoPixels("\x00\x01\x00\x00", 4);
    struct Case {
        const char* name;
        BmpLayout layout;
        uint32_t error;
        int32_t colorCount; // of a successful load
    };
    // Takes a generic callable, so each case can pass its own lambda. The base has 8-bit pixels 0
    // and 1, two padding bytes and a table of two colours, which puts the pixels at 14 + 40 + 8 =
    // 62.
    auto layout = [](auto change) {
        BmpLayout s;
        s.width = 2;
        s.height = 1;
        s.table = {{1, 2, 3, 0}, {4, 5, 6, 0}};
        s.colorsUsed = 2;
        s.pixels = std::string("\x00\x01\x00\x00", 4);
        change(s);
        return s;
    };
    const Case cases[] = {
        {"plain", layout([](BmpLayout&) {}), 0, 2},
        {"no pixel offset: the pixels follow the table",
         layout([](BmpLayout& s) { s.pixelOffset = 0; }), 0, 2},
        {"colours used far beyond the table, offset given", layout([](BmpLayout& s) {
             // The pixel offset bounds the table: 8 bytes lie between header and pixels, room for
             // two 4-byte entries whatever the field claims.
             s.colorsUsed = 0xFFFFFFFF;
             s.pixelOffset = 14 + 40 + 8;
         }),
         0, 2},
        {"colours used 0 means 256, cut by the pixel offset", layout([](BmpLayout& s) {
             s.colorsUsed = 0;
             s.pixelOffset = 14 + 40 + 8;
         }),
         0, 2},
        {"colours used far beyond the table, no offset", layout([](BmpLayout& s) {
             // Without an offset the pixels start where the claimed table ends, far past the end
             // of the file, so the load runs out of data instead of being cut to two colours.
             s.colorsUsed = 0xFFFFFFFF;
             s.pixelOffset = 0;
         }),
         ERROR_HANDLE_EOF, 0},
        {"pixel offset inside the header", layout([](BmpLayout& s) { s.pixelOffset = 30; }),
         ERR_BMP_BAD_LAYOUT, 0},
        {"no room for any colour", layout([](BmpLayout& s) { s.pixelOffset = 14 + 40 + 3; }),
         ERR_BMP_BAD_LAYOUT, 0},
        {"24 bits skipping 4 GiB of colours", layout([](BmpLayout& s) {
             // 0x40000000 entries of 4 bytes are exactly 2^32 bytes, which a 32-bit product would
             // turn into 0 and so read pixels straight behind the header. Expecting the
             // end-of-file error pins the wider arithmetic.
             s.bits = 24;
             s.colorsUsed = 0x40000000;
             s.table.clear();
             s.pixelOffset = 0;
         }),
         ERROR_HANDLE_EOF, 0},
        {"zero mask", layout([](BmpLayout& s) {
             s.bits = 16;
             s.compression = BI_BITFIELDS;
             s.table.clear();
             s.masks = {0xF800, 0, 0x1F};
         }),
         ERR_BMP_BAD_LAYOUT, 0},
        {"mask with a hole", layout([](BmpLayout& s) {
             // 0x05E0 has bits 5 to 8 and bit 10 set but not bit 9, so the channel is not one
             // contiguous field.
             s.bits = 16;
             s.compression = BI_BITFIELDS;
             s.table.clear();
             s.masks = {0xF800, 0x05E0, 0x1F};
         }),
         ERR_BMP_BAD_LAYOUT, 0},
        {"mask beyond 16 bits", layout([](BmpLayout& s) {
             // 0x1F0000 covers bits 16 to 20, none of which exist in a 16-bit pixel.
             s.bits = 16;
             s.compression = BI_BITFIELDS;
             s.table.clear();
             s.masks = {0x1F0000, 0x07E0, 0x1F};
         }),
         ERR_BMP_BAD_LAYOUT, 0},
        {"masks cut off by the pixel offset", layout([](BmpLayout& s) {
             // Three masks need 12 bytes, but this offset leaves 8 between header and pixels.
             s.bits = 16;
             s.compression = BI_BITFIELDS;
             s.table.clear();
             s.masks = {0xF800, 0x07E0, 0x1F};
             s.pixelOffset = 14 + 40 + 8;
         }),
         ERR_BMP_BAD_LAYOUT, 0},
        {"two-bit pixels", layout([](BmpLayout& s) { s.bits = 2; }), ERR_BMP_UNSUPPORTED, 0},
        {"RLE8 on 4 bits", layout([](BmpLayout& s) { s.bits = 4, s.compression = BI_RLE8; }),
         ERR_BMP_UNSUPPORTED, 0},
        {"embedded JPEG", layout([](BmpLayout& s) { s.compression = 4; }), ERR_BMP_UNSUPPORTED, 0},
        {"64-byte header", layout([](BmpLayout& s) { s.headerSize = 64; }), ERR_BMP_UNSUPPORTED, 0},
        {"zero width", layout([](BmpLayout& s) { s.width = 0; }), ERROR_INVALID_PARAMETER, 0},
        {"zero height", layout([](BmpLayout& s) { s.height = 0; }), ERROR_INVALID_PARAMETER, 0},
        {"most negative height", layout([](BmpLayout& s) { s.height = INT32_MIN; }),
         ERR_BAD_IMAGE_SIZE, 0},
        {"too wide", layout([](BmpLayout& s) { s.width = 30001; }), ERR_BAD_IMAGE_SIZE, 0},
    };
    // The size cases rest on the header alone: INT32_MIN is singled out because its magnitude does
    // not fit an int32_t, so it cannot be negated like other top-down heights. Successful loads
    // must also report the reduced colour count and still deliver indices 0 and 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = NewImage(PIXEL_ANY);
        EXPECT_EQ(LoadFromBytes(LoadBmpImage, MakeBmp(c.layout), image.get()), c.error);
        if (c.error == 0) {
            EXPECT_EQ(image->paletteEntries, c.colorCount);
            EXPECT_EQ(Indices(image.get()), (std::vector<std::vector<int>>{{0, 1}}));
        }
    }

    auto image = NewImage(PIXEL_ANY);
    EXPECT_EQ(LoadFromBytes(LoadBmpImage, "BA" + MakeBmp(layout([](BmpLayout&) {})).substr(2),
                            image.get()),
              ERR_BMP_SIGNATURE);
    // Thirty bytes end inside the info header, 16 bytes after the file header.
    EXPECT_EQ(
        LoadFromBytes(LoadBmpImage, MakeBmp(layout([](BmpLayout&) {})).substr(0, 30), image.get()),
        ERROR_HANDLE_EOF);
    // A stream that was not opened must be reported by an error code, with no progress object
    // supplied either.
    CFileByteStream closed;
    EXPECT_EQ(LoadBmpImage(image.get(), &closed, nullptr), ERROR_NOT_READY);
}

// Channel values spread 0..max evenly over 0..255, whatever the width of the mask; a channel
// wider than 16 bits is taken by its top 16.
TEST(BmpReader, BitFieldChannelsSpreadEvenly) {
    struct Case {
        const char* name;
        uint16_t bits;
        std::vector<uint32_t> masks;
        uint32_t pixel;
        int red, green, blue;
    };
    // In the first case red is 7 of 31, and 7 x 255 / 31 = 57.6 rounds to 58; plain shifting would
    // give 56. Green 32 of 63 gives 129.5, rounded to 130. For the 20-bit red of "20-4-8" the top
    // 16 bits are 0x8000, and 32768 x 255 / 65535 is just above 127.5, hence 128.
    const Case cases[] = {
        {"5-6-5", 16, {0xF800, 0x07E0, 0x001F}, 7u << 11 | 63u << 5 | 1u, 58, 255, 8},
        {"5-6-5 half green", 16, {0xF800, 0x07E0, 0x001F}, 32u << 5, 0, 130, 0},
        {"10-10-10",
         32,
         {0x3FF00000, 0x000FFC00, 0x3FF},
         1023u << 20 | 512u << 10 | 1u,
         255,
         128,
         0},
        {"20-4-8", 32, {0xFFFFF000, 0xF00, 0xFF}, 0x80000000u | 0xAu << 8 | 0x7Fu, 128, 170, 127},
        {"blue above red", 32, {0xFF, 0xFF00, 0xFF0000}, 0x102030, 0x30, 0x20, 0x10},
    };
    for (const Case& c : cases) {
        BmpLayout layout;
        layout.width = 1;
        layout.height = 1;
        layout.bits = c.bits;
        layout.compression = BI_BITFIELDS;
        layout.masks = c.masks;
        // Four bytes serve both depths: at 16 bits the low half is the pixel and the zero high
        // half is the padding of the one-pixel row.
        layout.pixels = Le32(c.pixel);
        // The same masks are tried behind a 40-byte header and inside the two larger ones, and the
        // result must not depend on where they are stored.
        for (uint32_t headerSize : {40u, 108u, 124u}) {
            layout.headerSize = headerSize;
            auto image = NewImage(PIXEL_ANY);
            ASSERT_EQ(LoadFromBytes(LoadBmpImage, MakeBmp(layout), image.get()), 0u) << c.name;
            const std::string rgb = ImageRgbBytes(image.get());
            EXPECT_EQ(uint8_t(rgb[0]), c.red) << c.name << ", header " << headerSize;
            EXPECT_EQ(uint8_t(rgb[1]), c.green) << c.name << ", header " << headerSize;
            EXPECT_EQ(uint8_t(rgb[2]), c.blue) << c.name << ", header " << headerSize;
        }
    }
}

TEST(BmpReader, DataEndingEarlyLeavesDefinedRowsAndSaysSo) {
    BmpLayout layout;
    layout.width = 4;
    layout.height = 3;
    layout.table = kFourColours;
    layout.colorsUsed = 4;
    // Three rows of 4 bytes need 12 bytes, so these 5 are too few, and width 0 below proves that
    // no image was made.
    layout.pixels = std::string("\x01\x02\x03\x01\x02", 5); // the bottom row and one byte more
    auto image = NewImage(PIXEL_ANY);
    // Stored rows the data cannot hold are refused before the image is made.
    EXPECT_EQ(LoadFromBytes(LoadBmpImage, MakeBmp(layout), image.get()), ERROR_HANDLE_EOF);
    EXPECT_EQ(image->width, 0);

    // Run-length data may end the bitmap anywhere, so it is decoded up to its end: rows filled
    // before the load stops must not keep what the swap file held.
    layout.compression = BI_RLE8;
    // The first run fills the bottom row with 3, the second puts two pixels of 2 in the row above,
    // and then the data stops. The load reports the error yet leaves an image whose remaining
    // pixels are all 0.
    layout.pixels = std::string("\x04\x03\x00\x00\x02\x02", 6); // no end of line, no end
    image = NewImage(PIXEL_ANY);
    EXPECT_EQ(LoadFromBytes(LoadBmpImage, MakeBmp(layout), image.get()), ERROR_HANDLE_EOF);
    EXPECT_EQ(Indices(image.get()),
              (std::vector<std::vector<int>>{{0, 0, 0, 0}, {2, 2, 0, 0}, {3, 3, 3, 3}}));
}

TEST(BmpReader, ResolutionPagesAndProgress) {
    BmpLayout layout;
    layout.width = 1;
    layout.height = 3;
    layout.bits = 24;
    layout.pixelsPerMetre = 2835;
    // One 24-bit pixel takes 3 bytes and is padded to 4, so three rows need 12.
    layout.pixels = std::string(12, '\x7F');
    const std::string file = MakeBmp(layout);
    auto image = NewImage(PIXEL_ANY);
    ASSERT_EQ(LoadFromBytes(LoadBmpImage, file, image.get()), 0u);
    // Resolution is kept in dots per inch with 16 fractional bits, and 39.37 is the number of
    // inches in a metre.
    EXPECT_EQ(image->xResolution, 4719191); // 2835 x 65536 / 39.37
    EXPECT_EQ(image->yResolution, 4719191);
    EXPECT_EQ(image->pageCount, 1);

    // Counting pages must succeed without creating an image, and the page index asked for, 3, is
    // set back to 0 because a BMP holds one page.
    auto counted = NewImage(PIXEL_ANY, 0, LOADFLAG_COUNT_PAGES);
    counted->pageIndex = 3;
    EXPECT_EQ(LoadFromBytes(LoadBmpImage, file, counted.get()), 0u);
    EXPECT_EQ(counted->pageCount, 1);
    EXPECT_EQ(counted->pageIndex, 0);
    EXPECT_EQ(counted->created, 0);

    // Answering 1 at the beginning turns off the step calls but not the load. The 3 announced is
    // the number of rows.
    ScriptedProgress quiet;
    quiet.beginAnswer = 1;
    image = NewImage(PIXEL_ANY);
    EXPECT_EQ(LoadFromBytes(LoadBmpImage, file, image.get(), &quiet), 0u);
    EXPECT_EQ(quiet.begins, std::vector<int32_t>{3});
    EXPECT_TRUE(quiet.steps.empty());

    // Stopping at step 2 must end the load there: a third entry in steps would mean that rows were
    // still processed after the refusal.
    ScriptedProgress cancelling;
    cancelling.cancelAtStep = 2;
    image = NewImage(PIXEL_ANY);
    EXPECT_EQ(LoadFromBytes(LoadBmpImage, file, image.get(), &cancelling), ERR_CANCELLED);
    EXPECT_EQ(cancelling.steps, (std::vector<int32_t>{1, 2}));
}

TEST(BmpReader, FillsADibBackedImage) {
    const std::string source = SourcePicture();
    std::string path = UniqueTestPath(".bmp"), file, expected;
    ASSERT_EQ(MagickConvert({source, "BMP3:" + path}), "");
    ASSERT_TRUE(ReadWholeFile(path, file));
    ASSERT_EQ(MagickPixels(path, "rgb", expected), "");
    CDibImage image(0, 1);
    image.pixelFormat = PIXEL_RGB;
    ASSERT_EQ(LoadFromBytes(LoadBmpImage, file, &image), 0u);
    EXPECT_EQ(ImageRgbBytes(&image), expected);
    // The DIB handed out holds the same rows, bottom row first, as the file did.
    HGLOBAL dib = image.DetachDib();
    ASSERT_NE(dib, nullptr);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    EXPECT_EQ(header->biBitCount, 24);
    const uint32_t offset = Le32At(file, 10);
    // A 24-bit DIB has no colour table, so its rows begin right behind the 40-byte header. The
    // comparison spans whole strides, so the padding bytes have to match as well as the pixels.
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(header) + 40, file.data() + offset,
                          file.size() - offset),
              0);
    GlobalUnlock(dib);
    GlobalFree(dib);
}

// Images for the writer: every layout it takes, with pixels that differ from row to row.
ImagePtr WriterImage(int32_t format, int32_t paletteEntries) {
    ImageSpec spec{format};
    // The format test sits in the loop condition, so other formats get an empty palette. The BYTE
    // casts wrap on purpose for long palettes: i x 7 passes 255 from entry 37 on.
    for (int32_t i = 0; format == PIXEL_PALETTE && i < paletteEntries; ++i)
        spec.palette.push_back({BYTE(i * 3), BYTE(255 - i), BYTE(i * 7), 0});
    // The product i x y makes rows differ by more than a constant shift. Taking the remainder
    // keeps palette indices inside the table, and the conditional keeps formats with
    // paletteEntries 0 away from a division by zero.
    auto image = MakeFilledImage(spec, 13, 7, [&](int32_t y, int32_t i) {
        int value = i * 37 + y * 11 + i * y;
        return format == PIXEL_PALETTE ? uint8_t(value % paletteEntries) : uint8_t(value);
    });
    image->xResolution = RESOLUTION_72_DPI;
    image->yResolution = RESOLUTION_72_DPI;
    return image;
}

TEST(BmpWriter, ImageMagickReadsBackWhatIsWritten) {
    struct Case {
        const char* name;
        int32_t format, paletteEntries, os2;
        uint16_t bits;
        size_t fileSize;
    };
    // The sizes add file header, info header, table and padded rows. Thirteen pixels take 2 bytes
    // at 1 bit, padded to 4, 16 at 8 bits and 40 at 24 bits. All 8-bit files carry 256 table
    // entries, 1024 bytes with 4-byte entries or 768 in the OS/2 form, however few colours the
    // image has.
    const Case cases[] = {
        {"bilevel", PIXEL_BILEVEL, 0, 0, 1, 14 + 40 + 8 + 4 * 7},
        {"bilevel OS/2", PIXEL_BILEVEL, 0, 1, 1, 14 + 12 + 6 + 4 * 7},
        {"16 colours", PIXEL_PALETTE, 16, 0, 8, 14 + 40 + 1024 + 16 * 7},
        {"16 colours OS/2", PIXEL_PALETTE, 16, 1, 8, 14 + 12 + 768 + 16 * 7},
        {"200 colours", PIXEL_PALETTE, 200, 0, 8, 14 + 40 + 1024 + 16 * 7},
        {"grey", PIXEL_GREY, 0, 0, 8, 14 + 40 + 1024 + 16 * 7},
        {"grey OS/2", PIXEL_GREY, 0, 1, 8, 14 + 12 + 768 + 16 * 7},
        {"rgb", PIXEL_RGB, 0, 0, 24, 14 + 40 + 40 * 7},
        {"rgb OS/2", PIXEL_RGB, 0, 1, 24, 14 + 12 + 40 * 7},
    };
    // ImageMagick reads every written file in one convert after the loop.
    std::vector<PixelsOf> reads;
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = WriterImage(c.format, c.paletteEntries);
        const BmpSaveOptions options = {c.os2};
        std::string path = UniqueTestPath(".bmp"), file;
        ASSERT_EQ(SaveToFile(SaveBmpImage, image.get(), path, &options), 0u);
        ASSERT_TRUE(ReadWholeFile(path, file));
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(Le32At(file, 2), c.fileSize);
        EXPECT_EQ(Le32At(file, 14), c.os2 ? 12u : 40u);
        EXPECT_EQ(uint8_t(file[c.os2 ? 24 : 28]), c.bits);
        if (!c.os2) {
            EXPECT_EQ(Le32At(file, 38), 2835u); // 72 dpi in pixels per metre
            EXPECT_EQ(Le32At(file, 46), 0u);    // colours used: the whole table
        }
        if (c.paletteEntries == 16) { // the table runs to 256 entries, zero after the 16th
            // The table starts behind the headers, at 14 + 12 = 26 or 14 + 40 = 54. Entry 15
            // begins with its blue byte, 15 x 3 = 45 from WriterImage, and the 240 entries after
            // it must be zero.
            const size_t table = c.os2 ? 26 : 54, entry = c.os2 ? 3 : 4;
            EXPECT_EQ(uint8_t(file[table + 15 * entry]), 45);
            EXPECT_EQ(file.substr(table + 16 * entry, 240 * entry), std::string(240 * entry, '\0'));
        }
        reads.push_back({path, "rgb"});
        ours.push_back(ImageRgbBytes(image.get()));
        // The reader has to agree at once, while ImageMagick's verdict waits for the batch below;
        // a mistake shared by reader and writer would show up there.
        auto back = NewImage(PIXEL_RGB);
        ASSERT_EQ(LoadFromBytes(LoadBmpImage, file, back.get()), 0u);
        EXPECT_EQ(ImageRgbBytes(back.get()), ours.back());
    }
    std::vector<std::string> magick;
    ASSERT_EQ(MagickPixelsOfEach(reads, magick), "");
    for (size_t i = 0; i < reads.size(); i++)
        EXPECT_EQ(magick[i], ours[i]) << cases[i].name;
}

TEST(BmpWriter, RefusesWhatItCannotHold) {
    struct Case {
        const char* name;
        int32_t format, bits, alpha;
    };
    const Case cases[] = {
        {"alpha", PIXEL_RGB, 8, 1},
        {"16-bit grey", PIXEL_GREY, 16, 0},
        {"cmyk", PIXEL_CMYK, 8, 0},
        {"lab", PIXEL_LAB, 8, 0},
    };
    for (const Case& c : cases) {
        auto image = NewImage(c.format, c.alpha);
        image->bitsPerChannel = c.bits;
        ASSERT_EQ(image->Create(2, 2), 1) << c.name;
        CMemoryByteStream stream;
        ASSERT_TRUE(stream.Open("out", GENERIC_READ | GENERIC_WRITE));
        // The length check that follows matters as much as the error: refusal has to come before
        // the first byte is written, or the caller would be left with a partial file.
        EXPECT_EQ(SaveBmpImage(&stream, image.get(), nullptr, nullptr), ERR_UNSUPPORTED) << c.name;
        EXPECT_EQ(stream.GetLength64(), 0) << c.name;
    }

    // The lower-level calls return 0 on failure and leave the reason in codec.error. One codec is
    // reused, so each step removes the previous cause and adds the next: stream not open, then
    // compression, then an unsupported depth.
    BmpCodec codec;
    InitBmpCodec(&codec);
    CMemoryByteStream stream;
    codec.stream = &stream;
    codec.width = codec.height = 1;
    codec.bitCount = 24;
    EXPECT_EQ(WriteBmpHeader(&codec), 0);
    EXPECT_EQ(codec.error, ERROR_NOT_READY);
    ASSERT_TRUE(stream.Open("out", GENERIC_READ | GENERIC_WRITE));
    codec.compression = BI_RLE8;
    EXPECT_EQ(WriteBmpHeader(&codec), 0);
    EXPECT_EQ(codec.error, ERR_BMP_COMPRESSED);
    codec.compression = 0;
    codec.bitCount = 16;
    EXPECT_EQ(WriteBmpHeader(&codec), 0);
    EXPECT_EQ(codec.error, ERR_UNSUPPORTED);
    // The stream is open by now, but no header has been written successfully, so a row transfer is
    // still refused. The error also replaces the one left by the previous call.
    EXPECT_EQ(TransferBmpRows(&codec, nullptr, 1), 0);
    EXPECT_EQ(codec.error, ERROR_NOT_READY);
    // The codec holds the address of a local stream that is declared after it and so destroyed
    // before it; freeing here happens while both still exist.
    FreeBmpCodec(&codec);
}

// Ties the BMP file type to the three functions of this codec, so a registry entry pointing at
// another format's loader or saver would be noticed here.
TEST(BmpFormat, RegistryRowAndOptions) {
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_BMP);
    EXPECT_EQ(entry.Load, LoadBmpImage);
    EXPECT_EQ(entry.Save, SaveBmpImage);
    EXPECT_EQ(entry.CanSave, CanSaveBmpImage);

    // Only the value 1 asks for the OS/2 form.
    auto image = WriterImage(PIXEL_GREY, 0);
    // A header size of 40 shows the Windows form was written, so 2 and -1 count as unset and not
    // merely as nonzero.
    for (int32_t value : {0, 2, -1}) {
        const BmpSaveOptions options = {value};
        std::string path = UniqueTestPath(".bmp"), file;
        ASSERT_EQ(SaveToFile(SaveBmpImage, image.get(), path, &options), 0u);
        ASSERT_TRUE(ReadWholeFile(path, file));
        EXPECT_EQ(Le32At(file, 14), 40u) << value;
    }
}

} // namespace bmp_codec_test
} // namespace
