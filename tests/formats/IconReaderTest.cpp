/*
 * Builds small icon, cursor and animated-cursor files byte by byte, loads them through
 * LoadIcoImage and LoadAniImage, and checks pixels, page fields and error codes. A Dib becomes an
 * entry in DibEntry, entries become a file in IconFile, and Chunk, AniHeader, Table and Riff wrap
 * such files as frames of an animated cursor; Load and ReadCursor then hand the bytes to the
 * reader. Further tests compare the reader with ImageMagick on files made by ImageMagick and
 * icotool, using the pictures of IconSources. Loading all pages depends on a process-wide switch,
 * which each test that sets it must clear again.
 */
#include "formats/ico/IconReader.h"
#include "core/AppServices.h"
#include "core/Arrays.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/ico/AniCursor.h"
#include "platform/win32/Win32.h"
#include "tests/formats/CodecOracle.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace icon_reader_test {

using namespace codectest;

// An icon file (type 1) or cursor file (type 2) holding the entries' data as given.
std::string IconFile(const std::vector<std::string>& entries, int type = 1) {
    // Layout is a 6-byte header, one 16-byte directory record per entry, then the data back to
    // back. With two entries the first data offset is 6 + 16 * 2 = 38.
    std::string bytes;
    bytes += Le16(0);
    bytes += Le16(type);
    bytes += Le16(static_cast<uint32_t>(entries.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
    for (const std::string& entry : entries) {
        // Width, height, colour count, planes and bit count of the record stay zero, so a test
        // that passes shows the reader taking them from the entry's own bitmap header.
        bytes += std::string(8, '\0');
        bytes += Le32(static_cast<uint32_t>(entry.size()));
        bytes += Le32(offset);
        offset += static_cast<uint32_t>(entry.size());
    }
    for (const std::string& entry : entries)
        bytes += entry;
    return bytes;
}

// The defaults describe an uncompressed 1-bit 2 x 2 bitmap. Nothing checks the fields against each
// other: whoever changes width, rows or bits must also supply row strings of the matching padded
// length.
struct Dib {
    int32_t width = 2;
    int32_t rows = 2;
    // A coloursUsed of 0 means the full table for the bit count, which is two colours at 1 bit.
    int bits = 1;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    std::vector<uint32_t> table; // 0x00RRGGBB
    std::string colourRows;      // bottom row first, each padded to 4 bytes
    std::string maskRows;        // bottom row first, each padded to 4 bytes
};

std::string DibEntry(const Dib& d) {
    std::string bytes;
    bytes += Le32(40);
    bytes += Le32(static_cast<uint32_t>(d.width));
    // An icon's header counts the colour rows and the mask rows together, so 2 rows are stored as
    // height 4. The damage tests patch this header by byte offset: height at 8, planes at 12, bit
    // count at 14, compression at 16, colours used at 32.
    bytes += Le32(static_cast<uint32_t>(d.rows * 2));
    bytes += Le16(1);
    bytes += Le16(d.bits);
    bytes += Le32(d.compression);
    bytes += Le32(0);
    bytes += Le32(0);
    bytes += Le32(0);
    bytes += Le32(d.coloursUsed);
    bytes += Le32(0);
    for (uint32_t colour : d.table)
        bytes += Le32(colour);
    // The order is fixed by the format: header, colour table, colour rows, mask rows. No size is
    // stored for the parts, so a reader has to work out where each begins.
    return bytes + d.colourRows + d.maskRows;
}

// A 1-bit 2 x 2 entry of black and near-white: the top row holds a masked pixel, then black; the
// bottom row is near-white.
Dib OneBitDib() {
    Dib d;
    d.table = {0x000000, 0xFAFAFA};
    // Rows run from the bottom up and the highest bit is the leftmost pixel. 0xC0 gives the bottom
    // row index 1 twice, and the zero row above it gives index 0 twice. In the mask, 0x80 in the
    // second row marks the top-left pixel.
    d.colourRows = std::string("\xC0\0\0\0", 4) + std::string("\0\0\0\0", 4);
    d.maskRows = std::string("\0\0\0\0", 4) + std::string("\x80\0\0\0", 4);
    return d;
}

ImagePtr Load(uint32_t (*load)(CRasterImage*, CByteStream*, CProgressSink*),
              const std::string& bytes, uint32_t* result, int32_t pixelFormat = PIXEL_RGB,
              int32_t hasAlpha = 0, int32_t loadFlags = 0, int32_t pageIndex = 0) {
    // The options must be on the image before the load, because they steer it: pixel format, alpha
    // and flags go in through NewImage, the wanted entry through pageIndex. The image is returned
    // on failure too, so callers check result first.
    auto image = NewImage(pixelFormat, hasAlpha, loadFlags);
    image->pageIndex = pageIndex;
    *result = LoadFromBytes(load, bytes, image.get());
    return image;
}

std::vector<int> Samples(const std::string& bytes) {
    std::vector<int> samples;
    for (char c : bytes)
        samples.push_back(static_cast<uint8_t>(c));
    return samples;
}

// Red, green, blue, alpha pixels compared as a viewer sees them: alpha everywhere, colour where
// the pixel is not fully transparent. A pixel of a 32-bit entry whose mask bit is set is cleared
// whole by the reader, where ImageMagick keeps its alpha; icon writers set the mask bit for
// alpha values up to 127.
void ExpectSameVisiblePixels(const std::string& got, const std::string& expected,
                             const std::string& what) {
    // A fatal assertion leaves this helper but not the calling test. Checking the sizes first also
    // keeps the indexing into expected within range.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t p = 0; p < got.size(); p += 4) {
        // This is the exception for masked 32-bit pixels: four zero bytes pass against any
        // expected alpha below 128. A pixel cleared where the expected alpha is 128 or more still
        // fails on the next line.
        if (got.substr(p, 4) == std::string(4, '\0') && static_cast<uint8_t>(expected[p + 3]) < 128)
            continue;
        ASSERT_EQ(got[p + 3], expected[p + 3]) << what << " pixel " << p / 4;
        if (expected[p + 3] != 0) {
            ASSERT_EQ(got.substr(p, 3), expected.substr(p, 3)) << what << " pixel " << p / 4;
        }
    }
}

TEST(IconReaderTest, FindsNearestPaletteColour) {
    const RGBQUAD palette[4] = {
        {0, 0, 0, 0}, {250, 250, 250, 0}, {250, 250, 250, 0}, {255, 255, 255, 0}};
    // RGBQUAD stores blue first, though these greys read the same either way. Entries 1 and 2 are
    // equally near to white, so the lower index must win; with a count of 4 the exact match at 3
    // takes over.
    EXPECT_EQ(FindNearestPaletteColor(palette, 3, 255, 255, 255), 1);
    EXPECT_EQ(FindNearestPaletteColor(palette, 4, 255, 255, 255), 3);
    EXPECT_EQ(FindNearestPaletteColor(palette, 4, 10, 0, 0), 0);
    // An empty or null palette has no nearest entry and gives -1, which a caller must not use as
    // an index.
    EXPECT_EQ(FindNearestPaletteColor(palette, 0, 255, 255, 255), -1);
    EXPECT_EQ(FindNearestPaletteColor(nullptr, 4, 255, 255, 255), -1);

    BITMAPINFOHEADER header = {};
    header.biBitCount = 4;
    // The size is in bytes: with no colours-used value, 4 bits mean 16 colours of 4 bytes, so 64.
    EXPECT_EQ(GetDibColorTableSize(&header), 64);
    header.biClrUsed = 3;
    header.biCompression = BI_BITFIELDS;
    // Three colours take 12 bytes and the three bit-field masks another 12, which makes 24. A
    // 24-bit header without either has no table.
    EXPECT_EQ(GetDibColorTableSize(&header), 24);
    header.biBitCount = 24;
    header.biClrUsed = 0;
    header.biCompression = 0;
    EXPECT_EQ(GetDibColorTableSize(&header), 0);
}

TEST(IconReaderTest, MaskedPixelsOfPaletteEntries) {
    const std::string file = IconFile({DibEntry(OneBitDib())});
    uint32_t result;
    // The same file is loaded three ways, since the output format decides what a masked pixel
    // becomes: the nearest palette entry, pure white in RGB without alpha, or four zero bytes in
    // RGB with alpha.
    auto palette = Load(LoadIcoImage, file, &result, PIXEL_ANY);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(palette->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(palette->sourceBitsPerPixel, 1);
    // The masked pixel takes the entry nearest to white (250, 250, 250), index 1.
    EXPECT_EQ(Samples(ImageRgbBytes(palette.get())),
              (std::vector<int>{250, 250, 250, 0, 0, 0, 250, 250, 250, 250, 250, 250}));

    auto rgb = Load(LoadIcoImage, file, &result, PIXEL_RGB);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(Samples(ImageRgbBytes(rgb.get())),
              (std::vector<int>{255, 255, 255, 0, 0, 0, 250, 250, 250, 250, 250, 250}));

    auto alpha = Load(LoadIcoImage, file, &result, PIXEL_RGB, 1);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(alpha->hasAlpha, 1);
    EXPECT_EQ(Samples(ImageRgbBytes(alpha.get(), true)),
              (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 255, 250, 250, 250, 255, 250, 250, 250, 255}));
}

TEST(IconReaderTest, DecodesTrueColourEntries) {
    struct Case {
        const char* name;
        int bits;
        std::string pixels; // one stored pixel, then a second that is masked
        int32_t hasAlpha;
        std::vector<int> expected; // both pixels, red, green, blue, alpha
    };
    // Both values are 5-5-5 pixels. 0x7FFF has 31 in each channel and widens to 255; 0x0421 has 1
    // in each channel and widens to 8.
    std::string p16;
    p16 += Le16(0x7FFF);
    p16 += Le16(0x0421);
    std::string p16b;
    p16b += Le16(0x0421);
    p16b += Le16(0x0421);
    // Without alpha a masked pixel turns white and the stored fourth byte of a 32-bit pixel is
    // ignored. With alpha, 16-bit and 24-bit entries keep the masked pixel's colour at alpha 0,
    // while a 32-bit entry clears all four bytes.
    const std::vector<Case> cases = {
        {"16 bits", 16, p16, 0, {255, 255, 255, 255, 255, 255, 255, 255}},
        {"16 bits dark", 16, p16b, 1, {8, 8, 8, 255, 8, 8, 8, 0}},
        {"24 bits", 24, "\x10\x20\x30\x40\x50\x60", 0, {0x30, 0x20, 0x10, 255, 255, 255, 255, 255}},
        {"24 bits alpha",
         24,
         "\x10\x20\x30\x40\x50\x60",
         1,
         {0x30, 0x20, 0x10, 255, 0x60, 0x50, 0x40, 0}},
        {"32 bits",
         32,
         "\x10\x20\x30\x40\x50\x60\x70\x80",
         0,
         {0x30, 0x20, 0x10, 255, 255, 255, 255, 255}},
        {"32 bits alpha",
         32,
         "\x10\x20\x30\x40\x50\x60\x70\x80",
         1,
         {0x30, 0x20, 0x10, 0x40, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Dib d;
        d.width = 2;
        d.rows = 1;
        d.bits = c.bits;
        d.colourRows = c.pixels;
        // Rows are padded to a multiple of 4 bytes. Two 24-bit pixels take 6 bytes, and (6 + 3) /
        // 4 * 4 gives 8.
        d.colourRows.resize((c.pixels.size() + 3) / 4 * 4, '\0');
        // 0x40 sets the second bit from the left, so the mask covers the second pixel and leaves
        // the first.
        d.maskRows = std::string("\x40\0\0\0", 4);
        uint32_t result;
        auto image = Load(LoadIcoImage, IconFile({DibEntry(d)}), &result, PIXEL_ANY, c.hasAlpha);
        ASSERT_EQ(result, 0u) << c.name;
        EXPECT_EQ(image->pixelFormat, PIXEL_RGB) << c.name;
        EXPECT_EQ(image->sourceBitsPerPixel, c.bits) << c.name;
        EXPECT_EQ(Samples(ImageRgbBytes(image.get(), true)), c.expected) << c.name;
    }
}

TEST(IconReaderTest, RefusesDamagedFilesAndEntries) {
    // Writes four bytes, low byte first, into a copy of the entry. At offset 14 this covers the
    // bit count and the lower half of the compression field, which is zero already and stays so.
    auto withField = [](std::string entry, size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++)
            entry[at + i] = static_cast<char>(value >> (8 * i));
        return entry;
    };
    const std::string good = DibEntry(OneBitDib());
    std::string typeThree = IconFile({good});
    // The high byte is already zero, so changing the low byte alone sets the 16-bit type, and
    // likewise the entry count below.
    typeThree[2] = 3;
    std::string noEntries = IconFile({good});
    noEntries[4] = 0;
    // A height of 3 cannot be split evenly into colour rows and mask rows.
    std::string oddHeight = withField(good, 8, 3);
    std::string planes = good;
    planes[12] = 2;
    // Both large values probe 32-bit arithmetic. 0x40000000 colours of 4 bytes come to 2^32, which
    // wraps to 0, and a header size of 0xFFFFFFF0 wraps as soon as 16 is added. A range check on
    // the wrapped result would let them through.
    std::string coloursPastEntry = withField(good, 32, 0x40000000);
    std::string headerPastEntry = withField(good, 0, 0xFFFFFFF0);
    struct Case {
        const char* name;
        std::string file;
        uint32_t expected;
    };
    // Two error codes are kept apart: contents that contradict themselves give ERR_ICON_FORMAT,
    // and a file that ends too early gives ERROR_HANDLE_EOF. The short bitmap is of the first
    // kind, because IconFile records the shortened size. The cut at 30 leaves the 22 bytes of
    // header and directory but only 8 bytes of the entry; the cut at 12 ends inside the directory.
    const std::vector<Case> cases = {
        {"type 3", typeThree, ERR_ICON_FORMAT},
        {"no entries", noEntries, ERR_ICON_FORMAT},
        {"odd height", IconFile({oddHeight}), ERR_ICON_FORMAT},
        {"two planes", IconFile({planes}), ERR_ICON_FORMAT},
        {"compressed", IconFile({withField(good, 16, 1)}), ERR_ICON_FORMAT},
        {"bit count 2", IconFile({withField(good, 14, 2)}), ERR_ICON_FORMAT},
        {"short bitmap", IconFile({good.substr(0, good.size() - 1)}), ERR_ICON_FORMAT},
        {"colour table past the entry", IconFile({coloursPastEntry}), ERR_ICON_FORMAT},
        {"header past the entry", IconFile({headerPastEntry}), ERR_ICON_FORMAT},
        {"entry of 3 bytes", IconFile({"abc"}), ERR_ICON_FORMAT},
        {"entry past the file", IconFile({good}).substr(0, 30), ERROR_HANDLE_EOF},
        {"short directory", IconFile({good}).substr(0, 12), ERROR_HANDLE_EOF},
    };
    for (const Case& c : cases) {
        uint32_t result;
        Load(LoadIcoImage, c.file, &result);
        EXPECT_EQ(result, c.expected) << c.name;
    }

    // A colours-used value above 256 keeps the first 256 entries of a table the entry holds.
    Dib many = OneBitDib();
    many.coloursUsed = 300;
    // Resizing keeps the first two colours and fills the rest, so the entry really holds 300
    // colours and its pixel rows start after all of them.
    many.table.resize(300, 0x123456);
    uint32_t result;
    auto image = Load(LoadIcoImage, IconFile({DibEntry(many)}), &result, PIXEL_ANY);
    EXPECT_EQ(result, 0u);
}

TEST(IconReaderTest, ChoosesEntriesByIndex) {
    Dib small = OneBitDib();
    Dib wide = OneBitDib();
    // Three 1-bit pixels still fit the 4-byte rows of the 2 x 2 entry, so only the width changes.
    // The extra height further down needs one more row in both the colours and the mask.
    wide.width = 3;
    Dib tall = OneBitDib();
    tall.rows = 3;
    tall.colourRows += std::string(4, '\0');
    tall.maskRows += std::string(4, '\0');
    // The second entry is broken, so a load of all entries keeps only the first.
    std::string broken = DibEntry(wide);
    // Byte 16 is the low byte of the compression field; any compression makes the entry
    // unreadable.
    broken[16] = 1;
    const std::string file = IconFile({DibEntry(small), DibEntry(wide), DibEntry(tall)}, 2);
    uint32_t result;
    // Index 7 is past the three entries and is brought down to the last one, 2, which the image
    // then reports as its own pageIndex. The file is of type 2, so cursors are covered as well.
    auto last = Load(LoadIcoImage, file, &result, PIXEL_RGB, 0, 0, 7);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(last->rowCount, 3);
    EXPECT_EQ(last->pageIndex, 2);
    EXPECT_EQ(last->pageCount, 3);

    SetLoadAllPagesSwitch(1);
    auto all = Load(LoadIcoImage, file, &result, PIXEL_RGB, 0, LOADFLAG_ALL_PAGES);
    auto partial = Load(LoadIcoImage, IconFile({DibEntry(small), broken, DibEntry(tall)}), &result,
                        PIXEL_RGB, 0, LOADFLAG_ALL_PAGES);
    // The switch outlives the test, so it is cleared before the first assertion that could return
    // early and leave it on for later tests.
    SetLoadAllPagesSwitch(0);
    // Both loads write to result, so this is the outcome of the partial one: a broken later entry
    // does not fail the load.
    ASSERT_EQ(result, 0u);
    int32_t pages = 0;
    all->GetPages(&pages);
    // GetPages counts the pages beyond the first, because the returned image itself is entry 0.
    // Three entries therefore give 2, and GetPage(1) is the second entry.
    ASSERT_EQ(pages, 2);
    EXPECT_EQ(all->GetPage(1)->width, 3);
    EXPECT_EQ(all->GetPage(1)->pageIndex, 1);
    EXPECT_EQ(all->GetPage(2)->rowCount, 3);
    partial->GetPages(&pages);
    EXPECT_EQ(pages, 0);

    auto counted = Load(LoadIcoImage, file, &result, PIXEL_RGB, 0, LOADFLAG_COUNT_PAGES);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(counted->pageCount, 3);
}

// The entry's pixels as ImageMagick reads them (its rgba output `expected`), against the
// reader's RGB + alpha output.
void ExpectEntryMatchesImageMagick(const std::string& path, int32_t index,
                                   const std::string& expected) {
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    uint32_t result;
    // Alpha is requested so that masked pixels can be told from opaque white ones.
    auto image = Load(LoadIcoImage, bytes, &result, PIXEL_RGB, 1, 0, index);
    ASSERT_EQ(result, 0u) << path << " entry " << index;
    ExpectSameVisiblePixels(ImageRgbBytes(image.get(), true), expected,
                            path + " entry " + std::to_string(index));
}

// The pictures the icons are made of, and the jobs of the convert that makes them.
struct IconSources {
    std::string twoColours = UniqueTestPath(".png"), sixteenColours = UniqueTestPath(".png"),
                manyColours = UniqueTestPath(".png"), withAlpha = UniqueTestPath(".png");
    std::vector<MagickJob> Jobs() const {
        // The pictures differ in what they demand of an entry: two colours with one transparent
        // corner pixel, 16 colours, up to 200 colours, and an alpha ramp rising from 0 at the left
        // edge to 47/48 at the right.
        return {{Argv{}.Options("-size 16x16 xc:red -fill blue -draw 'rectangle 4,4 11,11' "
                                "-alpha set -fill none -draw 'point 0,0' -depth 8"),
                 twoColours},
                {Argv{}.Options("-seed 5 -size 32x32 plasma:fractal +dither -colors 16 -depth 8"),
                 sixteenColours},
                {Argv{}.Options("-seed 6 -size 24x24 plasma:fractal +dither -colors 200 -depth 8"),
                 manyColours},
                {Argv{}.Options("-seed 7 -size 48x48 plasma:fractal -alpha set -channel A "
                                "-fx 'i/w' +channel -depth 8"),
                 withAlpha}};
    }
};

TEST(IconReaderTest, ReadsIconsOfImageMagickAndIcotool) {
    const IconSources s;
    const std::string magick = UniqueTestPath(".ico");
    std::vector<MagickJob> sources = s.Jobs();
    // This job reads the four pictures, so it has to follow the jobs that write them.
    sources.push_back({Argv{s.twoColours, s.sixteenColours, s.manyColours, s.withAlpha}, magick});
    ASSERT_TRUE(RunMagickBatchChecked(sources));

    // icotool picks 1, 4, 8 and 32 bits from the colours; its cursor and its stored PNG entry.
    const std::string icotool = UniqueTestPath(".ico");
    ToolRun run = RunProgram({tool::kIcotool, "-c", "-o", icotool, s.twoColours, s.sixteenColours,
                              s.manyColours, s.withAlpha, "-r", s.sixteenColours},
                             ErrorOutput::Merged);
    ASSERT_EQ(run.status, 0) << run.Describe() << run.out;
    const std::string cursor = UniqueTestPath(".cur");
    // A cursor's directory record holds the hot spot, here 3 and 4, where an icon's holds planes
    // and bit count. A reader that took the depth from there would see 4.
    run = RunProgram({tool::kIcotool, "-c", "--cursor", "-X", "3", "-Y", "4", "-o", cursor,
                      s.twoColours, s.manyColours},
                     ErrorOutput::Merged);
    ASSERT_EQ(run.status, 0) << run.Describe() << run.out;

    // Every entry of the three files as ImageMagick reads it, in one convert.
    const struct {
        std::string path;
        int32_t entries;
    } kFiles[] = {{magick, 4}, {icotool, 5}, {cursor, 2}};
    // Requests go file by file and entry by entry, 4 + 5 + 2 = 11 in all. The comparison below
    // walks the same nested loops, so next stays in step only while both keep this order.
    std::vector<PixelsOf> requests;
    for (const auto& file : kFiles)
        for (int32_t i = 0; i < file.entries; i++)
            requests.push_back({file.path + "[" + std::to_string(i) + "]", "rgba"});
    std::vector<std::string> pixels;
    ASSERT_EQ(MagickPixelsOfEach(requests, pixels), "");
    size_t next = 0;
    for (const auto& file : kFiles)
        for (int32_t i = 0; i < file.entries; i++)
            ExpectEntryMatchesImageMagick(file.path, i, pixels[next++]);

    // icotool's depths, and every entry as a page.
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(icotool, bytes));
    SetLoadAllPagesSwitch(1);
    uint32_t result;
    auto image = Load(LoadIcoImage, bytes, &result, PIXEL_ANY, 0, LOADFLAG_ALL_PAGES);
    SetLoadAllPagesSwitch(0);
    ASSERT_EQ(result, 0u);
    // The first depth comes from the image itself and the others from pages 1 to 4. The last entry
    // is the stored PNG of the 16-colour picture, which reports 8 bits where its bitmap entry has
    // 4.
    std::vector<int32_t> depths = {image->sourceBitsPerPixel};
    for (int32_t k = 1; k < 5; k++)
        depths.push_back(image->GetPage(k)->sourceBitsPerPixel);
    EXPECT_EQ(depths, (std::vector<int32_t>{1, 4, 8, 32, 8}));
    EXPECT_EQ(image->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(image->GetPage(4)->pageIndex, 4);
}

// --- Animated cursors -----------------------------------------------------------------------

std::string Chunk(const std::string& id, const std::string& data) {
    std::string bytes = id;
    // The size leaves out the padding byte that brings odd data to an even length. "Ann" is
    // recorded as 3 bytes but takes 12 in the file: 4 for the id, 4 for the size, 3 of data and 1
    // of padding.
    bytes += Le32(static_cast<uint32_t>(data.size()));
    bytes += data;
    if (data.size() & 1)
        bytes += '\0';
    return bytes;
}

std::string AniHeader(uint32_t frames, uint32_t steps, uint32_t displayTime, uint32_t flags = 1) {
    std::string data;
    // The header is nine 32-bit values, and the first is its own size, 9 * 4 = 36. Flag 1 says
    // that the frames are whole icon files; with 0 they are raw bitmaps, which the reader refuses.
    for (uint32_t v : {36u, frames, steps, 0u, 0u, 0u, 0u, displayTime, flags})
        data += Le32(v);
    return Chunk("anih", data);
}

std::string Table(std::initializer_list<uint32_t> values) {
    std::string data;
    for (uint32_t v : values)
        data += Le32(v);
    return data;
}

std::string Riff(const std::string& chunks) {
    std::string bytes = "RIFF";
    // The recorded size includes the four bytes of "ACON" but not "RIFF" or the size field itself.
    bytes += Le32(static_cast<uint32_t>(chunks.size() + 4));
    return bytes + "ACON" + chunks;
}

uint32_t ReadCursor(const std::string& bytes, AniCursor* cursor) {
    CMemoryByteStream stream;
    // The cast is there because Attach takes a non-const pointer; the stream is opened for
    // reading. It is gone when this function returns, so whatever the tests look at in cursor
    // afterwards must not depend on it.
    stream.Attach(const_cast<char*>(bytes.data()), static_cast<int64_t>(bytes.size()), GENERIC_READ,
                  0);
    return ReadAniCursor(cursor, &stream);
}

TEST(AniCursorTest, ReadsRatesSequenceFramesAndTexts) {
    const std::string frame = IconFile({DibEntry(OneBitDib())});
    const std::string title(100, 'T');
    // The text list comes before the header on purpose, and the odd lengths of "Ann" and of the
    // first icon make the reader step over padding bytes to find what follows.
    const std::string bytes =
        Riff(Chunk("LIST", "INFO" + Chunk("INAM", title) + Chunk("IART", "Ann")) +
             AniHeader(2, 3, 10) + Chunk("seq ", Table({1, 0, 1})) + Chunk("rate", Table({5, 6})) +
             Chunk("LIST", "fram" + Chunk("icon", frame + "x") + Chunk("icon", frame)));
    AniCursor cursor;
    ASSERT_EQ(ReadCursor(bytes, &cursor), 0u);
    EXPECT_EQ(cursor.frameCount, 2);
    EXPECT_EQ(cursor.stepCount, 3);
    // The rate table is one value short of the three steps, so the last step falls back to the
    // header's display time, 10.
    EXPECT_EQ(std::vector<uint32_t>(cursor.rates, cursor.rates + 3),
              (std::vector<uint32_t>{5, 6, 10}));
    EXPECT_EQ(std::vector<uint32_t>(cursor.sequence, cursor.sequence + 3),
              (std::vector<uint32_t>{1, 0, 1}));
    // The title is cut to 80 characters, and the result still has to end in a null for this
    // comparison to work.
    EXPECT_EQ(std::string(cursor.title), title.substr(0, 80));
    EXPECT_EQ(std::string(cursor.artist), "Ann");
    ASSERT_EQ(cursor.frames->count, 2);
    const uint8_t* first = reinterpret_cast<const uint8_t*>(cursor.frames->data[0]);
    // The stored frame starts with its length, low byte first, and its data begins 8 bytes in. The
    // length is the 86 bytes of the icon plus the "x", 87, without the padding byte.
    EXPECT_EQ(first[0] | first[1] << 8, static_cast<int>(frame.size() + 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first + 8), frame.size()), frame);
    // Freeing also resets the pointers, so a cursor that has been freed does not keep stale
    // addresses.
    FreeAniCursor(&cursor);
    EXPECT_EQ(cursor.frames, nullptr);
    EXPECT_EQ(cursor.rates, nullptr);
}

TEST(AniCursorTest, RefusesDamagedCursors) {
    const std::string frame = IconFile({DibEntry(OneBitDib())});
    const std::string frames = Chunk("LIST", "fram" + Chunk("icon", frame));
    std::string overrun = Chunk("LIST", "fram" + Chunk("icon", frame));
    // The list size is 4 + 8 + 86 = 98, so taking 2 from its low byte needs no borrow and gives
    // 96. The file still holds the whole icon; only the list's limit is crossed.
    overrun[4] = static_cast<char>(overrun[4] - 2); // the list now ends inside its icon
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t expected;
    };
    // A chunk that crosses its list or comes twice gives ERR_BAD_CHUNK, while a file cut short
    // gives ERROR_HANDLE_EOF. The last case ends at byte 100, where the icon has 24 of its 86
    // bytes.
    const std::vector<Case> cases = {
        {"not RIFF", "RIFX" + Riff(frames).substr(4), ERR_ANI_FORMAT},
        {"not ACON", Riff(frames).replace(8, 4, "AVI "), ERR_ANI_FORMAT},
        {"seq before anih", Riff(Chunk("seq ", Table({0})) + AniHeader(1, 1, 1) + frames),
         ERR_ANI_FORMAT},
        {"anih without frames", Riff(AniHeader(1, 1, 1)), ERR_ANI_FORMAT},
        {"anih twice", Riff(AniHeader(1, 1, 1) + AniHeader(1, 1, 1) + frames), ERR_BAD_CHUNK},
        {"frames are raw bitmaps", Riff(AniHeader(1, 1, 1, 0) + frames), ERR_ANI_FORMAT},
        {"no frame count", Riff(AniHeader(0, 1, 1) + frames), ERR_ANI_FORMAT},
        {"steps beyond the file", Riff(AniHeader(1, 0x10000000, 1) + frames), ERR_ANI_FORMAT},
        {"icon past its list", Riff(AniHeader(1, 1, 1) + overrun), ERR_BAD_CHUNK},
        {"icon past the file", Riff(AniHeader(1, 1, 1) + frames).substr(0, 100), ERROR_HANDLE_EOF},
    };
    for (const Case& c : cases) {
        AniCursor cursor;
        EXPECT_EQ(ReadCursor(c.bytes, &cursor), c.expected) << c.name;
        // The cursor is freed after a failed read too, so the reader must leave it in a state that
        // FreeAniCursor can handle however far it got.
        FreeAniCursor(&cursor);
    }
}

// An animated cursor built from icotool's icons loads its frames as pages.
TEST(AniCursorTest, LoadsFramesMadeByIcotool) {
    // The sources, and ImageMagick's pixels of the second frame's, in one convert.
    const IconSources s;
    const std::string withAlphaPixels = UniqueTestPath(".rgba");
    std::vector<MagickJob> jobs = s.Jobs();
    jobs.push_back(MagickPixelsJob({s.withAlpha, "rgba"}, withAlphaPixels));
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    std::string frames;
    // The order fixes the frame numbers checked below: frame 0 is 32 pixels wide and frame 1 is
    // 48.
    for (const std::string& source : {s.sixteenColours, s.withAlpha}) {
        const std::string icon = UniqueTestPath(".ico");
        ToolRun run = RunProgram({tool::kIcotool, "-c", "-o", icon, source}, ErrorOutput::Merged);
        ASSERT_EQ(run.status, 0) << run.Describe() << run.out;
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(icon, bytes));
        frames += Chunk("icon", bytes);
    }
    const std::string bytes =
        Riff(AniHeader(2, 4, 8) + Chunk("rate", Table({1, 2, 3, 4})) +
             Chunk("seq ", Table({0, 1, 1, 0})) + Chunk("LIST", "fram" + frames));
    AniCursor cursor;
    ASSERT_EQ(ReadCursor(bytes, &cursor), 0u);
    EXPECT_EQ(std::vector<uint32_t>(cursor.rates, cursor.rates + 4),
              (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<uint32_t>(cursor.sequence, cursor.sequence + 4),
              (std::vector<uint32_t>{0, 1, 1, 0}));
    FreeAniCursor(&cursor);

    uint32_t result;
    auto first = Load(LoadAniImage, bytes, &result, PIXEL_RGB, 1);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(first->width, 32);
    EXPECT_EQ(first->loadFlags, 0);
    auto counted = Load(LoadAniImage, bytes, &result, PIXEL_RGB, 1, LOADFLAG_COUNT_PAGES);
    // Pages stand for stored frames, not for steps: the four steps play two frames, and the count
    // is 2.
    EXPECT_EQ(counted->pageCount, 2);

    SetLoadAllPagesSwitch(1);
    auto all = Load(LoadAniImage, bytes, &result, PIXEL_RGB, 1, LOADFLAG_ALL_PAGES);
    SetLoadAllPagesSwitch(0);
    ASSERT_EQ(result, 0u);
    CRasterImage* second = all->GetPage(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->width, 48);
    EXPECT_EQ(second->pageIndex, 1);
    EXPECT_EQ(second->pageCount, 2);
    // A page carries the flags the load was asked for, as well as its own index and the total
    // count.
    EXPECT_EQ(second->loadFlags, LOADFLAG_ALL_PAGES);
    std::string expected;
    ASSERT_TRUE(ReadWholeFile(withAlphaPixels, expected));
    ExpectSameVisiblePixels(ImageRgbBytes(second, true), expected, "second frame");
}

} // namespace icon_reader_test
} // namespace
