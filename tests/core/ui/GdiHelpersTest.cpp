// Gradients and fills of the drawing helpers, read back from memory bitmaps, and DIB palettes.
#include "core/ui/GdiHelpers.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"

#include <cstring>
#include <vector>

namespace {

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
        dc.SelectObject(old);
        FrameworkTest::TearDown();
    }
    CDC dc;
    CBitmap bitmap;
    HGDIOBJ old = nullptr;
};

TEST_F(GdiHelpersTest, GradientStepsEvenlyFromTheFirstColourToTheSecond) {
    RECT rect = {0, 0, 256, 4};
    for (int bits :
         {-1, 8}) { // one DIB on a deep display, bands on a shallow one: the same colours
        ASSERT_EQ(FillGradientRect(dc, bits, &rect, RGB(0, 0, 0), RGB(255, 255, 255), FALSE), 1);
        for (int x : {0, 1, 100, 254, 255})
            EXPECT_EQ(dc.GetPixel(x, 2), RGB(x, x, x)) << bits << " column " << x;
    }
    RECT column = {10, 4, 11, 8};
    FillGradientRect(dc, -1, &column, RGB(200, 0, 0), RGB(0, 0, 200), FALSE);
    EXPECT_EQ(dc.GetPixel(10, 5), RGB(200, 0, 0))
        << "a one-pixel-wide gradient is its first colour";
    RECT vertical = {20, 4, 21, 8};
    FillGradientRect(dc, -1, &vertical, RGB(0, 0, 0), RGB(0, 0, 90), TRUE);
    EXPECT_EQ(dc.GetPixel(20, 4), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(20, 5), RGB(0, 0, 30));
    EXPECT_EQ(dc.GetPixel(20, 7), RGB(0, 0, 90));
    RECT solid = {30, 0, 40, 8};
    FillGradientRect(dc, 4, &solid, RGB(5, 6, 7), RGB(5, 6, 7), FALSE);
    EXPECT_EQ(dc.GetPixel(35, 3), RGB(5, 6, 7));
    RECT empty = {50, 0, 50, 8};
    EXPECT_EQ(FillGradientRect(dc, -1, &empty, 0, 1, FALSE), 0);
    EXPECT_EQ(FillGradientRect(nullptr, -1, &rect, 0, 1, FALSE), 0);
}

TEST_F(GdiHelpersTest, FillRectExceptLeavesTheInnerRectangle) {
    RECT outer = {0, 0, 10, 8};
    RECT inner = {3, 2, 7, 5};
    ASSERT_EQ(FillRectExcept(&dc, &outer, &inner, RGB(1, 2, 3)), 1);
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(9, 7), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(2, 3), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(7, 3), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(3, 2), RGB(9, 9, 9));
    EXPECT_EQ(dc.GetPixel(6, 4), RGB(9, 9, 9));
    RECT same = outer;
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
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
    BITMAP info;
    GetObject(picture, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 120);
    EXPECT_EQ(info.bmHeight, 150);
    HBITMAP stretched = StretchBitmapCopy(60, 75, picture, palette);
    ASSERT_NE(stretched, nullptr);
    GetObject(stretched, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 60);
    EXPECT_EQ(info.bmHeight, 75);
    EXPECT_EQ(StretchBitmapCopy(0, 75, picture, palette), nullptr);
    EXPECT_EQ(LoadBitmapResourceAsDdb(&palette, 4711), nullptr);
    DeleteObject(stretched);
    DeleteObject(picture);
    DeleteObject(palette);
}

// The palette of a DIB's colour table, from either header; a colour count beyond what the
// indices reach is not read.
TEST_F(GdiHelpersTest, DibPaletteFromEitherHeader) {
    std::vector<uint8_t> info(40 + 1024);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    header->biSize = 40;
    header->biBitCount = 8;
    header->biClrUsed = 2;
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

    alignas(4) uint8_t core[12 + 6] = {12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 6};
    palette = CreateDibPalette(reinterpret_cast<const BITMAPINFOHEADER*>(core));
    ASSERT_NE(palette, nullptr);
    GetPaletteEntries(palette, 0, 2, entries);
    EXPECT_EQ(entries[1].peRed, 6);
    EXPECT_EQ(entries[1].peBlue, 4);
    DeleteObject(palette);

    header->biBitCount = 24;
    EXPECT_EQ(CreateDibPalette(header), nullptr);
    header->biSize = 108;
    header->biBitCount = 8;
    EXPECT_EQ(CreateDibPalette(header), nullptr);
    EXPECT_EQ(CreateDibPalette(nullptr), nullptr);
}

} // namespace
