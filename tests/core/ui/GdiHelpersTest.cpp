// Gradients and fills of the drawing helpers, read back from memory bitmaps, and DIB palettes.
#include "core/ui/GdiHelpers.h"
#include "core/DibImage.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"

#include <cstring>
#include <vector>

namespace {
namespace gdi_helpers_test {

// Draws into a 256 by 8 memory bitmap filled with RGB(9, 9, 9). The tests don't draw with that
// colour, so a pixel that still has it was left untouched.
class GdiHelpersTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 256, 8));
        old = dc.SelectObject(&bitmap);
        dc.FillSolidRect(0, 0, 256, 8, RGB(9, 9, 9));
    }
    void TearDown() override {
        // A bitmap can't be deleted while it is selected into a DC, so the original goes back
        // before the members are destroyed.
        dc.SelectObject(old);
        FrameworkTest::TearDown();
    }
    CDC dc;
    CBitmap bitmap;
    HGDIOBJ old = nullptr;
};

TEST_F(GdiHelpersTest, GradientStepsEvenlyFromTheFirstColourToTheSecond) {
    // With 256 columns from 0 to 255 the colour rises by exactly one per column, so the expected
    // grey value is the column number itself.
    RECT rect = {0, 0, 256, 4};
    for (int bits :
         {-1, 8}) { // one DIB on a deep display, bands on a shallow one: the same colours
        ASSERT_EQ(FillGradientRect(dc, bits, &rect, RGB(0, 0, 0), RGB(255, 255, 255), FALSE), 1);
        for (int x : {0, 1, 100, 254, 255})
            EXPECT_EQ(dc.GetPixel(x, 2), RGB(x, x, x)) << bits << " column " << x;
    }
    // One column leaves no steps to divide the colour range by, so this case has to be handled
    // apart from the usual interpolation.
    RECT column = {10, 4, 11, 8};
    FillGradientRect(dc, -1, &column, RGB(200, 0, 0), RGB(0, 0, 200), FALSE);
    EXPECT_EQ(dc.GetPixel(10, 5), RGB(200, 0, 0))
        << "a one-pixel-wide gradient is its first colour";
    // Four rows make three steps, so blue rises by 90 / 3 = 30 a row and reaches the second colour
    // exactly on the last row, 7.
    RECT vertical = {20, 4, 21, 8};
    FillGradientRect(dc, -1, &vertical, RGB(0, 0, 0), RGB(0, 0, 90), TRUE);
    EXPECT_EQ(dc.GetPixel(20, 4), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(20, 5), RGB(0, 0, 30));
    EXPECT_EQ(dc.GetPixel(20, 7), RGB(0, 0, 90));
    // Equal end colours must still fill the whole rectangle.
    RECT solid = {30, 0, 40, 8};
    FillGradientRect(dc, 4, &solid, RGB(5, 6, 7), RGB(5, 6, 7), FALSE);
    EXPECT_EQ(dc.GetPixel(35, 3), RGB(5, 6, 7));
    // Left equals right, so there is nothing to draw and the call returns 0, as it does for a null
    // DC.
    RECT empty = {50, 0, 50, 8};
    EXPECT_EQ(FillGradientRect(dc, -1, &empty, 0, 1, FALSE), 0);
    EXPECT_EQ(FillGradientRect(nullptr, -1, &rect, 0, 1, FALSE), 0);
}

TEST_F(GdiHelpersTest, FillRectExceptLeavesTheInnerRectangle) {
    RECT outer = {0, 0, 10, 8};
    // Right and bottom lie outside a RECT, so the hole covers columns 3 to 6 and rows 2 to 4.
    // Column 7 is therefore painted, while (6, 4) is the last pixel kept.
    RECT inner = {3, 2, 7, 5};
    ASSERT_EQ(FillRectExcept(&dc, &outer, &inner, RGB(1, 2, 3)), 1);
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(9, 7), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(2, 3), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(7, 3), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(3, 2), RGB(9, 9, 9));
    EXPECT_EQ(dc.GetPixel(6, 4), RGB(9, 9, 9));
    RECT same = outer;
    // The first fill painted the frame, so the background is restored; otherwise old pixels could
    // be taken for new ones.
    dc.FillSolidRect(0, 0, 10, 8, RGB(9, 9, 9));
    FillRectExcept(&dc, &outer, &same, RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(9, 9, 9))
        << "an inner rectangle equal to the outer one leaves all";
    FillRectExcept(&dc, &outer, nullptr, RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(1, 2, 3));
    EXPECT_EQ(FillRectExcept(nullptr, &outer, nullptr, 0), 0);
}

TEST_F(GdiHelpersTest, ResourceBitmapsLoadWithTheirPaletteAndStretch) {
    HPALETTE palette = nullptr;
    HBITMAP picture = LoadBitmapResourceAsDdb(&palette, IDB_ABOUT);
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(palette, nullptr) << "an 8-bit picture brings its palette";
    // Asked for zero entries with no buffer, GetPaletteEntries returns the number of entries in
    // the palette.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
    BITMAP info;
    GetObject(picture, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 120);
    EXPECT_EQ(info.bmHeight, 150);
    // The copy is a bitmap of its own and the source stays valid, so the test deletes both, and
    // the palette as well.
    HBITMAP stretched = StretchBitmapCopy(60, 75, picture, palette);
    ASSERT_NE(stretched, nullptr);
    GetObject(stretched, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 60);
    EXPECT_EQ(info.bmHeight, 75);
    // A zero width gives null instead of an empty bitmap.
    EXPECT_EQ(StretchBitmapCopy(0, 75, picture, palette), nullptr);
    EXPECT_EQ(LoadBitmapResourceAsDdb(&palette, 4711), nullptr);
    DeleteObject(stretched);
    DeleteObject(picture);
    DeleteObject(palette);
}

// The palette of a DIB's colour table, from either header; a colour count beyond what the
// indices reach is not read.
TEST_F(GdiHelpersTest, DibPaletteFromEitherHeader) {
    // A 40-byte header followed by room for 256 four-byte colours, enough for the largest table an
    // 8-bit image can have.
    std::vector<uint8_t> info(40 + 1024);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    header->biSize = 40;
    header->biBitCount = 8;
    header->biClrUsed = 2;
    // RGBQUAD stores blue first and PALETTEENTRY red first, so the second colour {40, 50, 60} must
    // come out with red 60 and blue 40.
    const RGBQUAD colors[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    std::memcpy(info.data() + 40, colors, sizeof colors);
    HPALETTE palette = CreateDibPalette(header);
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY entries[2];
    ASSERT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 2u);
    GetPaletteEntries(palette, 0, 2, entries);
    EXPECT_EQ(entries[1].peRed, 60);
    EXPECT_EQ(entries[1].peBlue, 40);
    DeleteObject(palette);

    header->biClrUsed = 0x7FFFFFFF; // capped at the 256 entries an 8-bit index reaches
    palette = CreateDibPalette(header);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
    DeleteObject(palette);

    // A 12-byte core header for a 1 by 1 image of 1 bit, followed by two three-byte colours in
    // blue, green, red order. Reading the table with four-byte steps would give wrong colours. The
    // alignment is needed because the bytes are read through a header struct.
    alignas(4) uint8_t core[12 + 6] = {12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 6};
    palette = CreateDibPalette(reinterpret_cast<const BITMAPINFOHEADER*>(core));
    ASSERT_NE(palette, nullptr);
    GetPaletteEntries(palette, 0, 2, entries);
    EXPECT_EQ(entries[1].peRed, 6);
    EXPECT_EQ(entries[1].peBlue, 4);
    DeleteObject(palette);

    // No palette is made for 24 bits, since such pixels hold their colours directly.
    header->biBitCount = 24;
    EXPECT_EQ(CreateDibPalette(header), nullptr);
    // The depth is 8 again just below, so the header size of 108 is now the only reason for
    // refusal.
    header->biSize = 108;
    header->biBitCount = 8;
    EXPECT_EQ(CreateDibPalette(header), nullptr);
    EXPECT_EQ(CreateDibPalette(nullptr), nullptr);
}

// A 24-bit DIB becomes one of another depth with the colour cube and its palette; anything else
// stays as it was, kept and not freed.
TEST_F(GdiHelpersTest, DibDepthConversionTakesOnly24BitSources) {
    // Four pixels of three bytes fill a 12-byte row with no padding, so the second row starts at
    // byte 12. Rows run bottom-up, which makes that one the top row.
    HGLOBAL source = CreatePackedDib(4, 2, 24);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(source));
    uint8_t* bits = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header);
    for (int x = 0; x < 4; ++x) {
        bits[3 * x + 2] = 255;  // red in the bottom row
        bits[12 + 3 * x] = 255; // blue in the top row
    }
    GlobalUnlock(source);
    HPALETTE palette = nullptr;
    HGLOBAL converted = ConvertDibBitCount(&palette, source, 8);
    ASSERT_NE(converted, nullptr);
    ASSERT_NE(converted, source);
    // The source handle is consumed when a conversion takes place. GlobalSize gives 0 for a freed
    // block, and callers must go on with the returned handle only.
    EXPECT_EQ(GlobalSize(source), 0u) << "the source was not freed";
    header = static_cast<BITMAPINFOHEADER*>(GlobalLock(converted));
    EXPECT_EQ(header->biBitCount, 8);
    // Six levels for each of red, green and blue make 6 * 6 * 6 = 216 colours.
    EXPECT_EQ(header->biClrUsed, 216u);
    bits = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header);
    // Red counts in ones and blue in steps of 36: full red is index 5 and full blue 5 * 36 = 180.
    // A row of four 8-bit pixels takes four bytes, so index 4 is the first pixel of the top row.
    EXPECT_EQ(bits[0], 5);   // red of the 216-colour cube
    EXPECT_EQ(bits[4], 180); // blue
    GlobalUnlock(converted);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 216u);

    // A second conversion replaces the palette; none for a depth above 8 bits.
    HGLOBAL deeper = ConvertDibBitCount(&palette, converted, 16);
    // The same handle comes back and remains the caller's, so it is still freed at the end of the
    // test.
    EXPECT_EQ(deeper, converted) << "an 8-bit source is no 24-bit one";
    EXPECT_NE(GlobalSize(converted), 0u);
    HGLOBAL again = CreatePackedDib(4, 2, 24);
    HGLOBAL wide = ConvertDibBitCount(&palette, again, 16);
    ASSERT_NE(wide, again);
    // The variable held the cube palette from the first conversion; a 16-bit result has no
    // palette, so it is reset to null.
    EXPECT_EQ(palette, nullptr);
    GlobalFree(wide);
    GlobalFree(converted);
}

TEST_F(GdiHelpersTest, ResourceBitmapsCopyAsPackedDibs) {
    HGLOBAL dib = LoadBitmapResourceAsDib(IDB_ABOUT);
    ASSERT_NE(dib, nullptr);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    EXPECT_EQ(header->biSize, 40u);
    EXPECT_EQ(header->biWidth, 120);
    EXPECT_EQ(header->biHeight, 150);
    // The block holds header, colour table and pixels with nothing left over.
    EXPECT_EQ(static_cast<int64_t>(GlobalSize(dib)), GetPackedDibSize(header));
    GlobalUnlock(dib);
    GlobalFree(dib);
    EXPECT_EQ(LoadBitmapResourceAsDib(4711), nullptr);
}

// The bitmap's colours at each depth: the deep ones as they are, the shallow ones mapped onto
// the table the DIB carries.
TEST_F(GdiHelpersTest, BitmapsBecomePackedDibsAtTheDepthAsked) {
    dc.FillSolidRect(0, 0, 256, 8, RGB(255, 255, 255));
    dc.FillSolidRect(0, 0, 1, 1, RGB(250, 0, 0)); // top-left
    // GetDIBits requires that the bitmap isn't selected into a DC, so it is taken out before the
    // conversions and put back at the end for TearDown.
    dc.SelectObject(old);
    struct Depth {
        int asked;
        int bits;
        int entries;
    };
    // A depth of -1 follows the display, here 32 bits, and 2 is raised to 4. The last number is
    // the colour table size: 2, 16 or 256 entries up to 8 bits and none above.
    for (const Depth& d : {Depth{-1, 32, 0}, Depth{24, 24, 0}, Depth{2, 4, 16}, Depth{1, 1, 2},
                           Depth{8, 8, 256}, Depth{32, 32, 0}}) {
        SCOPED_TRACE(d.asked);
        HGLOBAL dib = BitmapToDib(dc, bitmap, nullptr, d.asked);
        ASSERT_NE(dib, nullptr);
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
        EXPECT_EQ(header->biBitCount, d.bits);
        EXPECT_EQ(header->biHeight, 8) << "bottom-up";
        EXPECT_EQ(GetDibColorCount(header), d.entries);
        const auto* table = reinterpret_cast<const RGBQUAD*>(header + 1);
        const uint8_t* rows = reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header);
        // Rows are padded to whole 32-bit units: at 24 bits 256 pixels take 768 bytes, at 4 bits
        // 128, and at 1 bit 32.
        const int64_t rowBytes = (256 * d.bits + 31) / 32 * 4;
        // The first row stored is the bottom one, so the top of eight rows is number 7.
        const uint8_t* top = rows + 7 * rowBytes;
        auto colourAt = [&](int x) -> RGBQUAD {
            if (d.bits >= 24) {
                const uint8_t* p = top + x * d.bits / 8;
                return RGBQUAD{p[0], p[1], p[2], 0};
            }
            // Packed pixels start at the high end of each byte. For x = 5, the 4-bit case reads
            // the low half of byte 2 and the 1-bit case reads bit 2 of byte 0.
            const int index = d.bits == 8   ? top[x]
                              : d.bits == 4 ? (x & 1 ? top[x / 2] & 15 : top[x / 2] >> 4)
                                            : (top[x / 8] >> (7 - x % 8)) & 1;
            return table[index];
        };
        const RGBQUAD white = colourAt(5);
        EXPECT_EQ(white.rgbRed + white.rgbGreen + white.rgbBlue, 3 * 255);
        const RGBQUAD red = colourAt(0);
        // With two colours red can only become black or white. The 4- and 8-bit tables need only
        // come close, so a red of 170 or more passes there, while the deep formats must keep at
        // least 250.
        if (d.bits == 1)
            EXPECT_EQ(red.rgbRed + red.rgbGreen + red.rgbBlue, 0) << "red is nearer black";
        else
            EXPECT_GE(red.rgbRed, 250 - (d.bits == 32 || d.bits == 24 ? 0 : 80));
        EXPECT_EQ(red.rgbGreen | red.rgbBlue, 0);
        GlobalUnlock(dib);
        GlobalFree(dib);
    }
    EXPECT_EQ(BitmapToDib(dc, nullptr, nullptr, -1), nullptr);
    EXPECT_EQ(BitmapToDib(nullptr, bitmap, nullptr, -1), nullptr);
    old = dc.SelectObject(&bitmap);
}

} // namespace gdi_helpers_test
} // namespace
