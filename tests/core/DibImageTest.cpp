/*
 * Checks how packed DIBs are laid out and how CDibImage keeps its pixels in one. The first group
 * works on bare headers and tables: sizes, offsets, colour counts, cubes and grey ramps. The
 * second group creates images, writes through LockRows and reads the same bytes back from the DIB
 * block, where the rows lie bottom-up. Format fields and palette have to be set before Create,
 * which picks the DIB's depth from them.
 */
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {
namespace dib_image_test {

// A locked view of a packed DIB for the test's reading, unlocked at scope end.
struct LockedDib {
    // Keeps the handle beside the pointer because unlocking needs the handle. The block itself is
    // not owned and has to outlive this object.
    explicit LockedDib(HGLOBAL block)
        : mem(block), header(static_cast<BITMAPINFOHEADER*>(GlobalLock(block))) {}
    ~LockedDib() {
        // There is no lock to release when GlobalLock gave null.
        if (header != nullptr)
            GlobalUnlock(mem);
    }
    // Valid for 40-byte headers without bit field masks, where the table follows directly.
    RGBQUAD* Table() const { return reinterpret_cast<RGBQUAD*>(header + 1); }
    HGLOBAL mem;
    BITMAPINFOHEADER* header;
};

// The reserved byte has to be 0 too, so an entry with leftover data there does not pass.
bool SameColor(const RGBQUAD& q, int red, int green, int blue) {
    return q.rgbRed == red && q.rgbGreen == green && q.rgbBlue == blue && q.rgbReserved == 0;
}

TEST(PackedDib, CreateRoundsTheBitCountAndZeroesEverything) {
    struct Case {
        int32_t width, height, bitsAsked;
        int32_t bits;
        int64_t size; // 0: no DIB
    };
    // The depth is rounded up to the next of 1, 4, 8, 16, 24 and 32 and held at 32. Three pixels
    // at 4 bits take 40 + 64 bytes for header and table plus two rows padded to 4 bytes, 112 in
    // all.
    const Case cases[] = {
        {3, 2, 2, 4, 40 + 64 + 2 * 4},
        {3, 2, 0, 1, 40 + 8 + 2 * 4},
        {5, 1, 8, 8, 40 + 1024 + 8},
        {2, 3, 16, 16, 40 + 3 * 4},
        {2, 3, 17, 24, 40 + 3 * 8},
        {2, 3, 25, 32, 40 + 3 * 8},
        {2, 3, 99, 32, 40 + 3 * 8},
        {0, 3, 8, 0, 0},
        {3, -1, 8, 0, 0},
    };
    for (const Case& c : cases) {
        HGLOBAL dib = CreatePackedDib(c.width, c.height, c.bitsAsked);
        if (c.size == 0) {
            EXPECT_EQ(dib, nullptr) << c.width << "x" << c.height;
            continue;
        }
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(GlobalSize(dib), static_cast<SIZE_T>(c.size)) << c.bitsAsked;
        {
            // The view lives in its own scope, so the block is unlocked before GlobalFree below.
            LockedDib locked(dib);
            const BITMAPINFOHEADER& h = *locked.header;
            EXPECT_EQ(h.biSize, 40u);
            EXPECT_EQ(h.biWidth, c.width);
            EXPECT_EQ(h.biHeight, c.height);
            EXPECT_EQ(h.biPlanes, 1);
            EXPECT_EQ(h.biBitCount, c.bits) << c.bitsAsked;
            EXPECT_EQ(h.biCompression, BI_RGB);
            // Joined with OR, the three fields can be zero only together.
            EXPECT_EQ(h.biSizeImage | h.biClrUsed | h.biClrImportant, 0u);
            EXPECT_EQ(GetPackedDibSize(locked.header), c.size);
            const auto* bytes = reinterpret_cast<const uint8_t*>(locked.header);
            // Covers the table, the rows and the padding, as everything behind the header has to
            // start at zero.
            for (int64_t i = 40; i < c.size; ++i)
                ASSERT_EQ(bytes[i], 0) << i;
        }
        GlobalFree(dib);
    }
}

// Feeds headers with doubtful values to the three size functions. A refused header gives -1 for
// the colour count and the offset, and 0 for the total size.
TEST(PackedDib, HeaderCountsAreCappedOrRefused) {
    struct Case {
        const char* name;
        DWORD size;
        LONG width, height;
        WORD bits;
        DWORD compression, colorsUsed;
        int64_t colors, offset, total;
    };
    // Three colours put the rows at 40 + 12 = 52, and two rows of 4 bytes make 60. A huge colour
    // count is capped at 16 for 4 bits but refused at 24 bits, where no depth limits it. The most
    // negative height needs 4 * 2147483648 bytes, which fits only in 64 bits. A width of zero
    // still has a table and an offset but no total size.
    const Case cases[] = {
        {"8 bits, table implied", 40, 4, 2, 8, BI_RGB, 0, 256, 1064, 1072},
        {"8 bits, 3 colours", 40, 4, 2, 8, BI_RGB, 3, 3, 52, 60},
        {"colours used above 2^bits is capped", 40, 4, 2, 4, BI_RGB, 0xFFFFFFFF, 16, 104, 112},
        {"24 bits with an optimising table", 40, 1, 1, 24, BI_RGB, 2, 2, 48, 52},
        {"24 bits claiming 2^32 - 1 colours", 40, 1, 1, 24, BI_RGB, 0xFFFFFFFF, -1, -1, 0},
        {"bit fields add the masks", 40, 2, 2, 16, BI_BITFIELDS, 0, 0, 52, 60},
        {"top-down", 40, 4, -3, 8, BI_RGB, 1, 1, 44, 56},
        {"most negative height", 40, 1, INT32_MIN, 32, BI_RGB, 0, 0, 40, 40 + 4 * 2147483648ll},
        {"no bits", 40, 1, 1, 0, BI_RGB, 0, -1, -1, 0},
        {"33 bits", 40, 1, 1, 33, BI_RGB, 0, -1, -1, 0},
        {"core header size", 12, 1, 1, 8, BI_RGB, 0, -1, -1, 0},
        {"zero width", 40, 0, 1, 8, BI_RGB, 0, 256, 1064, 0},
    };
    for (const Case& c : cases) {
        BITMAPINFOHEADER h = {};
        h.biSize = c.size;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biPlanes = 1;
        h.biBitCount = c.bits;
        h.biCompression = c.compression;
        h.biClrUsed = c.colorsUsed;
        EXPECT_EQ(GetDibColorCount(&h), c.colors) << c.name;
        EXPECT_EQ(GetDibBitsOffset(&h), c.offset) << c.name;
        EXPECT_EQ(GetPackedDibSize(&h), c.total) << c.name;
    }
    EXPECT_EQ(GetPackedDibSize(nullptr), 0);
}

TEST(PackedDib, ColourTables) {
    // Room for a 40-byte header and the largest table, 256 entries of 4 bytes.
    std::vector<uint8_t> block(40 + 1024);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
    auto* table = reinterpret_cast<RGBQUAD*>(block.data() + 40);
    header->biSize = 40;

    struct CubeCase {
        WORD bits;
        DWORD colorsUsed;
        int entryIndex, red, green, blue;
    };
    // The cube has the most levels whose third power fits the depth: 6 for 8 bits, 5 for 7 bits, 3
    // for 5 bits, 2 for 4 bits. Red changes fastest. Entry 36 * 2 + 6 * 1 + 3 = 81 is red 3, green
    // 1, blue 2 in steps of 51, so 153, 51, 102. Two bits and one bit get just black and white.
    const CubeCase cubes[] = {
        {8, 216, 215, 255, 255, 255}, {8, 216, 36 * 2 + 6 * 1 + 3, 153, 51, 102},
        {7, 125, 124, 255, 255, 255}, {5, 27, 1, 127, 0, 0},
        {4, 8, 1, 255, 0, 0},         {4, 8, 6, 0, 255, 255},
        {2, 2, 1, 255, 255, 255},     {1, 2, 0, 0, 0, 0},
    };
    for (const CubeCase& c : cubes) {
        header->biBitCount = c.bits;
        // Cleared before each call, so the count checked below comes from this call and not from
        // the previous case.
        header->biClrUsed = 0;
        ASSERT_EQ(FillColorCubeTable(header), 1) << c.bits;
        EXPECT_EQ(header->biClrUsed, c.colorsUsed) << c.bits;
        EXPECT_TRUE(SameColor(table[c.entryIndex], c.red, c.green, c.blue))
            << c.bits << " bits, entry " << c.entryIndex;
    }
    header->biBitCount = 16;
    EXPECT_EQ(FillColorCubeTable(header), 0);
    EXPECT_EQ(FillColorCubeTable(nullptr), 0);

    RGBQUAD grey[256];
    FillGreyColorTable(grey, 8);
    EXPECT_TRUE(SameColor(grey[0], 0, 0, 0) && SameColor(grey[200], 200, 200, 200));
    // Sixteen greys are spaced by 255 / 15 = 17, so entry 3 is 51.
    FillGreyColorTable(grey, 4);
    EXPECT_TRUE(SameColor(grey[3], 51, 51, 51) && SameColor(grey[15], 255, 255, 255));
    FillGreyColorTable(grey, 1);
    EXPECT_TRUE(SameColor(grey[0], 0, 0, 0) && SameColor(grey[1], 255, 255, 255));
}

TEST(PackedDib, ColourTableChosenForAnImage) {
    // RGBQUAD lists blue first, so the last entry is red 9, green 8, blue 7.
    const RGBQUAD three[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    struct Case {
        const char* name;
        WORD dibBits;
        int32_t format, bits, alpha;
        int paletteEntries;
        int result;
        DWORD colorsUsed;
        int entryIndex, red, green, blue;
    };
    // Result 0 means that no table was written. The grey ramp has entry 5 at 5 * 17 = 85 for 4
    // bits. A palette is used as it is at 8 bits, while at 4 bits the eight-entry cube replaces
    // it, even for three colours.
    const Case cases[] = {
        {"bilevel into 4 bits: 16 greys", 4, PIXEL_BILEVEL, 1, 0, 0, 1, 16, 5, 85, 85, 85},
        {"palette into 4 bits: the cube", 4, PIXEL_PALETTE, 8, 0, 3, 1, 8, 4, 0, 0, 255},
        {"palette into 8 bits: its own", 8, PIXEL_PALETTE, 8, 0, 3, 1, 3, 2, 9, 8, 7},
        {"palette without entries", 8, PIXEL_PALETTE, 8, 0, 0, 0, 0, 0, 0, 0, 0},
        {"grey into 8 bits: the ramp", 8, PIXEL_GREY, 8, 0, 0, 1, 256, 77, 77, 77, 77},
        {"rgb into 8 bits: the cube", 8, PIXEL_RGB, 8, 0, 0, 1, 216, 215, 255, 255, 255},
        {"alpha always the cube", 8, PIXEL_GREY, 8, 1, 0, 1, 216, 1, 51, 0, 0},
        {"16-bit always the cube", 8, PIXEL_GREY, 16, 0, 0, 1, 216, 6, 0, 51, 0},
        {"rgb into 24 bits: nothing", 24, PIXEL_RGB, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A new zeroed block for each case, so that where nothing is written the colour count and
        // entry 0 still read as zero.
        std::vector<uint8_t> block(40 + 1024);
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
        header->biSize = 40;
        header->biBitCount = c.dibBits;
        // The image is not created: its format fields and palette are enough to choose a table.
        CRasterImage image(nullptr, 0, 0);
        image.pixelFormat = c.format;
        image.bitsPerChannel = c.bits;
        image.hasAlpha = c.alpha;
        if (c.paletteEntries > 0) {
            ASSERT_EQ(image.SetPalette(three, c.paletteEntries), 1);
        }
        EXPECT_EQ(SetDibColorTable(header, &image), c.result) << c.name;
        EXPECT_EQ(header->biClrUsed, c.colorsUsed) << c.name;
        const auto* table = reinterpret_cast<RGBQUAD*>(block.data() + 40);
        EXPECT_TRUE(SameColor(table[c.entryIndex], c.red, c.green, c.blue)) << c.name;
    }
}

TEST(DibImage, CreateChoosesTheDibDepth) {
    const RGBQUAD two[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    struct Case {
        const char* name;
        int32_t format, bits, alpha, width, height, paletteEntries;
        uint32_t error;
        WORD dibBits;
        int64_t size;
    };
    // 640 x 480 with alpha takes 4 bytes a pixel, 1228800 plus the 40-byte header. A bilevel row
    // of 33 pixels needs 33 bits and is padded to 8 bytes. Bilevel and palette formats settle the
    // depth themselves, so their alpha and channel settings do not count.
    const Case cases[] = {
        {"rgb alpha 640x480", PIXEL_RGB, 8, 1, 640, 480, 0, 0, 32, 1228840},
        {"rgb 3x2", PIXEL_RGB, 8, 0, 3, 2, 0, 0, 24, 40 + 12 * 2},
        {"grey 8", PIXEL_GREY, 8, 0, 5, 2, 0, 0, 8, 40 + 1024 + 16},
        {"bilevel forces one bit", PIXEL_BILEVEL, 8, 1, 33, 1, 0, 0, 1, 40 + 8 + 8},
        {"palette", PIXEL_PALETTE, 16, 1, 4, 1, 2, 0, 8, 40 + 1024 + 4},
        {"grey 16", PIXEL_GREY, 16, 0, 5, 2, 0, ERR_UNSUPPORTED, 0, 0},
        {"grey alpha", PIXEL_GREY, 8, 1, 5, 2, 0, ERR_UNSUPPORTED, 0, 0},
        {"rgb 16", PIXEL_RGB, 16, 0, 5, 2, 0, ERR_UNSUPPORTED, 0, 0},
        {"cmyk", PIXEL_CMYK, 8, 0, 5, 2, 0, ERR_UNSUPPORTED, 0, 0},
        {"zero width", PIXEL_RGB, 8, 0, 0, 2, 0, 87, 0, 0},
        {"too high", PIXEL_RGB, 8, 0, 1, 30001, 0, ERR_BAD_IMAGE_SIZE, 0, 0},
    };
    for (const Case& c : cases) {
        CDibImage image(0, 1);
        image.pixelFormat = c.format;
        image.bitsPerChannel = c.bits;
        image.hasAlpha = c.alpha;
        // The palette goes in before Create, because the DIB's table is checked for its colours
        // right after.
        if (c.paletteEntries > 0) {
            ASSERT_EQ(image.SetPalette(two, c.paletteEntries), 1);
        }
        // A failed Create must leave the reason in lastError and no DIB behind.
        if (c.error != 0) {
            EXPECT_EQ(image.Create(c.width, c.height), 0) << c.name;
            EXPECT_EQ(image.lastError, c.error) << c.name;
            EXPECT_EQ(image.dib, nullptr) << c.name;
            continue;
        }
        ASSERT_EQ(image.Create(c.width, c.height), 1) << c.name << ": " << image.lastError;
        EXPECT_EQ(GlobalSize(image.dib), static_cast<SIZE_T>(c.size)) << c.name;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.rowCount, c.height);
        EXPECT_EQ(image.dibBacked, 1);
        LockedDib locked(image.dib);
        EXPECT_EQ(locked.header->biBitCount, c.dibBits) << c.name;
        // Zero means a full table for the depth, which is why 8-bit DIBs have 1024 table bytes
        // even with a palette of two entries.
        EXPECT_EQ(locked.header->biClrUsed, 0u) << c.name;
        EXPECT_EQ(image.rowBytes, (c.width * c.dibBits + 31) / 32 * 4) << c.name;
        const RGBQUAD* table = locked.Table();
        if (c.format == PIXEL_GREY) {
            EXPECT_TRUE(SameColor(table[128], 128, 128, 128));
        }
        if (c.format == PIXEL_BILEVEL) {
            EXPECT_TRUE(SameColor(table[0], 0, 0, 0) && SameColor(table[1], 255, 255, 255));
        }
        if (c.format == PIXEL_PALETTE) {
            EXPECT_TRUE(SameColor(table[1], 6, 5, 4));
            // Entries past the image's palette stay black.
            EXPECT_TRUE(SameColor(table[2], 0, 0, 0));
        }
    }

    CDibImage twice(0, 1);
    ASSERT_EQ(twice.Create(2, 2), 1);
    // An image that already has its DIB refuses a second Create.
    EXPECT_EQ(twice.Create(2, 2), 0);
    EXPECT_EQ(twice.lastError, 85u);
}

TEST(DibImage, RowsAreTheDibRowsBottomUp) {
    CDibImage image(0, 1);
    image.pixelFormat = PIXEL_GREY;
    ASSERT_EQ(image.Create(3, 4), 1);
    // The count goes in as the number of rows wanted and comes back as the number available from
    // that row on. One row is asked for and all four are reported.
    int32_t count = 1;
    uint8_t** rows = image.LockRows(0, &count, ROWLOCK_WRITE);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(count, 4);
    for (int r = 0; r < 4; ++r)
        std::memset(rows[r], 10 + r, 3);
    count = 1;
    // Locking upward counts towards row 0 instead of towards the last row.
    ASSERT_NE(image.LockRows(2, &count, ROWLOCK_WRITE | ROWLOCK_UPWARD), nullptr);
    EXPECT_EQ(count, 3); // rows 2, 1 and 0 lie that way
    count = 1;
    EXPECT_NE(image.LockRows(3, &count, 0), nullptr);
    EXPECT_EQ(count, 1);
    // Row numbers run from 0 to 3; 4 and -1 are both refused with null.
    EXPECT_EQ(image.LockRows(4, &count, 0), nullptr);
    EXPECT_EQ(image.lastError, 87u);
    EXPECT_EQ(image.LockRows(-1, &count, 0), nullptr);

    // The first row in memory is the bottom row of the picture.
    uint8_t* bits = image.LockBits();
    ASSERT_NE(bits, nullptr);
    // The row pointers point straight into the DIB, so the last picture row has the address of the
    // first row in memory.
    EXPECT_EQ(bits, rows[3]);
    EXPECT_EQ(bits[0], 13);
    EXPECT_EQ(bits[3 * image.rowBytes], 10);
    EXPECT_EQ(image.IsBottomUp(), 1);
    // Unlocking also drops the row table, so pointers taken from it may not be used afterwards.
    EXPECT_EQ(image.UnlockBits(), 1);
    EXPECT_EQ(image.rowTable, nullptr);

    // The same bytes through a fresh lock.
    LockedDib locked(image.dib);
    // The rows start behind the 40-byte header and the 256-entry grey table.
    const uint8_t* memory = reinterpret_cast<uint8_t*>(locked.header) + 40 + 1024;
    EXPECT_EQ(memory[0], 13);
    EXPECT_EQ(memory[image.rowBytes * 3 + 2], 10);

    // Nothing of the paged buffer applies.
    EXPECT_EQ(image.GetRowTable(), nullptr);
    EXPECT_EQ(image.lastError, 21u);
    EXPECT_EQ(image.Clear(), 0);
    EXPECT_EQ(image.Flush(), 0);
    // A window is accepted if it covers all four rows; a smaller one is refused, since the whole
    // DIB stays in memory.
    EXPECT_EQ(image.SetWindowRows(4), 1);
    EXPECT_EQ(image.SetWindowRows(2), 0);
    EXPECT_EQ(image.lastError, 21u);
    EXPECT_EQ(image.SwapOut(), 0);
    EXPECT_EQ(image.SwapIn(), 1);
}

TEST(DibImage, DetachDuplicateAndPages) {
    std::unique_ptr<CDibImage> image(CreateDibImage(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->notOwned, 0);
    // Without a DIB there is nothing to lock, copy or detach, and each call has to fail cleanly
    // instead of using a null handle.
    EXPECT_EQ(image->LockBits(), nullptr);
    EXPECT_EQ(image->lastError, 21u);
    EXPECT_EQ(image->DuplicateDib(), 0);
    EXPECT_EQ(image->lastError, 21u);
    EXPECT_EQ(image->DetachDib(), nullptr);

    ASSERT_EQ(image->Create(2, 2), 1);
    int32_t count = 1;
    uint8_t** rows = image->LockRows(0, &count, ROWLOCK_WRITE);
    rows[0][0] = 77;
    // Copies the DIB while its rows are locked. The lock and the row pointers have to stay usable,
    // as the write that follows depends on them.
    ASSERT_EQ(image->DuplicateDib(), 1);
    rows[0][0] = 78;                     // the copy keeps the earlier picture
    ASSERT_NE(image->rowTable, nullptr); // still locked as before
    {
        LockedDib copy(image->dibCopy);
        EXPECT_EQ(GlobalSize(image->dibCopy), GlobalSize(image->dib));
        // A row of two 24-bit pixels is padded to 8 bytes, so picture row 0 is the second row in
        // memory, at 40 + 8.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(copy.header)[40 + 8], 77);
    }

    // Detaching hands the block to the caller, who then has to free it. The image drops its
    // handle, its row table and its created state.
    HGLOBAL detached = image->DetachDib();
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(image->dib, nullptr);
    EXPECT_EQ(image->created, 0);
    EXPECT_EQ(image->rowTable, nullptr);
    {
        LockedDib taken(detached);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(taken.header)[40 + 8], 78);
    }
    // GlobalFree returns null on success, which also shows that the image left no claim on the
    // block.
    EXPECT_EQ(GlobalFree(detached), nullptr);
    ASSERT_EQ(image->Create(4, 4), 1); // empty again, so it can be made anew

    // With 1 the page joins the image's list and GetPage finds it, so the test does not delete it.
    CRasterImage* page = image->NewPage(1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->dibBacked, 1);
    EXPECT_EQ(page->loadFlags, LOADFLAG_PAGES_IF_NO_INDEX);
    EXPECT_EQ(image->GetPage(1), page);
    // With 0 the page stays outside the list, as GetPage(2) confirms, so the test has to own it.
    ImagePtr loose(image->NewPage(0));
    EXPECT_EQ(loose->dibBacked, 1);
    EXPECT_EQ(image->GetPage(2), nullptr);
}

} // namespace dib_image_test
} // namespace
