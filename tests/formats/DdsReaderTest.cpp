/*
 * Builds DDS files in memory, loads them with LoadDdsImage and compares the result code, image
 * fields and pixels with values worked out by hand. A DdsHeader is filled in, Header turns it into
 * the 128 leading bytes, the test appends pixel data, and Load hands the whole to the reader. The
 * cases cover compressed blocks, uncompressed layouts, refusals, cube faces and volume slices as
 * pages, and cancelling. The last test uses ImageMagick as an independent judge of the same
 * pixels. Tests that load all pages turn on a process-wide switch and must turn it off again.
 */
#include "formats/dds/DdsReader.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "platform/win32/WinError.h"
#include "tests/formats/CodecOracle.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace dds_reader_test {

using namespace codectest;

// The defaults describe a valid 4 x 4 DXT1 picture, which needs exactly one 8-byte block after the
// header. A test changes only the fields it is about.
struct DdsHeader {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t flags = 0x1007;
    uint32_t depth = 0;
    uint32_t mipMaps = 0;
    uint32_t pixelFlags = 0x4;
    std::string fourCC = "DXT1";
    uint32_t bits = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    uint32_t caps = 0x1000;
    uint32_t caps2 = 0;
};

// Lays the fields out little-endian at their fixed offsets: the 4-byte magic, then a 124-byte
// header whose own size stands at offset 4. Fields not patched here stay zero. The 32 at offset 76
// is the size of the nested pixel format structure.
std::string Header(const DdsHeader& h) {
    std::string bytes(128, '\0');
    bytes.replace(0, 4, "DDS ");
    PatchLe32(bytes, 4, 124);
    PatchLe32(bytes, 8, h.flags);
    PatchLe32(bytes, 12, h.height);
    PatchLe32(bytes, 16, h.width);
    PatchLe32(bytes, 24, h.depth);
    PatchLe32(bytes, 28, h.mipMaps);
    PatchLe32(bytes, 76, 32);
    PatchLe32(bytes, 80, h.pixelFlags);
    // The code must have exactly four characters. A shorter one would make replace shrink the
    // string and move every later field.
    bytes.replace(84, 4, h.fourCC.substr(0, 4));
    PatchLe32(bytes, 88, h.bits);
    for (int k = 0; k < 4; k++)
        PatchLe32(bytes, 92 + 4 * k, h.masks[k]);
    PatchLe32(bytes, 108, h.caps);
    PatchLe32(bytes, 112, h.caps2);
    return bytes;
}

// Describes pixels by channel masks instead of a FourCC. The alpha flag 0x1 is set only when there
// is an alpha mask, so a zero mask means a file without alpha.
DdsHeader RgbHeader(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    DdsHeader h;
    h.pixelFlags = 0x40 | (a != 0 ? 0x1 : 0);
    // Four NUL bytes rather than an empty string, because Header replaces four bytes and must keep
    // its length.
    h.fourCC = std::string(4, '\0');
    h.bits = bits;
    h.masks[0] = r;
    h.masks[1] = g;
    h.masks[2] = b;
    h.masks[3] = a;
    return h;
}

// Eight bytes: two 5-6-5 end colours, then sixteen 2-bit indexes with the first pixel in the
// lowest bits. The order of the end colours matters, since in DXT1 c0 > c1 selects four colours
// and otherwise three and black.
std::string ColourBlock(uint16_t c0, uint16_t c1, uint32_t indexes) {
    std::string block;
    block += Le16(c0);
    block += Le16(c1);
    block += Le32(indexes);
    return block;
}

// Every 2-bit index of a colour block set to the same value.
uint32_t AllIndexes(uint32_t index) {
    // Index 2 gives 0xAAAAAAAA and index 3 gives 0xFFFFFFFF.
    uint32_t indexes = 0;
    for (int i = 0; i < 16; i++)
        indexes |= index << (2 * i);
    return indexes;
}

// The result code goes out through the pointer, so a caller can check a failed load as well. The
// image comes back in either case.
ImagePtr Load(const std::string& bytes, uint32_t* result, int32_t hasAlpha = 0,
              int32_t loadFlags = 0, int32_t pageIndex = 0) {
    auto image = NewImage(PIXEL_RGB, hasAlpha, loadFlags);
    image->pageIndex = pageIndex;
    *result = LoadFromBytes(LoadDdsImage, bytes, image.get());
    return image;
}

// The image's first pixel as red, green, blue, alpha.
std::vector<int> FirstPixel(CRasterImage* image) {
    // The casts through uint8_t are needed where char is signed: a stored 0xFF would otherwise
    // become -1 rather than 255.
    std::string rgba = ImageRgbBytes(image, true);
    return {static_cast<uint8_t>(rgba[0]), static_cast<uint8_t>(rgba[1]),
            static_cast<uint8_t>(rgba[2]), static_cast<uint8_t>(rgba[3])};
}

TEST(DdsReaderTest, ExpansionTablesScaleToFullRange) {
    for (int v = 0; v < 32; v++)
        EXPECT_EQ(Expand5To8Table[v], v * 255 / 31) << v;
    // The 6-bit table is not truncated as the 5-bit one is: 12 * 255 / 63 is 48.57 and the entry
    // is 49, while 194.28 gives 194.
    EXPECT_EQ(Expand6To8Table[12], 49);
    EXPECT_EQ(Expand6To8Table[48], 194);
    EXPECT_EQ(Expand6To8Table[63], 255);
}

TEST(DdsReaderTest, DecodesColourAndAlphaBlocks) {
    struct Case {
        const char* name;
        std::string fourCC;
        std::string alphaBlock; // DXT3 and DXT5 only
        std::string colourBlock;
        int32_t hasAlpha;
        std::vector<int> expected; // red, green, blue, alpha of every pixel
    };
    // Builds a DXT5 alpha block: two end values, then sixteen 3-bit indexes packed into 48 bits,
    // which is why the sum is kept in 64 bits and written as six bytes.
    auto alpha5 = [](uint8_t a0, uint8_t a1, uint32_t index) {
        // Braces make a string of these two characters; parentheses would mean a count and a fill
        // character.
        std::string block{static_cast<char>(a0), static_cast<char>(a1)};
        uint64_t indexes = 0;
        for (int i = 0; i < 16; i++)
            indexes |= static_cast<uint64_t>(index) << (3 * i);
        for (int b = 0; b < 6; b++)
            block += static_cast<char>(indexes >> (8 * b));
        return block;
    };
    // Both end colours are equal and the indexes are 0, so every pixel is pure red and only the
    // alpha block decides the outcome.
    const std::string red = ColourBlock(0xF800, 0xF800, 0);
    // Index 2 in four-colour mode is (2 * c0 + c1) / 3, so red over blue gives 170 and 85. DXT3
    // keeps that mode even with c0 < c1. In DXT5, a0 <= a1 makes index 6 clear and index 7 opaque,
    // whereas 200 over 100 interpolates index 7 as (200 + 6 * 100) / 7 = 114.
    const std::vector<Case> cases = {
        {"four-colour DXT1",
         "DXT1",
         "",
         ColourBlock(0xF800, 0x001F, AllIndexes(2)),
         0,
         {170, 0, 85, 255}},
        {"three-colour DXT1 black",
         "DXT1",
         "",
         ColourBlock(0x001F, 0xF800, AllIndexes(3)),
         1,
         {0, 0, 0, 255}},
        {"DXT3 always four colours",
         "DXT3",
         std::string(8, '\x77'),
         ColourBlock(0x001F, 0xF800, AllIndexes(2)),
         1,
         {85, 0, 170, 0x77}},
        {"DXT5 index 6 below", "DXT5", alpha5(100, 200, 6), red, 1, {255, 0, 0, 0}},
        {"DXT5 index 7 below", "DXT5", alpha5(100, 200, 7), red, 1, {255, 0, 0, 255}},
        {"DXT5 index 7 above", "DXT5", alpha5(200, 100, 7), red, 1, {255, 0, 0, 114}},
        {"DXT5 alpha not asked", "DXT5", alpha5(200, 100, 7), red, 0, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        DdsHeader h;
        h.fourCC = c.fourCC;
        uint32_t result;
        auto image = Load(Header(h) + c.alphaBlock + c.colourBlock, &result, c.hasAlpha);
        ASSERT_EQ(result, 0u) << c.name;
        // Alpha needs both a format that stores it and a caller that asks for it; DXT1 reports
        // none even when asked.
        EXPECT_EQ(image->hasAlpha, c.fourCC != "DXT1" && c.hasAlpha) << c.name;
        // For compressed files the source depth follows the alpha that was loaded, unlike the
        // uncompressed layouts, which report the depth in the header.
        EXPECT_EQ(image->sourceBitsPerPixel, image->hasAlpha ? 32 : 24) << c.name;
        std::string rgba = ImageRgbBytes(image.get(), true);
        for (int p = 0; p < 16; p++)
            for (int ch = 0; ch < 4; ch++)
                ASSERT_EQ(static_cast<uint8_t>(rgba[p * 4 + ch]), c.expected[ch])
                    << c.name << " pixel " << p << " channel " << ch;
    }
}

TEST(DdsReaderTest, CutsBlocksAtTheImageEdge) {
    // 5 x 5 pixels take 2 x 2 blocks; each block is its own colour.
    DdsHeader h;
    h.width = 5;
    h.height = 5;
    // Red, green, blue and white, in the order the blocks are stored: left to right, then top to
    // bottom.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::string bytes = Header(h);
    for (uint16_t c : colours)
        bytes += ColourBlock(c, c, 0);
    uint32_t result;
    auto image = Load(bytes, &result);
    ASSERT_EQ(result, 0u);
    std::string rgb = ImageRgbBytes(image.get());
    auto at = [&](int x, int y) {
        // The rows from ImageRgbBytes are packed without padding, three bytes a pixel.
        size_t i = (static_cast<size_t>(y) * 5 + x) * 3;
        return std::vector<int>{static_cast<uint8_t>(rgb[i]), static_cast<uint8_t>(rgb[i + 1]),
                                static_cast<uint8_t>(rgb[i + 2])};
    };
    // Pixel (3, 3) is the last of the first block. The other three points lie just past its right
    // edge, its bottom edge and both, so each falls in a different block.
    EXPECT_EQ(at(3, 3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(4, 0), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(0, 4), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(4, 4), (std::vector<int>{255, 255, 255}));
}

TEST(DdsReaderTest, DecodesUncompressedLayouts) {
    struct Case {
        const char* name;
        DdsHeader header;
        std::string pixel; // the stored bytes of one pixel
        int32_t hasAlpha;
        std::vector<int> expected; // red, green, blue, alpha
        int32_t expectAlpha;
    };
    std::string p7fff, p0421, p4444, p565;
    // All fifteen colour bits set. With no alpha mask the unused top bit must not turn into alpha,
    // so the image reports none although it was asked for.
    p7fff += Le16(0x7FFF);
    // The lowest bit of each 5-bit channel, which expands to 255 / 31 = 8, with the alpha bit
    // clear.
    p0421 += Le16(0x0421);
    // Nibbles 8, F, 4 and 1 are alpha, red, green and blue. Each is multiplied by 17, giving 136,
    // 255, 68 and 17.
    p4444 += Le16(0x8F41);
    p565 += Le16(0x07E0);
    const std::vector<Case> cases = {
        {"X1R5G5B5 generic",
         RgbHeader(16, 0x7C00, 0x03E0, 0x001F, 0),
         p7fff,
         1,
         {255, 255, 255, 255},
         0},
        {"A1R5G5B5 clear alpha",
         RgbHeader(16, 0x7C00, 0x03E0, 0x001F, 0x8000),
         p0421,
         1,
         {8, 8, 8, 0},
         1},
        {"A4R4G4B4",
         RgbHeader(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
         p4444,
         1,
         {255, 68, 17, 136},
         1},
        {"R5G6B5", RgbHeader(16, 0xF800, 0x07E0, 0x001F, 0), p565, 0, {0, 255, 0, 255}, 0},
        {"A8R8G8B8 without alpha asked",
         RgbHeader(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
         "\x10\x20\x30\x40",
         0,
         {0x30, 0x20, 0x10, 255},
         0},
        {"A8R8G8B8",
         RgbHeader(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
         "\x10\x20\x30\x40",
         1,
         {0x30, 0x20, 0x10, 0x40},
         1},
        {"A8B8G8R8 generic",
         RgbHeader(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),
         "\x10\x20\x30\x40",
         1,
         {0x10, 0x20, 0x30, 0x40},
         1},
        {"R8G8B8",
         RgbHeader(24, 0xFF0000, 0xFF00, 0xFF, 0),
         "\x10\x20\x30",
         0,
         {0x30, 0x20, 0x10, 255},
         0},
        {"B8G8R8 generic",
         RgbHeader(24, 0xFF, 0xFF00, 0xFF0000, 0),
         "\x10\x20\x30",
         0,
         {0x10, 0x20, 0x30, 255},
         0},
    };
    for (const Case& c : cases) {
        DdsHeader h = c.header;
        h.width = 1;
        h.height = 1;
        std::string row = c.pixel;
        // Stored rows are padded to four bytes, so a single 16-bit or 24-bit pixel still needs a
        // full four.
        row.resize(4, '\0');
        uint32_t result;
        auto image = Load(Header(h) + row, &result, c.hasAlpha);
        ASSERT_EQ(result, 0u) << c.name;
        EXPECT_EQ(image->hasAlpha, c.expectAlpha) << c.name;
        // The depth is that of the file even when its alpha was not asked for: 32 stays 32.
        EXPECT_EQ(image->sourceBitsPerPixel, static_cast<int32_t>(h.bits)) << c.name;
        EXPECT_EQ(FirstPixel(image.get()), c.expected) << c.name;
    }
}

TEST(DdsReaderTest, SkipsRowPaddingOfStoredRows) {
    // 24 bits x 3 pixels = 9 bytes, padded to 12.
    DdsHeader h = RgbHeader(24, 0xFF0000, 0xFF00, 0xFF, 0);
    h.width = 3;
    h.height = 2;
    std::string bytes = Header(h);
    // Had the padding not been skipped, the letters would show up as the first pixel of the second
    // row.
    bytes += std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9) + "PAD";
    bytes += std::string("\x11\x12\x13\x14\x15\x16\x17\x18\x19", 9) + "PAD";
    uint32_t result;
    auto image = Load(bytes, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(ImageRgbBytes(image.get()),
              "\x03\x02\x01\x06\x05\x04\x09\x08\x07\x13\x12\x11\x16\x15\x14\x19\x18\x17");
}

TEST(DdsReaderTest, RefusesWhatItCannotRead) {
    DdsHeader premultiplied;
    premultiplied.fourCC = "DXT2";
    DdsHeader badBits = RgbHeader(8, 0xE0, 0x1C, 0x03, 0);
    DdsHeader neither;
    neither.pixelFlags = 0;
    std::string badSize = Header(DdsHeader());
    // Offset 4 holds the header's own size, which must be 124; 128 would be the size with the
    // magic counted in.
    PatchLe32(badSize, 4, 128);
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t expected;
    };
    // The layout cases carry pixel data, so their refusal can't be mistaken for a short file. A 4
    // x 4 DXT1 picture needs 8 bytes, so 7 is one too few and gives the end-of-file error instead.
    const std::vector<Case> cases = {
        {"other FourCC", Header(premultiplied) + std::string(8, '\0'), ERR_UNSUPPORTED},
        {"8-bit RGB", Header(badBits) + std::string(64, '\0'), ERR_UNSUPPORTED},
        {"no layout flag", Header(neither) + std::string(8, '\0'), ERR_UNSUPPORTED},
        {"header size", badSize, ERR_UNSUPPORTED},
        {"magic", "DDS_" + Header(DdsHeader()).substr(4), ERR_UNSUPPORTED},
        {"short header", Header(DdsHeader()).substr(0, 100), ERROR_HANDLE_EOF},
        {"missing blocks", Header(DdsHeader()) + std::string(7, '\0'), ERROR_HANDLE_EOF},
    };
    for (const Case& c : cases) {
        uint32_t result;
        Load(c.bytes, &result);
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

// A cube map of six 64 x 64 DXT1 faces, each with 7 mip levels; face k is drawn in grey level
// 0x0841 x k and its mip levels in another colour, so a wrong page offset shows.
std::string CubeMap() {
    DdsHeader h;
    h.width = 64;
    h.height = 64;
    h.flags |= 0x20000;
    h.mipMaps = 7;
    h.caps = 0x401008;
    h.caps2 = 0xFE00;
    std::string bytes = Header(h);
    // 4 x 4 blocks per level from 64 x 64 down to 1 x 1. Levels smaller than a block still take a
    // whole one, hence the three ones at the end.
    const int levelBlocks[7] = {256, 64, 16, 4, 1, 1, 1};
    for (int face = 0; face < 6; face++) {
        for (int level = 0; level < 7; level++) {
            // 0x0841 is red 1, green 2, blue 1 in 5-6-5 form. Multiplied by 4 * face it gives
            // green 8 * face, at most 40, so no channel carries into the next. The smaller levels
            // have no green at all.
            uint16_t colour = level == 0 ? static_cast<uint16_t>(0x0841 * face * 4) : 0xF800;
            for (int b = 0; b < levelBlocks[level]; b++)
                bytes += ColourBlock(colour, colour, 0);
        }
    }
    return bytes;
}

TEST(DdsReaderTest, CubeMapFacesArePages) {
    const std::string bytes = CubeMap();
    // A face has 343 blocks over its seven levels, and 343 * 8 = 2744 bytes.
    ASSERT_EQ(bytes.size(), 128u + 6 * 2744);
    uint32_t result;
    auto counted = Load(bytes, &result, 0, LOADFLAG_COUNT_PAGES);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(counted->pageCount, 6);

    auto third = Load(bytes, &result, 0, 0, 3);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(third->pageIndex, 3);
    // Face 3 has green 3 * 8 = 24 before expansion.
    EXPECT_EQ(FirstPixel(third.get())[1], Expand6To8Table[24]);

    // A page index past the last face falls back to the first page instead of failing.
    auto outside = Load(bytes, &result, 0, 0, 9);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(outside->pageIndex, 0);

    SetLoadAllPagesSwitch(1);
    auto all = Load(bytes, &result, 0, LOADFLAG_ALL_PAGES);
    // The switch goes back before the first assertion, because a failed ASSERT leaves the test at
    // once and would keep it on for later tests.
    SetLoadAllPagesSwitch(0);
    ASSERT_EQ(result, 0u);
    int32_t pages = 0;
    all->GetPages(&pages);
    // The list holds only the pages after the first, which is the returned image itself, so six
    // faces give five entries numbered from 1.
    ASSERT_EQ(pages, 5);
    for (int k = 1; k < 6; k++) {
        CRasterImage* page = all->GetPage(k);
        ASSERT_NE(page, nullptr);
        page->SwapIn();
        EXPECT_EQ(page->pageIndex, k);
        EXPECT_EQ(FirstPixel(page)[1], Expand6To8Table[8 * k]) << k;
    }
}

TEST(DdsReaderTest, VolumeSlicesStopAtMissingData) {
    // Three 4 x 4 slices announced, two present: the third page is dropped, the load succeeds.
    DdsHeader h = RgbHeader(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    h.flags |= 0x800000;
    h.depth = 3;
    h.caps = 0x1008;
    h.caps2 = 0x200000;
    // One slice is 4 * 4 pixels of 4 bytes, 64 bytes, and each slice has its own fill value to
    // tell them apart.
    std::string bytes = Header(h) + std::string(64, '\x20') + std::string(64, '\x40');
    SetLoadAllPagesSwitch(1);
    uint32_t result;
    // Index -1 means no particular page, which with this flag makes the load fetch the further
    // pages too.
    auto image = Load(bytes, &result, 0, LOADFLAG_PAGES_IF_NO_INDEX, -1);
    SetLoadAllPagesSwitch(0);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(image->pageCount, 3);
    int32_t pages = 0;
    image->GetPages(&pages);
    // pageCount keeps the three slices the header announces, while the list holds just the one
    // further page that had data.
    ASSERT_EQ(pages, 1);
    image->GetPage(1)->SwapIn();
    EXPECT_EQ(FirstPixel(image->GetPage(1))[0], 0x40);

    // A depth beyond what the page fields hold counts as one page.
    PatchLe32(bytes, 24, 0x80000000u);
    auto huge = Load(bytes, &result, 0, LOADFLAG_COUNT_PAGES);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(huge->pageCount, 1);

    // So do slices whose size does not fit 64 bits (found by fuzzing).
    h.width = h.height = 0xFFFFFFFF;
    h.depth = 16;
    auto unplaceable = Load(Header(h), &result, 0, LOADFLAG_COUNT_PAGES);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(unplaceable->pageCount, 1);
    // Counting pages succeeds on this header, but loading the picture itself must fail on its
    // size: one slice would take about 2^66 bytes.
    Load(Header(h), &result);
    EXPECT_EQ(result, ERR_BAD_IMAGE_SIZE);
}

TEST(DdsReaderTest, ProgressCountsRowsAndCancels) {
    DdsHeader h = RgbHeader(32, 0xFF0000, 0xFF00, 0xFF, 0);
    h.height = 4;
    std::string bytes = Header(h) + std::string(64, '\0');
    ScriptedProgress progress;
    // The third of four rows, so the cancel comes while there is still a row to decode.
    progress.cancelAtStep = 3;
    auto image = NewImage(PIXEL_RGB);
    EXPECT_EQ(LoadFromBytes(LoadDdsImage, bytes, image.get(), &progress), ERR_CANCELLED);
    EXPECT_EQ(progress.begins, std::vector<int32_t>{4});
    // Three entries show that no further step was reported after the cancel.
    EXPECT_EQ(progress.steps, (std::vector<int32_t>{0, 0, 0}));
}

// Files written by ImageMagick load to the pixels ImageMagick reads from them.
TEST(DdsReaderTest, ReadsImageMagickFiles) {
    struct Case {
        const char* compression;
        bool alpha;
    };
    const Case kCases[] = {{"dxt1", false}, {"dxt5", true}, {"none", true}, {"none", false}};
    // One convert makes the source, writes each file and reads its pixels back.
    const std::string source = UniqueTestPath(".png");
    // The fixed seed keeps the picture the same from run to run. A height of 13 is no multiple of
    // 4, so the compressed files also have blocks cut at the bottom edge.
    std::vector<MagickJob> jobs = {{Argv{"-seed", "7", "-size", "20x13", "plasma:fractal", "-alpha",
                                         "set", "-channel", "A", "-fx", "(i+j)/(w+h)", "+channel"},
                                    source}};
    std::vector<std::string> files, pixels;
    for (const Case& c : kCases) {
        files.push_back(UniqueTestPath(".dds"));
        pixels.push_back(UniqueTestPath(".raw"));
        jobs.push_back({Argv{source}
                            .Options(c.alpha ? "" : "-alpha off")
                            .Add("-define")
                            .Add(std::string("dds:compression=") + c.compression)
                            .Options("-define dds:mipmaps=0"),
                        files.back()});
        // Reads back the file written by the job just before it, so the jobs must stay in this
        // order.
        jobs.push_back(MagickPixelsJob({files.back(), c.alpha ? "rgba" : "rgb"}, pixels.back()));
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    for (size_t k = 0; k < std::size(kCases); k++) {
        const Case& c = kCases[k];
        std::string expected, bytes;
        ASSERT_TRUE(ReadWholeFile(pixels[k], expected)) << c.compression;
        ASSERT_TRUE(ReadWholeFile(files[k], bytes)) << c.compression;
        uint32_t result;
        // Alpha is asked for every time, so whether the image has it depends on the file alone.
        auto image = Load(bytes, &result, 1);
        ASSERT_EQ(result, 0u) << c.compression;
        EXPECT_EQ(image->hasAlpha, c.alpha) << c.compression;
        const std::string got = ImageRgbBytes(image.get(), c.alpha);
        // The sizes must match before the loop below, which indexes both strings by the length of
        // one.
        ASSERT_EQ(got.size(), expected.size()) << c.compression;
        // ImageMagick interpolates block colours in floating point and rounds; the reader
        // divides in integers, so a block's middle colours may differ by one.
        const int tolerance = std::string(c.compression) == "none" ? 0 : 1;
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_LE(std::abs(static_cast<uint8_t>(got[i]) - static_cast<uint8_t>(expected[i])),
                      tolerance)
                << c.compression << " sample " << i;
    }
}

} // namespace dds_reader_test
} // namespace
