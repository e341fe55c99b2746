// One-bit bitmaps drawn into through a memory DC, and the halftone brush.
#include "platform/framework/Dc.h"
#include "tests/support/FrameworkTestSupport.h"

#include <gtest/gtest.h>

namespace {
namespace monochrome_bitmap_test {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Each test gets a fresh memory DC with an 8 by 8 one-bit bitmap selected, so pixels drawn by one
// test never reach the next.
class MonochromeBitmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureFrameworkTestApp();
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        // Rows of 16-bit words: the first row's leftmost pixel set, the rest clear.
        const uint8_t rows[8 * 2] = {0x80};
        // Eight rows of two bytes make the 16 bytes passed; those after the first are zero.
        bitmap = CreateBitmap(8, 8, 1, 1, rows);
        ASSERT_NE(bitmap, nullptr);
        old = dc.SelectObject(bitmap);
    }
    void TearDown() override {
        // The bitmap must leave the DC before it is deleted, since GDI does not delete a bitmap
        // that is still selected.
        dc.SelectObject(old);
        DeleteObject(bitmap);
    }

    CDC dc;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
};

TEST_F(MonochromeBitmapTest, KeepsItsBitsAndTellsItsDepth) {
    // 0x80 is binary 10000000: the high bit is the leftmost pixel, and a set bit reads back as
    // white.
    EXPECT_EQ(dc.GetPixel(0, 0), kWhite);
    EXPECT_EQ(dc.GetPixel(1, 0), kBlack);
    BITMAP info = {};
    ASSERT_EQ(GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, 1);
    // Eight pixels fill one byte, but rows are padded to 16 bits, which gives 2.
    EXPECT_EQ(info.bmWidthBytes, 2);
    EXPECT_EQ(GetObjectType(bitmap), OBJ_BITMAP);
}

// Yellow lies 255 from white and about 361 from black, so it is stored as white; blue is the
// reverse.
TEST_F(MonochromeBitmapTest, ColoursBecomeTheNearerOfBlackAndWhite) {
    struct Case {
        COLORREF colour;
        COLORREF stored;
    } const cases[] = {
        {RGB(200, 200, 200), kWhite},
        {RGB(100, 100, 100), kBlack},
        {RGB(255, 255, 0), kWhite},
        {RGB(0, 0, 255), kBlack},
    };
    for (const Case& c : cases) {
        dc.SetPixel(3, 3, c.colour);
        EXPECT_EQ(dc.GetPixel(3, 3), c.stored) << std::hex << c.colour;
    }
    // A pen's and a brush's colours as well.
    HPEN grey = CreatePen(PS_SOLID, 1, RGB(220, 220, 220));
    HGDIOBJ oldPen = dc.SelectObject(grey);
    dc.MoveTo(0, 5);
    // LineTo leaves out its end point, so ending at 8 draws columns 0 to 7.
    dc.LineTo(8, 5);
    dc.SelectObject(oldPen);
    DeleteObject(grey);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(dc.GetPixel(x, 5), kWhite) << x;
}

TEST_F(MonochromeBitmapTest, InvertingTwiceGivesTheBitsBackAndFloodFillStopsAtTheOtherColour) {
    dc.SetPixel(4, 0, kWhite);
    // R2_NOT inverts what is already there, whatever the pen's colour, so a second pass restores
    // it.
    SetROP2(dc, R2_NOT);
    dc.MoveTo(0, 0);
    dc.LineTo(8, 0);
    EXPECT_EQ(dc.GetPixel(0, 0), kBlack);
    EXPECT_EQ(dc.GetPixel(1, 0), kWhite);
    EXPECT_EQ(dc.GetPixel(4, 0), kBlack);
    // The first line left the current position at its end, so the second pass must move back.
    dc.MoveTo(0, 0);
    dc.LineTo(8, 0);
    SetROP2(dc, R2_COPYPEN);
    EXPECT_EQ(dc.GetPixel(0, 0), kWhite);
    EXPECT_EQ(dc.GetPixel(1, 0), kBlack);
    EXPECT_EQ(dc.GetPixel(4, 0), kWhite);

    // A white wall down column 4 keeps the fill on its left.
    for (int y = 0; y < 8; ++y)
        dc.SetPixel(4, y, kWhite);
    HGDIOBJ oldBrush = dc.SelectObject(GetStockObject(WHITE_BRUSH));
    // A surface fill spreads from (1,3) through connected black pixels only, so columns 5 to 7
    // stay black.
    EXPECT_TRUE(ExtFloodFill(dc, 1, 3, kBlack, FLOODFILLSURFACE));
    dc.SelectObject(oldBrush);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(dc.GetPixel(x, y), x <= 4 ? kWhite : kBlack) << x << "," << y;
}

TEST(HalftoneBrushTest, IsACheckerboardInTheTextAndBackgroundColours) {
    EnsureFrameworkTestApp();
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 12, 12));
    HGDIOBJ old = dc.SelectObject(&bitmap);
    CBrush* brush = CDC::GetHalftoneBrush();
    ASSERT_NE(brush, nullptr);
    ASSERT_NE(brush->GetSafeHandle(), nullptr);
    // Both calls must give the same brush: it is shared, so the test does not delete it.
    EXPECT_EQ(brush, CDC::GetHalftoneBrush());
    const COLORREF light = RGB(192, 192, 192), dark = RGB(128, 128, 128);
    dc.SetTextColor(light);
    dc.SetBkColor(dark);
    HGDIOBJ oldBrush = dc.SelectObject(brush);
    PatBlt(dc, 0, 0, 12, 12, PATCOPY);
    dc.SelectObject(oldBrush);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const COLORREF pixel = dc.GetPixel(x, y);
            // Either colour may come first, as only the alternation matters; comparing left and up
            // covers each adjoining pair once.
            EXPECT_TRUE(pixel == light || pixel == dark) << x << "," << y;
            if (x > 0) {
                EXPECT_NE(pixel, dc.GetPixel(x - 1, y)) << x << "," << y;
            }
            if (y > 0) {
                EXPECT_NE(pixel, dc.GetPixel(x, y - 1)) << x << "," << y;
            }
        }
    // The bitmap is destroyed before the DC, being declared later, so it has to be deselected
    // here.
    dc.SelectObject(old);
}

} // namespace monochrome_bitmap_test
} // namespace
