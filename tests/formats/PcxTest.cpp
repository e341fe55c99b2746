/*
 * Tests loading and saving of PCX files and loading of multi-page DCX files. Small files put
 * together from PcxHeader and literal run-length bytes pin down single rules of the format, while
 * the interop tests exchange files with netpbm and ImageMagick in both directions. Pictures are
 * compared as RgbPicture, whatever pixel format the image has. The DCX tests join PCX pages behind
 * a directory of offsets made by DcxOf and check which pages are loaded, which are kept after a
 * failure, and which directories are refused.
 */
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/PagedRowBuffer.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "formats/pcx/DcxDirectory.h"
#include "formats/pcx/PcxCodec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/RunLengthTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace pcx_test {

using namespace runlengthtest;

// The defaults describe a valid run-length file of 4x1 pixels with 8 bits in one plane. Tests
// change single fields, and nothing keeps them consistent: bytesPerLine does not follow width, so
// a line can be made too short or too long.
struct PcxHeaderFields {
    int version = 5;
    int encoding = 1;
    int bits = 8;
    int planes = 1;
    int width = 4;
    int height = 1;
    int bytesPerLine = 4;
    int paletteInfo = 1;
    std::vector<uint8_t> palette16; // red, green, blue triples
};

std::string PcxHeader(const PcxHeaderFields& f) {
    std::string header(128, '\0');
    header[0] = 10;
    header[1] = static_cast<char>(f.version);
    header[2] = static_cast<char>(f.encoding);
    header[3] = static_cast<char>(f.bits);
    // The header stores the last column and row, not the size; the first ones at offsets 4 and 6
    // stay 0. A width of 4 is written as 3.
    PatchLe16(header, 8, f.width - 1);
    PatchLe16(header, 10, f.height - 1);
    header[12] = 72;
    header[14] = 72;
    // The header has room for 16 colours, 48 bytes; a longer list is cut and a shorter one leaves
    // the rest black.
    for (size_t i = 0; i < f.palette16.size() && i < 48; i++)
        header[16 + i] = static_cast<char>(f.palette16[i]);
    header[65] = static_cast<char>(f.planes);
    PatchLe16(header, 66, f.bytesPerLine);
    header[68] = static_cast<char>(f.paletteInfo);
    return header;
}

// Each entry has its own colour: entry 3 is (48, 3, 252) and entry 15 is (240, 15, 240), the
// values the decoding cases expect.
std::vector<uint8_t> SixteenColours() {
    std::vector<uint8_t> palette;
    for (int i = 0; i < 16; i++)
        palette.insert(palette.end(), {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(i),
                                       static_cast<uint8_t>(255 - i)});
    return palette;
}

std::string SaveToBytes(CRasterImage* image) {
    CMemoryByteStream out;
    // A function that returns a value cannot use ASSERT, so a failed save is recorded here and the
    // test goes on with whatever bytes were written.
    EXPECT_EQ(out.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
    EXPECT_EQ(SavePcxImage(&out, image, nullptr, nullptr), 0u);
    return MemoryContents(out);
}

TEST(PcxCodecTest, DecodesHandMadeFiles) {
    PcxHeaderFields noTrailer;
    noTrailer.palette16 = SixteenColours();
    PcxHeaderFields version3 = noTrailer;
    // Version 3 has no palette of its own to use, so the 16 colours in this header must not show
    // up in the result.
    version3.version = 3;
    version3.bits = 1;
    version3.planes = 4;
    version3.bytesPerLine = 1;
    version3.width = 8;
    PcxHeaderFields grey = noTrailer;
    // Palette info 2 marks the samples as grey levels; the colours in the header are then passed
    // over as well.
    grey.paletteInfo = 2;
    PcxHeaderFields bilevel;
    bilevel.bits = 1;
    bilevel.width = 8;
    bilevel.bytesPerLine = 1;
    bilevel.palette16 = {200, 0, 0, 0, 0, 200}; // ignored for RGB output
    PcxHeaderFields wideLine = noTrailer;
    // Two pixels in a line of 6 bytes: 4 bytes per line are surplus. The second line decodes to 4
    // 4 5 5 5 5, and only the two 4s reach the picture.
    wideLine.width = 2;
    wideLine.bytesPerLine = 6;
    wideLine.height = 2;
    // Bytes from 0xC0 up are run counts in their low 6 bits, so the sample 200 needs the run 0xC1
    // in front of it, while 0x80 stands for itself. 0xA0 has bits 7 and 5 set and makes pixels 0
    // and 2 white. After 0xC0 the value 0x55 is consumed without output, so the line is 0x0F
    // alone.
    struct Case {
        const char* name;
        std::string bytes;
        int32_t request;
        int32_t format;
        RgbPicture expected;
    } cases[] = {
        // No 0x0C mark 769 bytes before the end: the header's 16 colours, and black above them.
        {"version 5 without trailing palette", PcxHeader(noTrailer) + Bytes({0, 15, 16, 0xC1, 200}),
         PIXEL_ANY, PIXEL_PALETTE, RgbPicture{4, 1, {0, 0, 255, 240, 15, 240, 0, 0, 0, 0, 0, 0}}},
        {"version 3 takes the default colours",
         PcxHeader(version3) + Bytes({0x80, 0x80, 0x00, 0x80}), PIXEL_ANY, PIXEL_PALETTE,
         // Pixel 0 has planes 0, 1 and 3 set: index 11; the others index 0.
         RgbPicture{8, 1,
                    [] {
                        std::vector<uint8_t> rgb = {255, 255, 0};
                        rgb.resize(24, 0);
                        return rgb;
                    }()}},
        {"grey palette info", PcxHeader(grey) + Bytes({0, 15, 16, 0xC1, 200}), PIXEL_ANY,
         PIXEL_GREY, RgbPicture{4, 1, {0, 0, 0, 15, 15, 15, 16, 16, 16, 200, 200, 200}}},
        {"bilevel asked as RGB", PcxHeader(bilevel) + Bytes({0xA0}), PIXEL_RGB, PIXEL_RGB,
         RgbPicture{8, 1, {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0,
                           0,   0,   0,   0, 0, 0, 0,   0,   0,   0, 0, 0}}},
        {"run count 0 writes nothing", PcxHeader(bilevel) + Bytes({0xC0, 0x55, 0x0F}), PIXEL_ANY,
         PIXEL_BILEVEL,
         RgbPicture{8, 1, {0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                           255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}}},
        // Bytes per line beyond the pixels are decoded and left out of the row.
        {"long lines", PcxHeader(wideLine) + Bytes({0xC6, 3, 0xC2, 4, 0xC4, 5}), PIXEL_ANY,
         PIXEL_PALETTE, RgbPicture{2, 2, {48, 3, 252, 48, 3, 252, 64, 4, 251, 64, 4, 251}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = LoadBytes(LoadPcxImage, c.bytes, c.request);
        ASSERT_EQ(loaded.result, 0u);
        EXPECT_EQ(loaded.image->pixelFormat, c.format);
        // Byte 1 is the version. The version 3 case has 4 planes of 1 bit and so 16 entries; the
        // 8-bit cases have 256.
        if (c.format == PIXEL_PALETTE) {
            EXPECT_EQ(loaded.image->paletteEntries, c.bytes[1] == 3 ? 16 : 256);
        }
        // Resolutions are fixed-point numbers with 16 fraction bits, so 72 dots per inch is 72 <<
        // 16.
        EXPECT_EQ(loaded.image->xResolution, 72 << 16);
        EXPECT_EQ(PictureOf(loaded.image.get()), c.expected);
    }
}

TEST(PcxCodecTest, RefusesBadFiles) {
    PcxHeaderFields shortLine;
    // Four pixels of 8 bits need 4 bytes per line.
    shortLine.bytesPerLine = 3;
    PcxHeaderFields layout;
    layout.bits = 2;
    layout.planes = 2;
    PcxHeaderFields plain;
    PcxHeaderFields tall = plain;
    // 200 lines of 4 bytes need 800 bytes, and the two data bytes of this case unpack to 63 at
    // most. Decoding that run would overrun the first line and give ERR_PCX_BAD_DATA; the
    // end-of-file result shows that the amount of data is judged first.
    tall.height = 200;
    std::string notPcx = PcxHeader(plain);
    notPcx[0] = 11;
    std::string badEncoding = PcxHeader(plain);
    badEncoding[2] = 2;
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
    } cases[] = {
        {"manufacturer", notPcx + "abcd", ERR_PCX_BAD_HEADER},
        {"encoding", badEncoding + "abcd", ERR_PCX_BAD_HEADER},
        {"line shorter than the pixels", PcxHeader(shortLine) + "abcd", ERR_PCX_BAD_HEADER},
        {"2 bits in 2 planes", PcxHeader(layout) + "abcd", ERR_PCX_UNSUPPORTED},
        {"run past the line", PcxHeader(plain) + Bytes({1, 0xC4, 9}), ERR_PCX_BAD_DATA},
        {"data ends", PcxHeader(plain) + Bytes({1, 2}), ERROR_HANDLE_EOF},
        {"far too little data", PcxHeader(tall) + Bytes({0xFF, 1}), ERROR_HANDLE_EOF},
        {"short header", std::string(100, '\x0a'), ERROR_HANDLE_EOF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadBytes(LoadPcxImage, c.bytes).result, c.result);
    }
}

// A truncated file leaves the rest of its last line and the lines it does not reach 0, also
// where a window of a few rows has held earlier rows.
TEST(PcxCodecTest, TruncatedLinesAreDefinedInAPagedImage) {
    PcxHeaderFields grey;
    grey.paletteInfo = 2;
    grey.height = 12;
    // Pretending that almost no memory is available makes the image keep only a few rows at a
    // time. The override is global, so it is taken back right after the load, before an assertion
    // can leave the test.
    SetAvailableMemoryOverride(1);
    Loaded loaded = LoadBytes(LoadPcxImage, PcxHeader(grey) + std::string(32, '\x09') + "\x07");
    SetAvailableMemoryOverride(0);
    EXPECT_EQ(loaded.result, ERROR_HANDLE_EOF);
    // Without this the test could pass on an image held whole in memory, where no earlier rows are
    // ever reused.
    ASSERT_LT(loaded.image->windowCapacity, 12);
    RgbPicture expected{4, 12, std::vector<uint8_t>(4 * 12 * 3, 0)};
    std::fill(expected.rgb.begin(), expected.rgb.begin() + 32 * 3, 9);
    std::fill(expected.rgb.begin() + 32 * 3, expected.rgb.begin() + 33 * 3, 7);
    EXPECT_EQ(PictureOf(loaded.image.get()), expected);
}

TEST(PcxCodecTest, EncodesRunsOfAtMost63) {
    // A run count has 6 bits, so 64 equal bytes split into 63 and 1. The left-over byte is written
    // bare if it is below 0xC0, as 9 is, and as a run of one if it is not: 0xD0 becomes C1 D0. A
    // lone 0xC5 needs the same treatment, because on its own it would read as a run of 5.
    struct Case {
        const char* name;
        std::vector<uint8_t> row;
        std::string encoded;
    } cases[] = {
        {"single high byte", {0xC5}, Bytes({0xC1, 0xC5})},
        {"three equal", {7, 7, 7}, Bytes({0xC3, 7})},
        {"64 equal low bytes", std::vector<uint8_t>(64, 9), Bytes({0xFF, 9, 9})},
        {"64 equal high bytes", std::vector<uint8_t>(64, 0xD0), Bytes({0xFF, 0xD0, 0xC1, 0xD0})},
        {"odd width", {1, 2, 3, 4, 5}, Bytes({1, 2, 3, 4, 5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbPicture picture{static_cast<int32_t>(c.row.size()), 1, {}};
        for (uint8_t v : c.row)
            picture.rgb.insert(picture.rgb.end(), {v, v, v});
        auto image = ImageOf(picture, PIXEL_GREY);
        std::string bytes = SaveToBytes(image.get());
        // 128 bytes of header, the encoded line, then the trailing palette: its mark 0x0C (12) and
        // 256 triples, 769 bytes in all.
        ASSERT_EQ(bytes.size(), 128 + c.encoded.size() + 769);
        EXPECT_EQ(bytes.substr(128, c.encoded.size()), c.encoded);
        EXPECT_EQ(bytes[66] | bytes[67] << 8, static_cast<int>(c.row.size())); // not rounded up
        EXPECT_EQ(bytes[68], 2);
        // A grey image carries the whole grey ramp as its palette.
        EXPECT_EQ(bytes.substr(bytes.size() - 769, 4), Bytes({12, 0, 0, 0}));
        EXPECT_EQ(bytes.substr(bytes.size() - 3), Bytes({255, 255, 255}));
    }
}

TEST(PcxCodecTest, RefusesImagesItCannotHold) {
    // Three separate reasons to refuse: an alpha channel, more than 8 bits per channel, and a
    // colour model other than RGB, grey, palette or bilevel. The first image differs from a
    // savable one by its alpha channel alone.
    ImagePtr alpha(CreateRasterImage(0));
    alpha->hasAlpha = 1;
    ASSERT_EQ(alpha->Create(2, 2), 1);
    ImagePtr deep(CreateRasterImage(0));
    deep->pixelFormat = PIXEL_GREY;
    deep->bitsPerChannel = 16;
    ASSERT_EQ(deep->Create(2, 2), 1);
    ImagePtr cmyk(CreateRasterImage(0));
    cmyk->pixelFormat = PIXEL_CMYK;
    ASSERT_EQ(cmyk->Create(2, 2), 1);
    for (CRasterImage* image : {alpha.get(), deep.get(), cmyk.get()}) {
        CMemoryByteStream out;
        ASSERT_EQ(out.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
        EXPECT_EQ(SavePcxImage(&out, image, nullptr, nullptr), ERR_UNSUPPORTED);
    }
}

// Files written by netpbm and ImageMagick in every layout they write load to their pixels.
TEST(PcxInteropTest, ReadsWhatOtherToolsWrite) {
    struct Case {
        const char* name;
        int32_t levels; // values per channel of the picture
        bool grey;
        const char* command; // {in} = the PPM, {out} = the PCX
        int32_t bitsTimesPlanes;
    } cases[] = {
        {"netpbm bilevel", 2, true, "ppmtopgm {in} | pgmtopbm -threshold | ppmtopcx > {out}", 1},
        {"netpbm 4 colours in 2 planes", 2, false, "pnmquant 4 {in} | ppmtopcx -planes=2 > {out}",
         2},
        {"netpbm 16 colours in 4 planes", 2, false, "ppmtopcx -planes=4 {in} > {out}", 4},
        {"netpbm 4 colours packed", 2, false, "pnmquant 4 {in} | ppmtopcx -packed > {out}", 2},
        {"netpbm 16 colours packed", 2, false, "ppmtopcx -packed {in} > {out}", 4},
        {"netpbm 8-bit", 4, false, "ppmtopcx -8bit {in} > {out}", 8},
        {"netpbm 24-bit", 256, false, "ppmtopcx -24bit {in} > {out}", 24},
        {"ImageMagick truecolour", 256, false, "{convert} {in} pcx:{out}", 24},
        {"ImageMagick palette", 4, false, "{convert} {in} -type Palette pcx:{out}", 8},
    };
    // Neither width is a multiple of 8, so in the layouts with less than 8 bits the last byte of a
    // line is only partly used.
    const int32_t kWidths[] = {13, 70};
    // Every tool's file first (ImageMagick's in one convert), then the loads.
    std::vector<ShellLine> lines;
    std::vector<std::string> files;
    for (const Case& c : cases) {
        for (int32_t width : kWidths) {
            // The file names are collected in the order of these two loops, and the second pair of
            // loops takes them back by a running index. Both pairs must visit cases and widths in
            // the same order.
            std::string ppm = UniqueTestPath(".ppm");
            files.push_back(UniqueTestPath(".pcx"));
            WritePpmFile(ppm, PatternPicture(width, 9, c.levels, c.grey));
            lines.push_back({c.command, {{"{in}", ppm}, {"{out}", files.back()}}});
        }
    }
    (void)RunShellLinesChecked(lines); // a failed line is a test failure; its file fails too
    size_t next = 0;
    for (const Case& c : cases) {
        for (int32_t width : kWidths) {
            SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
            const std::string& pcx = files[next++];
            // The oracle's own reading is the truth (quantising may change colours).
            RgbPicture expected = NetpbmOutput({"pcxtoppm", pcx});
            ASSERT_EQ(expected.width, width);
            std::string bytes;
            ASSERT_TRUE(ReadWholeFile(pcx, bytes));
            // Bits per plane times planes, read from the file itself, shows that the tool really
            // wrote the layout this case is meant to cover.
            EXPECT_EQ(bytes[3] * bytes[65], c.bitsTimesPlanes);
            // Each file has to give the same picture in its own pixel format and when converted to
            // RGB during the load.
            for (int32_t request : {PIXEL_ANY, PIXEL_RGB}) {
                Loaded loaded = LoadBytes(LoadPcxImage, bytes, request);
                ASSERT_EQ(loaded.result, 0u);
                EXPECT_EQ(loaded.image->sourceBitsPerPixel, c.bitsTimesPlanes);
                EXPECT_EQ(PictureOf(loaded.image.get()), expected);
            }
        }
    }
}

// What we write, netpbm and ImageMagick read to the same pixels.
TEST(PcxInteropTest, OtherToolsReadWhatWeWrite) {
    struct Case {
        const char* name;
        int32_t format;
        int32_t levels;
    } cases[] = {
        {"bilevel", PIXEL_BILEVEL, 2},
        {"palette", PIXEL_PALETTE, 4},
        {"grey", PIXEL_GREY, 256},
        {"rgb", PIXEL_RGB, 256},
    };
    // ImageMagick reads the files in one convert after the loop.
    struct Read {
        // The name is stored because the comparison happens after the loops, when the trace that
        // names the case is gone.
        std::string name;
        RgbPicture picture;
        std::string ppm;
    };
    std::vector<Read> reads;
    std::vector<MagickJob> jobs;
    for (const Case& c : cases) {
        for (int32_t width : {1, 5, 77}) {
            const std::string name = std::string(c.name) + " width " + std::to_string(width);
            SCOPED_TRACE(name);
            RgbPicture picture = RunnyPicture(width, 6, width * 7, c.format != PIXEL_RGB, c.levels);
            ImagePtr image;
            if (c.format == PIXEL_BILEVEL || c.format == PIXEL_PALETTE) {
                // The indexed formats are filled by hand, so that the test decides each index and
                // the palette itself.
                image.reset(CreateRasterImage(0));
                image->pixelFormat = c.format;
                image->bitsPerChannel = c.format == PIXEL_BILEVEL ? 1 : 8;
                // The order is blue, green, red: index 0 is (30, 20, 10) in RGB, then come red,
                // green and blue. A swap of red and blue in the saved file would show in entries
                // 0, 1 and 3.
                RGBQUAD palette[4] = {
                    {10, 20, 30, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
                if (c.format == PIXEL_PALETTE) {
                    ASSERT_EQ(image->SetPalette(palette, 4), 1);
                }
                ASSERT_EQ(image->Create(width, 6), 1);
                for (int32_t y = 0; y < 6; y++) {
                    uint8_t* row = LockRowForWrite(image.get(), y);
                    ASSERT_NE(row, nullptr);
                    for (int32_t x = 0; x < width; x++) {
                        // Dividing by 85 maps a sample to 0 to 3 (255 / 85 = 3), so the index
                        // stays within the 4 palette entries. For bilevel the lowest bit decides:
                        // 255 gives 3 and sets the pixel, 0 leaves it clear. Pixels run from the
                        // top bit down, so x = 10 is bit 0x20 of byte 1. Bits are only added,
                        // which needs rows that start as 0.
                        uint8_t level = picture.rgb[(static_cast<size_t>(y) * width + x) * 3] / 85;
                        if (c.format == PIXEL_PALETTE)
                            row[x] = level;
                        else if (level & 1)
                            row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    }
                    image->dirty = 1;
                }
                // The picture generated above only supplied the indexes. What the other programs
                // must see is the image as its palette colours it, so the expected picture is
                // taken again from there.
                picture = PictureOf(image.get());
            } else {
                image = ImageOf(picture, c.format);
            }
            // Set to a value other than the 72 of the hand-made files, so the check after
            // reloading shows that the resolution is really stored.
            image->xResolution = 300 << 16;
            FormatEntry entry;
            GetFormatEntry(&entry, FILETYPE_PCX);
            // The registry's own answer is checked too: a format table that refused an image the
            // codec can write would fail here.
            ASSERT_EQ(entry.CanSave(image.get()), 1);
            std::string pcx = UniqueTestPath(".pcx");
            ASSERT_TRUE(WriteWholeFile(pcx, SaveToBytes(image.get())));
            EXPECT_EQ(NetpbmOutput({"pcxtoppm", pcx}), picture);
            // ImageMagick 6 reads 1-bit files with black and white swapped, netpbm's own as well.
            if (c.format != PIXEL_BILEVEL) {
                reads.push_back({name, picture, UniqueTestPath(".ppm")});
                jobs.push_back({Argv{"pcx:" + pcx, "-depth", "8"}, "ppm:" + reads.back().ppm});
            }
            std::string bytes;
            ASSERT_TRUE(ReadWholeFile(pcx, bytes));
            // Finally our own loader has to bring back the same pixels, which includes the bilevel
            // files left out of the ImageMagick comparison.
            Loaded back = LoadBytes(LoadPcxImage, bytes);
            ASSERT_EQ(back.result, 0u);
            EXPECT_EQ(back.image->xResolution, 300 << 16);
            EXPECT_EQ(PictureOf(back.image.get()), picture);
        }
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    for (const Read& read : reads)
        EXPECT_EQ(ReadNetpbmFile(read.ppm), read.picture) << read.name;
}

// A DCX file of the given PCX pages, with its directory of page offsets.
std::string DcxOf(const std::vector<std::string>& pages) {
    std::string directory = Le32(DCX_MAGIC);
    // The directory is the magic number, one offset per page and a closing 0, 4 bytes each. Three
    // pages make 4 * 5 = 20 bytes, so the first page starts at byte 20. No pages at all leave 8
    // bytes, magic and terminator.
    uint32_t offset = static_cast<uint32_t>(4 * (pages.size() + 2));
    for (const std::string& page : pages) {
        directory += Le32(offset);
        offset += static_cast<uint32_t>(page.size());
    }
    directory += Le32(0);
    for (const std::string& page : pages)
        directory += page;
    return directory;
}

// Relies on Begin being called once for each page: steps pass while the first page loads and are
// refused once Begin has run twice. The counter is not reset, so one object serves one load.
class CancelOnSecondPage : public CProgressSink {
public:
    int32_t Begin(int32_t) override {
        begun++;
        return 0;
    }
    uint32_t Step(int32_t) override { return begun == 2 ? ERR_CANCELLED : 0; }
    void End() override {}
    int begun = 0;
};

struct DcxPages {
    // Both lists use the page number as index: the pixels a page must show, and its PCX file as
    // bytes.
    std::vector<RgbPicture> pictures;
    std::vector<std::string> files;
};

// Three pages written by ImageMagick, of different sizes and layouts; when asked, the same
// convert joins them in a DCX file of its own.
DcxPages OraclePages(const std::string& oracleDcx = "") {
    DcxPages pages;
    const char* types[] = {"-type TrueColor", "-type Palette", "-type TrueColor"};
    std::vector<MagickJob> jobs;
    std::vector<std::string> pcxs;
    Argv joined{};
    for (int32_t i = 0; i < 3; i++) {
        // The pages measure 20x5, 27x6 and 34x7, so a mix-up is visible from the size alone. The
        // middle one has 4 levels per channel, at most 64 colours, and fits a palette without
        // loss.
        pages.pictures.push_back(PatternPicture(20 + 7 * i, 5 + i, i == 1 ? 4 : 256, false));
        std::string ppm = UniqueTestPath(".ppm");
        pcxs.push_back(UniqueTestPath(".pcx"));
        WritePpmFile(ppm, pages.pictures.back());
        jobs.push_back({Argv{ppm}.Options(types[i]), "pcx:" + pcxs.back()});
        joined.Add("pcx:" + pcxs.back());
    }
    // Added last, since this job reads the three PCX files that the jobs before it write.
    if (!oracleDcx.empty())
        jobs.push_back({joined, "dcx:" + oracleDcx});
    (void)RunMagickBatchChecked(jobs); // a failure is a test failure; the pages then are empty
    for (const std::string& pcx : pcxs) {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(pcx, bytes));
        pages.files.push_back(bytes);
    }
    return pages;
}

Loaded LoadDcx(const std::string& bytes, int32_t flags, int32_t pageIndex,
               CProgressSink* progress = nullptr) {
    Loaded loaded{ImagePtr(CreateRasterImage(flags)), 0};
    loaded.image->pixelFormat = PIXEL_ANY;
    // The loader takes the page to load from the image, so this is set before the call. With -1 no
    // page is chosen, and the flags decide whether all pages are loaded.
    loaded.image->pageIndex = pageIndex;
    auto stream = MemoryOver(bytes);
    loaded.result = LoadDcxImage(loaded.image.get(), stream.get(), progress);
    return loaded;
}

// Counts the pages attached to the image, without the image itself, which holds the first page
// loaded. A file of three pages gives 2 when all are loaded and 0 when a single one is.
int32_t FurtherPages(CRasterImage* image) {
    int32_t count = 0;
    image->GetPages(&count);
    return count;
}

TEST(DcxTest, LoadsPagesWrittenByImageMagick) {
    // The pages, and ImageMagick's own DCX file of them.
    std::string oracleDcx = UniqueTestPath(".dcx");
    DcxPages pages = OraclePages(oracleDcx);
    std::string dcx = DcxOf(pages.files);
    std::string oracleBytes;
    ASSERT_TRUE(ReadWholeFile(oracleDcx, oracleBytes));
    for (const std::string& bytes : {dcx, oracleBytes}) {
        Loaded all = LoadDcx(bytes, LOADFLAG_PAGES_IF_NO_INDEX, -1);
        ASSERT_EQ(all.result, 0u);
        ASSERT_EQ(FurtherPages(all.image.get()), 2);
        for (int32_t i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            // The loaded image is itself page 0; only the later pages are fetched with GetPage.
            // Those must be swapped in before their pixels can be read.
            CRasterImage* page = i == 0 ? all.image.get() : all.image->GetPage(i);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->pageIndex, i);
            EXPECT_EQ(page->pageCount, 3);
            if (i > 0) {
                ASSERT_EQ(page->SwapIn(), 1);
            }
            EXPECT_EQ(PictureOf(page), pages.pictures[i]);
        }
    }

    // An index given by the caller wins: even LOADFLAG_ALL_PAGES loads just page 1 here. An index
    // past the end falls back to page 0, and pageIndex then reports the page that was really
    // loaded.
    struct Case {
        const char* name;
        int32_t flags;
        int32_t pageIndex;
        int32_t loadedPage;
    } cases[] = {
        {"one page asked", 0, 2, 2},
        {"page 7 of 3 gives the first", 0, 7, 0},
        {"all pages without the switch", LOADFLAG_ALL_PAGES, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded one = LoadDcx(dcx, c.flags, c.pageIndex);
        ASSERT_EQ(one.result, 0u);
        EXPECT_EQ(FurtherPages(one.image.get()), 0);
        EXPECT_EQ(one.image->pageIndex, c.loadedPage);
        EXPECT_EQ(PictureOf(one.image.get()), pages.pictures[c.loadedPage]);
    }

    // Counting reads the directory only: the image gets its page count but no size.
    Loaded counted = LoadDcx(dcx, LOADFLAG_COUNT_PAGES, 0);
    EXPECT_EQ(counted.result, 0u);
    EXPECT_EQ(counted.image->pageCount, 3);
    EXPECT_EQ(counted.image->width, 0);
}

// A failing further page is dropped and the load succeeds; a cancel is reported.
TEST(DcxTest, KeepsEarlierPagesWhenALaterOneFails) {
    DcxPages pages = OraclePages();
    std::string damaged = pages.files[1];
    // The first byte of a PCX file must be 10, so this page fails at its header.
    damaged[0] = 9;
    CancelOnSecondPage cancel;
    struct Case {
        const char* name;
        std::string dcx;
        CProgressSink* progress;
        uint32_t result;
    } cases[] = {
        {"damaged second page", DcxOf({pages.files[0], damaged, pages.files[2]}), nullptr, 0},
        {"cancelled on the second page", DcxOf(pages.files), &cancel, ERR_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = LoadDcx(c.dcx, LOADFLAG_PAGES_IF_NO_INDEX, -1, c.progress);
        EXPECT_EQ(loaded.result, c.result);
        // The third page is intact, yet it is not attached either: loading stops at the first page
        // that fails. The first page keeps its pixels in both cases, also when the result is an
        // error.
        EXPECT_EQ(FurtherPages(loaded.image.get()), 0);
        EXPECT_EQ(PictureOf(loaded.image.get()), pages.pictures[0]);
    }
}

TEST(DcxTest, RefusesUnusableDirectories) {
    std::string page = PcxHeader(PcxHeaderFields{}) + Bytes({1, 2, 3, 4});
    std::string backwards = DcxOf({page, page});
    // Byte 8 is the low byte of the second offset. With two pages of 132 bytes the offsets are 16
    // and 148 (0x94); the change makes the second one 4, so the first page would end before it
    // starts.
    backwards[8] = 4; // the second page starts before the first
    // The last case keeps only the magic number and adds one offset, 0x100 = 256, and the
    // terminator. The file has 12 bytes, so the page would lie wholly outside it.
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
    } cases[] = {
        {"no pages", DcxOf({}), ERR_PCX_BAD_DATA},
        {"not a DCX file", page, ERR_PCX_BAD_HEADER},
        {"first page runs backwards", backwards, ERR_PCX_BAD_DATA},
        {"page beyond the end", DcxOf({}).substr(0, 4) + Bytes({0, 1, 0, 0, 0, 0, 0, 0}),
         ERR_PCX_BAD_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadDcx(c.bytes, 0, 0).result, c.result);
    }
}

} // namespace pcx_test
} // namespace
