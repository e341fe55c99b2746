// The drawing the metafile players lean on: map modes and world transforms, DIB sections drawn
// in their own memory, the line modes and blit raster operations against their truth tables,
// clip and region operations, paths, arcs, hatches and placed text.
#include "platform/framework/Dc.h"
#include "tests/support/FrameworkTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace gdi_mapping_test {

// A memory DC over a DIB section of the depth, sized and oriented as asked.
class DibDc {
public:
    // The bitmap is selected here and stays selected for the object's whole life, so drawing
    // through dc() lands in the memory that Row and Pixel read. A new DibDc also starts with
    // default map mode, clip and modes, which is why the tests below make one per case when they
    // change that state.
    DibDc(int width, int height, int bits, bool topDown = false) {
        EnsureFrameworkTestApp();
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height asks for a top-down section. m_height keeps the positive height, which
        // Row needs to count from the bottom.
        info.bmiHeader.biHeight = topDown ? -height : height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(bits);
        info.bmiHeader.biCompression = BI_RGB;
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
        m_dc = CreateCompatibleDC(nullptr);
        SelectObject(m_dc, m_bitmap);
        // DIB rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31)
        // / 32 = 4 words, so 16 bytes of which 15 hold pixels.
        m_stride = (width * bits + 31) / 32 * 4;
        m_height = height;
        m_topDown = topDown;
    }
    ~DibDc() {
        // The DC goes first, because GDI does not delete a bitmap that is still selected into a
        // DC.
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    HDC dc() const { return m_dc; }
    // The bytes of picture row y (counted from the top) as they lie in memory.
    const uint8_t* Row(int y) const {
        // In a bottom-up section of height 4, picture row 0 is memory row 3 and picture row 3 is
        // memory row 0.
        return static_cast<const uint8_t*>(m_bits) + (m_topDown ? y : m_height - 1 - y) * m_stride;
    }
    // The 24-bit pixel as 0xRRGGBB, read from memory.
    uint32_t Pixel(int x, int y) const {
        const uint8_t* p = Row(y) + 3 * x;
        // Memory holds blue, green, red. The result has red on top, whereas a COLORREF has red in
        // its low byte: RGB(255, 0, 0) is 0x0000FF but reads back here as 0xFF0000, so the two
        // forms must not be compared directly.
        return static_cast<uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
    }
    void Fill(COLORREF color) {
        HBRUSH brush = CreateSolidBrush(color);
        // The rectangle is far larger than the bitmaps used here and is cut at their edges. It is
        // in logical units and obeys the clip, so Fill covers the whole picture only while the DC
        // has its default mapping and no clip.
        RECT all = {0, 0, 1 << 14, 1 << 14};
        FillRect(m_dc, &all, brush);
        DeleteObject(brush);
    }

private:
    HBITMAP m_bitmap = nullptr;
    // This memory belongs to m_bitmap and goes with it, so pointers from Row must not outlive the
    // DibDc.
    void* m_bits = nullptr;
    HDC m_dc = nullptr;
    int m_stride = 0, m_height = 0;
    bool m_topDown = false;
};

// Each case sets up the mapping, sends one logical point to device units and then sends the result
// back, so both directions are checked with the same numbers.
TEST(GdiMappingTest, LogicalPointsMapAsTheMapModeAndTransformsSay) {
    struct Case {
        const char* name;
        int mapMode;
        POINT windowOrg, viewportOrg;
        SIZE windowExt, viewportExt;
        XFORM world; // used in the advanced mode when eM11 or eM12 is not 0
        POINT logical, device;
    };
    // All zeros is a marker for "no world transform", not the identity. Both eM11 and eM12 are
    // tested below because a quarter turn has eM11 = 0 and would otherwise be skipped.
    const XFORM none = {0, 0, 0, 0, 0, 0};
    // The metric, inch and twip cases expect 96 pixels to the inch with y growing upwards: 254
    // tenths of a millimetre are one inch, so (254, -254) gives (96, 96). With origins on both
    // sides, x is (110 - 100) * 2 / 1 + 10 = 30 and y is (102 - 100) * 2 / 2 + 10 = 12. The
    // isotropic case has scales 10 and 5 and uses 5 for both axes.
    const Case cases[] = {
        {"text: moved by the viewport origin",
         MM_TEXT,
         {0, 0},
         {10, 20},
         {1, 1},
         {1, 1},
         none,
         {5, 5},
         {15, 25}},
        {"text: extents have no effect",
         MM_TEXT,
         {0, 0},
         {0, 0},
         {7, 7},
         {1, 3},
         none,
         {5, 5},
         {5, 5}},
        {"tenths of a millimetre, y up",
         MM_LOMETRIC,
         {0, 0},
         {0, 0},
         {1, 1},
         {1, 1},
         none,
         {254, -254},
         {96, 96}},
        {"hundredths of a millimetre",
         MM_HIMETRIC,
         {0, 0},
         {0, 0},
         {1, 1},
         {1, 1},
         none,
         {2540, -5080},
         {96, 192}},
        {"hundredths of an inch",
         MM_LOENGLISH,
         {0, 0},
         {0, 0},
         {1, 1},
         {1, 1},
         none,
         {100, -100},
         {96, 96}},
        {"thousandths of an inch",
         MM_HIENGLISH,
         {0, 0},
         {0, 0},
         {1, 1},
         {1, 1},
         none,
         {500, -1000},
         {48, 96}},
        {"twips", MM_TWIPS, {0, 0}, {0, 0}, {1, 1}, {1, 1}, none, {1440, -720}, {96, 48}},
        {"anisotropic: each axis its own scale",
         MM_ANISOTROPIC,
         {0, 0},
         {0, 0},
         {10, 20},
         {100, 100},
         none,
         {5, 10},
         {50, 50}},
        {"isotropic: the smaller scale both ways",
         MM_ISOTROPIC,
         {0, 0},
         {0, 0},
         {10, 20},
         {100, 100},
         none,
         {10, 20},
         {50, 100}},
        {"origins on both sides",
         MM_ANISOTROPIC,
         {100, 100},
         {10, 10},
         {1, 2},
         {2, 2},
         none,
         {110, 102},
         {30, 12}},
        {"a flipped viewport",
         MM_ANISOTROPIC,
         {0, 0},
         {0, 96},
         {1, 1},
         {1, -1},
         none,
         {10, 10},
         {10, 86}},
        {"a world turned a quarter, then the page",
         MM_ANISOTROPIC,
         {0, 0},
         {0, 0},
         {1, 1},
         {2, 2},
         {0, 1, -1, 0, 0, 0},
         {3, 0},
         {0, 6}},
        {"a world scaled and moved",
         MM_TEXT,
         {0, 0},
         {0, 0},
         {1, 1},
         {1, 1},
         {2, 0, 0, 3, 5, 7},
         {1, 1},
         {7, 10}},
    };
    for (const Case& c : cases) {
        DibDc target(8, 8, 24);
        HDC dc = target.dc();
        SetMapMode(dc, c.mapMode);
        SetWindowOrgEx(dc, c.windowOrg.x, c.windowOrg.y, nullptr);
        SetViewportOrgEx(dc, c.viewportOrg.x, c.viewportOrg.y, nullptr);
        // The window extent is set before the viewport extent, the order that MM_ISOTROPIC
        // requires, since the viewport is fitted to the window's proportions. The text and
        // fixed-unit modes ignore both calls.
        SetWindowExtEx(dc, c.windowExt.cx, c.windowExt.cy, nullptr);
        SetViewportExtEx(dc, c.viewportExt.cx, c.viewportExt.cy, nullptr);
        if (c.world.eM11 != 0 || c.world.eM12 != 0) {
            // World transforms need the advanced graphics mode, so the same call must fail before
            // the switch and succeed after it.
            EXPECT_FALSE(SetWorldTransform(dc, &c.world))
                << c.name << ": not in the compatible mode";
            ASSERT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
            ASSERT_TRUE(SetWorldTransform(dc, &c.world)) << c.name;
        }
        POINT p = c.logical;
        // The world transform applies before the page mapping. For the quarter turn, (3, 0)
        // becomes (0, 3) in page units, and the viewport scale of 2 makes it (0, 6).
        ASSERT_TRUE(LPtoDP(dc, &p, 1));
        EXPECT_EQ(p.x, c.device.x) << c.name;
        EXPECT_EQ(p.y, c.device.y) << c.name;
        // The point was converted in place, so p now holds the device point. The cases are chosen
        // to come out in whole pixels, so the way back is exact.
        ASSERT_TRUE(DPtoLP(dc, &p, 1));
        EXPECT_EQ(p.x, c.logical.x) << c.name << " back";
        EXPECT_EQ(p.y, c.logical.y) << c.name << " back";
    }
}

TEST(GdiMappingTest, DibSectionsAreDrawnInTheirOwnMemory) {
    // A bottom-up section keeps the picture's top row last in memory; a top-down one first.
    for (bool topDown : {false, true}) {
        DibDc target(5, 4, 24, topDown);
        target.Fill(RGB(255, 255, 255));
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        // The right and bottom edges are excluded, so this covers all five columns of row 0 and
        // nothing of row 1.
        RECT top = {0, 0, 5, 1};
        FillRect(target.dc(), &top, red);
        DeleteObject(red);
        EXPECT_EQ(target.Pixel(2, 0), 0xFF0000u) << topDown;
        EXPECT_EQ(target.Pixel(2, 1), 0xFFFFFFu) << topDown;
        EXPECT_EQ(GetPixel(target.dc(), 2, 0), RGB(255, 0, 0)) << topDown;
    }
    // 16 bits are 5-5-5 words.
    DibDc words(2, 1, 16);
    words.Fill(RGB(255, 0, 255));
    const uint8_t* p = words.Row(0);
    // Red fills bits 10 to 14 (31 << 10 = 0x7C00), green is 0 and blue fills bits 0 to 4 (0x1F).
    // The low byte comes first in memory.
    EXPECT_EQ(p[0] | p[1] << 8, 0x7C1F);
    // Layouts GDI sections do not take here are refused.
    BITMAPINFO eight{};
    eight.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    eight.bmiHeader.biWidth = eight.bmiHeader.biHeight = 4;
    eight.bmiHeader.biPlanes = 1;
    eight.bmiHeader.biBitCount = 8;
    // The pointer starts out non-null so that the last check proves the refused call cleared it.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &eight, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
}

TEST(GdiMappingTest, LineModesFollowTheirTruthTables) {
    // Mode m combines pen P and destination D bit by bit: bit (2P + D) of m - 1.
    const uint32_t d = 0x336699, pen = 0x5AA50F;
    // For example R2_COPYPEN is 13, and 13 - 1 = 12 is binary 1100: bits 2 and 3 are set, the two
    // indices with P = 1, so the result is the pen colour.
    for (int mode = R2_BLACK; mode <= R2_WHITE; ++mode) {
        DibDc target(4, 4, 24);
        target.Fill(RGB(0x33, 0x66, 0x99));
        SetROP2(target.dc(), mode);
        HBRUSH brush = CreateSolidBrush(RGB(0x5A, 0xA5, 0x0F));
        SelectObject(target.dc(), brush);
        // Drawing modes apply to a shape's fill as well as its outline. Without a pen only the
        // brush is combined with the background, so the brush colour plays P.
        SelectObject(target.dc(), GetStockObject(NULL_PEN));
        Rectangle(target.dc(), 0, 0, 4, 4);
        // The brush is swapped out before it is deleted, because GDI does not delete an object
        // that is still selected.
        SelectObject(target.dc(), GetStockObject(WHITE_BRUSH));
        DeleteObject(brush);
        uint32_t expected = 0;
        for (int bit = 0; bit < 24; ++bit) {
            const int index = (((pen >> bit) & 1) << 1) | ((d >> bit) & 1);
            expected |= static_cast<uint32_t>(((mode - 1) >> index) & 1) << bit;
        }
        EXPECT_EQ(target.Pixel(1, 1), expected) << "mode " << mode;
    }
}

TEST(GdiMappingTest, BlitRasterOperationsFollowTheirTruthTables) {
    // Operation code c combines pattern, source and destination: bit (4P + 2S + D) of c.
    const uint32_t d = 0x336699, s = 0x55AA0F, p = 0xF0C30C;
    const DWORD rops[] = {SRCCOPY,     SRCPAINT,  SRCAND,     SRCINVERT, SRCERASE, NOTSRCCOPY,
                          NOTSRCERASE, MERGECOPY, MERGEPAINT, PATCOPY,   PATPAINT, PATINVERT,
                          DSTINVERT,   BLACKNESS, WHITENESS,  0x00B8074A};
    // One source serves all operations, since a blit only reads it; the target is made anew
    // because each operation overwrites it.
    DibDc source(4, 4, 24);
    source.Fill(RGB(0x55, 0xAA, 0x0F));
    for (DWORD rop : rops) {
        DibDc target(4, 4, 24);
        target.Fill(RGB(0x33, 0x66, 0x99));
        HBRUSH brush = CreateSolidBrush(RGB(0xF0, 0xC3, 0x0C));
        SelectObject(target.dc(), brush);
        // The pattern operand is the brush selected into the destination DC, not the source DC.
        ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 4, 4, source.dc(), 0, 0, rop)) << std::hex << rop;
        SelectObject(target.dc(), GetStockObject(WHITE_BRUSH));
        DeleteObject(brush);
        // The code is the low byte of the operation's high word. SRCCOPY is 0x00CC0020, so its
        // code is 0xCC, binary 11001100: set at indices 2, 3, 6 and 7, exactly those with S = 1.
        const uint32_t code = (rop >> 16) & 0xFF;
        uint32_t expected = 0;
        for (int bit = 0; bit < 24; ++bit) {
            const uint32_t index = ((p >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((d >> bit) & 1);
            expected |= ((code >> index) & 1) << bit;
        }
        EXPECT_EQ(target.Pixel(2, 2), expected) << "operation " << std::hex << rop;
    }
}

TEST(GdiMappingTest, ClipRegionsCombineAndComeBackWithRestoreDC) {
    DibDc target(32, 32, 24);
    HDC dc = target.dc();
    target.Fill(RGB(255, 255, 255));
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    SelectObject(dc, green);
    SelectObject(dc, GetStockObject(NULL_PEN));
    // A clip taken back by RestoreDC, then a hole cut: the fill leaves the hole (once the
    // painter's clip had been switched off, Qt ignored the next one).
    const int saved = SaveDC(dc);
    // If this small clip outlived RestoreDC, the fill below would not reach (20, 20).
    IntersectClipRect(dc, 0, 0, 4, 4);
    ASSERT_TRUE(RestoreDC(dc, saved));
    // The remaining area is the bitmap with a hole in it, which one rectangle cannot describe,
    // hence COMPLEXREGION.
    EXPECT_EQ(ExcludeClipRect(dc, 8, 8, 16, 16), COMPLEXREGION);
    Rectangle(dc, 0, 0, 32, 32);
    EXPECT_EQ(target.Pixel(12, 12), 0xFFFFFFu);
    EXPECT_EQ(target.Pixel(20, 20), 0x00FF00u);
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    // The clip box is the bounding rectangle of the region, so it still reaches the bitmap's edge
    // despite the hole.
    EXPECT_EQ(box.right, 32);
    SelectClipRgn(dc, nullptr);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(green);

    struct Case {
        int mode;
        bool inA, inB, inBoth;
    };
    // a = (0, 0)-(10, 10), b = (5, 5)-(15, 15); points inside a alone, b alone, both.
    const Case cases[] = {{RGN_AND, false, false, true},
                          {RGN_OR, true, true, true},
                          {RGN_XOR, true, true, false},
                          {RGN_DIFF, true, false, false},
                          {RGN_COPY, true, false, true}};
    for (const Case& c : cases) {
        HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15);
        // CombineRgn replaces the contents of an existing region, so the result has to be created
        // first, even if empty.
        HRGN result = CreateRectRgn(0, 0, 0, 0);
        EXPECT_NE(CombineRgn(result, a, b, c.mode), ERROR) << c.mode;
        EXPECT_EQ(PtInRegion(result, 2, 2) != 0, c.inA) << c.mode;
        EXPECT_EQ(PtInRegion(result, 12, 12) != 0, c.inB) << c.mode;
        EXPECT_EQ(PtInRegion(result, 7, 7) != 0, c.inBoth) << c.mode;
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(result);
    }
}

TEST(GdiMappingTest, PathsClipAndArcsTurnTheWayTheDirectionSays) {
    DibDc target(40, 40, 24);
    HDC dc = target.dc();
    target.Fill(RGB(255, 255, 255));
    // A triangle path made the clip: a fill over everything stays inside it.
    BeginPath(dc);
    // Between BeginPath and EndPath these calls are recorded instead of drawn. CloseFigure adds
    // the third side from (0, 40) back to (0, 0).
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 40, 0);
    LineTo(dc, 0, 40);
    CloseFigure(dc);
    EndPath(dc);
    ASSERT_TRUE(SelectClipPath(dc, RGN_COPY));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT all = {0, 0, 40, 40};
    FillRect(dc, &all, blue);
    DeleteObject(blue);
    // The slanted side runs where x + y = 40: (5, 5) sums to 10 and is inside, (35, 35) sums to 70
    // and is outside.
    EXPECT_EQ(target.Pixel(5, 5), 0x0000FFu);
    EXPECT_EQ(target.Pixel(35, 35), 0xFFFFFFu);
    // The triangle clip has to go, or the fills and arcs below would be confined to it.
    SelectClipRgn(dc, nullptr);

    // The same two rays: counter-clockwise the arc runs over the top, clockwise under it.
    for (int direction : {AD_COUNTERCLOCKWISE, AD_CLOCKWISE}) {
        target.Fill(RGB(255, 255, 255));
        SetArcDirection(dc, direction);
        // The box is centred on (20, 20); the arc starts on the ray through (40, 20) at the right
        // and ends on the ray through (0, 20) at the left. The direction alone decides which half
        // is drawn.
        Arc(dc, 0, 0, 40, 40, 40, 20, 0, 20);
        const bool top = target.Pixel(20, 0) != 0xFFFFFF;
        // The box excludes its bottom edge, so the lowest point of the arc is in row 39.
        const bool bottom = target.Pixel(20, 39) != 0xFFFFFF;
        EXPECT_EQ(top, direction == AD_COUNTERCLOCKWISE) << direction;
        EXPECT_EQ(bottom, direction == AD_CLOCKWISE) << direction;
    }
}

TEST(GdiMappingTest, HatchesShowTheBackgroundOnlyWhenOpaque) {
    for (int mode : {OPAQUE, TRANSPARENT}) {
        DibDc target(16, 16, 24);
        HDC dc = target.dc();
        target.Fill(RGB(255, 255, 255));
        SetBkMode(dc, mode);
        SetBkColor(dc, RGB(255, 255, 0));
        HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, RGB(0, 0, 255));
        RECT all = {0, 0, 16, 16};
        FillRect(dc, &all, hatch);
        DeleteObject(hatch);
        // Row 7 lies on a hatch line and shows the hatch colour in both modes. Row 3 lies off the
        // lines: yellow background when opaque, the earlier white fill when transparent.
        EXPECT_EQ(target.Pixel(3, 7), 0x0000FFu) << mode;
        EXPECT_EQ(target.Pixel(3, 3), mode == OPAQUE ? 0xFFFF00u : 0xFFFFFFu) << mode;
    }
}

TEST(GdiMappingTest, PlacedTextLiesWhereItsAlignmentSays) {
    // Right and bottom aligned at (60, 40): the ink lies left of and above the point.
    struct Case {
        UINT align;
        RECT inked, clear; // inked holds ink, clear none
    };
    // Capital H has no descender, so with TA_BASELINE the letters stand on y = 40. The clear area
    // of that case starts at 42, leaving rows 40 and 41 unchecked.
    const Case cases[] = {
        {TA_RIGHT | TA_BOTTOM, {0, 0, 60, 40}, {60, 0, 96, 48}},
        {TA_LEFT | TA_TOP, {60, 40, 96, 64}, {0, 0, 60, 40}},
        {TA_CENTER | TA_BASELINE, {40, 20, 80, 40}, {0, 42, 96, 48}},
    };
    for (const Case& c : cases) {
        DibDc target(96, 64, 24);
        HDC dc = target.dc();
        target.Fill(RGB(255, 255, 255));
        LOGFONT font{};
        // A negative height asks for the character height of 16 pixels, without the internal
        // leading.
        font.lfHeight = -16;
        std::strcpy(font.lfFaceName, "DejaVu Sans");
        HFONT handle = CreateFontIndirect(&font);
        SelectObject(dc, handle);
        SetBkMode(dc, TRANSPARENT);
        SetTextAlign(dc, c.align);
        const std::u16string text = u"HHH";
        ASSERT_TRUE(ExtTextOutW(dc, 60, 40, 0, nullptr, text.data(), 3, nullptr));
        // Counts every pixel that is not pure white, so the pale edges of smoothed letters count
        // as ink too. The right and bottom edges are excluded, which lets the inked and clear
        // areas meet at x = 60 or y = 40 without overlapping.
        auto ink = [&](const RECT& r) {
            int count = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    count += target.Pixel(x, y) != 0xFFFFFF;
            return count;
        };
        EXPECT_GT(ink(c.inked), 10) << c.align;
        EXPECT_EQ(ink(c.clear), 0) << c.align;
        // Another font takes its place first, so that the created one is no longer selected when
        // it is deleted.
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        DeleteObject(handle);
    }
}

} // namespace gdi_mapping_test
} // namespace
