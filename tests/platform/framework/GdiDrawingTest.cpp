// Lines and text drawn into memory bitmaps, read back pixel by pixel.
#include "platform/framework/Dc.h"
#include "tests/support/FrameworkTestSupport.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace gdi_drawing_test {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

class GdiDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureFrameworkTestApp();
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, kSize, kSize));
        old = dc.SelectObject(&bitmap);
        Clear();
    }
    void TearDown() override { dc.SelectObject(old); }
    void Clear() { dc.FillSolidRect(0, 0, kSize, kSize, kWhite); }

    // The size of the box a TextOut at (x, y) filled with the background colour (and ink), read
    // along its top row and its left column.
    CSize FilledBox(int x, int y) const {
        CSize box(0, 0);
        while (x + box.cx < kSize && dc.GetPixel(x + box.cx, y) != kWhite)
            ++box.cx;
        while (y + box.cy < kSize && dc.GetPixel(x, y + box.cy) != kWhite)
            ++box.cy;
        return box;
    }

    static constexpr int kSize = 64;
    CDC dc;
    CBitmap bitmap;
    HGDIOBJ old = nullptr;
};

TEST_F(GdiDrawingTest, LineToDrawsEveryPointButTheEndPoint) {
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    dc.SelectObject(&pen);
    struct Case {
        const char* name;
        POINT from, to;
    };
    const Case cases[] = {
        {"rightwards", {2, 3}, {9, 3}}, {"leftwards", {9, 5}, {2, 5}},
        {"downwards", {4, 1}, {4, 8}},  {"upwards", {6, 8}, {6, 1}},
        {"diagonal", {1, 1}, {7, 7}},   {"anti-diagonal", {10, 2}, {4, 8}},
        {"one pixel", {3, 3}, {4, 3}},
    };
    for (const Case& c : cases) {
        Clear();
        dc.MoveTo(c.from.x, c.from.y);
        ASSERT_TRUE(dc.LineTo(c.to.x, c.to.y)) << c.name;
        std::set<std::pair<int, int>> expected;
        const int stepX = (c.to.x > c.from.x) - (c.to.x < c.from.x);
        const int stepY = (c.to.y > c.from.y) - (c.to.y < c.from.y);
        for (POINT p = c.from; p.x != c.to.x || p.y != c.to.y; p.x += stepX, p.y += stepY)
            expected.insert({p.x, p.y});
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                EXPECT_EQ(dc.GetPixel(x, y), expected.count({x, y}) ? RGB(0, 0, 0) : kWhite)
                    << c.name << " at " << x << "," << y;
    }
    // The end point is the next line's start: a closed outline has every corner once.
    Clear();
    dc.MoveTo(20, 20);
    dc.LineTo(30, 20);
    dc.LineTo(30, 25);
    dc.LineTo(20, 25);
    dc.LineTo(20, 20);
    for (POINT corner : {POINT{20, 20}, POINT{30, 20}, POINT{30, 25}, POINT{20, 25}})
        EXPECT_EQ(dc.GetPixel(corner.x, corner.y), RGB(0, 0, 0)) << corner.x << "," << corner.y;
    EXPECT_EQ(dc.GetPixel(31, 20), kWhite);
    EXPECT_EQ(dc.GetPixel(25, 22), kWhite);
    dc.SelectObject(::GetStockObject(BLACK_PEN));
}

TEST_F(GdiDrawingTest, TwentyFourBitDibRowsOfEveryWidthLandPixelForPixel) {
    // Widths around the vector rounds (16 pixels, stopping while two follow), every pixel its
    // own colour, a bottom-up DIB drawn from a source corner to a destination offset.
    for (int width : {1, 2, 3, 4, 5, 15, 16, 17, 18, 19, 33, 34, 35, 50, 61}) {
        constexpr int kHeight = 3;
        const int stride = (width * 3 + 3) / 4 * 4;
        std::vector<uint8_t> bits(static_cast<size_t>(stride) * kHeight + 16, 0x5A);
        auto colourAt = [](int x, int row) {
            return RGB((x * 37 + row) & 255, (x * 11 + 90 * row) & 255, (x * 5 + 200) & 255);
        };
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = bits.data() + row * stride + 3 * x;
                const COLORREF c = colourAt(x, row);
                p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
            }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        Clear();
        ASSERT_EQ(SetDIBitsToDevice(dc.GetSafeHdc(), 2, 5, static_cast<DWORD>(width), kHeight, 0, 0,
                                    0, kHeight, bits.data(), &info, DIB_RGB_COLORS),
                  kHeight);
        for (int y = 4; y < 5 + kHeight + 1; ++y)
            for (int x = 0; x < std::min(kSize, width + 4); ++x) {
                const bool inside = x >= 2 && x < 2 + width && y >= 5 && y < 5 + kHeight;
                // Destination row 5 shows the DIB's top row, the last one in memory.
                const COLORREF expected = inside ? colourAt(x - 2, kHeight - 1 - (y - 5)) : kWhite;
                ASSERT_EQ(dc.GetPixel(x, y), expected) << width << " wide, at " << x << "," << y;
            }
    }
}

TEST_F(GdiDrawingTest, TextUsesTheSelectedFontAcrossSelectionsAndRestores) {
    LOGFONT small = {};
    small.lfHeight = -10;
    std::strcpy(small.lfFaceName, "DejaVu Sans Mono");
    LOGFONT large = small;
    large.lfHeight = -22;
    CFont smallFont, largeFont;
    ASSERT_TRUE(smallFont.CreateFontIndirect(&small));
    ASSERT_TRUE(largeFont.CreateFontIndirect(&large));
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(kRed);

    dc.SelectObject(&smallFont);
    const CSize smallExtent = dc.GetTextExtent("0A", 2);
    dc.SelectObject(&largeFont);
    const CSize largeExtent = dc.GetTextExtent("0A", 2);
    ASSERT_GT(largeExtent.cy, smallExtent.cy);
    ASSERT_GT(largeExtent.cx, smallExtent.cx);

    // Each drawing fills exactly the extent its font measures, whichever font drew last.
    for (CFont* font : {&smallFont, &largeFont, &smallFont, &largeFont}) {
        Clear();
        dc.SelectObject(font);
        ASSERT_TRUE(dc.TextOut(2, 2, "0A", 2));
        EXPECT_EQ(FilledBox(2, 2), font == &smallFont ? smallExtent : largeExtent);
    }

    const int saved = dc.SaveDC();
    dc.SelectObject(&smallFont);
    ASSERT_TRUE(dc.RestoreDC(saved));
    Clear();
    dc.TextOut(2, 2, "0A", 2);
    EXPECT_EQ(FilledBox(2, 2), largeExtent) << "the font selected before SaveDC draws again";
    dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT)); // the fonts go before the DC
}

TEST_F(GdiDrawingTest, ClippedTextLeavesNoClipBehind) {
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(kRed);
    const CSize extent = dc.GetTextExtent("00", 2);
    ASSERT_GT(extent.cx, 4);
    RECT clip = {2, 2, 2 + extent.cx / 2, 2 + extent.cy};
    ASSERT_TRUE(dc.ExtTextOut(2, 2, ETO_CLIPPED, &clip, "00", 2, nullptr));
    EXPECT_EQ(FilledBox(2, 2), CSize(extent.cx / 2, extent.cy));
    dc.TextOut(2, 30, "00", 2);
    EXPECT_EQ(FilledBox(2, 30), extent) << "the next text is drawn whole";
    dc.SetPixel(60, 60, kRed);
    EXPECT_EQ(dc.GetPixel(60, 60), kRed);
}

// Text is drawn as Qt's text layout draws it, pixel for pixel: in fixed-pitch faces, whose plain
// ASCII is drawn from the face's advances without shaping, and in a proportional face with kerning
// pairs, which must keep its shaping.
std::vector<std::string> g_warnings;

void KeepWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg)
        g_warnings.push_back(message.toStdString());
}

// Two memory DCs given back the stock bitmap they were made with, both still there: as on
// Windows neither draws into that bitmap, and nothing paints it twice at once (a copy through two
// DCs did, and the toolkit said so for every copy). A bitmap selected again draws as before.
TEST(GdiBitmapTest, DcsGivenBackTheirStockBitmapDrawNothingAndShareIt) {
    EnsureFrameworkTestApp();
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepWarning);
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP one = CreateCompatibleBitmap(first, 4, 4);
    HBITMAP two = CreateCompatibleBitmap(second, 4, 4);
    HGDIOBJ stock = SelectObject(first, one);
    ASSERT_EQ(SelectObject(second, two), stock) << "both DCs were made with the stock bitmap";
    EXPECT_EQ(SelectObject(first, stock), one);
    EXPECT_EQ(SelectObject(second, stock), two);
    EXPECT_EQ(SetPixel(first, 0, 0, kRed), static_cast<COLORREF>(-1)) << "the stock bitmap drew";
    SelectObject(first, one);
    EXPECT_EQ(SetPixel(first, 1, 1, kRed), kRed);
    EXPECT_EQ(GetPixel(first, 1, 1), kRed);
    SelectObject(first, stock);
    DeleteDC(first);
    DeleteDC(second);
    DeleteObject(one);
    DeleteObject(two);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();
}

TEST(GdiTextTest, TextOutDrawsWhatTheTextLayoutDraws) {
    EnsureFrameworkTestApp();
    std::string ascii;
    for (char c = ' '; c <= '~'; ++c)
        ascii += c;
    const std::string hexRow =
        "0000FFF0  41 56 20 54 6F 0A 7E 80  00 FF 2E 20 41 41 41 41  AV To.~..";
    struct Case {
        const char* face;
        int height;
        bool bold;
        std::string text;
    };
    const Case cases[] = {
        {"DejaVu Sans Mono", 13, false, ascii},
        {"DejaVu Sans Mono", 10, false, hexRow},
        {"DejaVu Sans Mono", 17, true, ascii},
        {"DejaVu Sans", 13, false, "AVATAR To WAVE " + ascii},
        {"DejaVu Sans Mono", 13, false, "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        LOGFONT logFont = {};
        logFont.lfHeight = -c.height;
        logFont.lfWeight = c.bold ? FW_BOLD : FW_NORMAL;
        std::strcpy(logFont.lfFaceName, c.face);
        CFont font;
        ASSERT_TRUE(font.CreateFontIndirect(&logFont));
        QFont qtFont(QString::fromUtf8(c.face));
        qtFont.setPixelSize(c.height);
        qtFont.setBold(c.bold);
        const QFontMetrics metrics(qtFont);
        const QString text = QString::fromStdString(c.text);
        const int width = metrics.horizontalAdvance(text) + 8;
        const int height = metrics.height() + 4;

        CDC dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, width, height));
        HGDIOBJ oldBitmap = dc.SelectObject(&bitmap);
        HGDIOBJ oldFont = dc.SelectObject(&font);
        dc.FillSolidRect(0, 0, width, height, kWhite);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(0, 0, 0));
        ASSERT_TRUE(dc.TextOut(3, 2, c.text.c_str(), static_cast<int>(c.text.size())));

        QImage expected(width, height, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.setFont(qtFont);
            painter.setPen(Qt::black);
            painter.drawText(3, 2 + metrics.ascent(), text);
        }
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb pixel = expected.pixel(x, y);
                differing += dc.GetPixel(x, y) != RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
            }
        EXPECT_EQ(differing, 0) << c.face << " " << c.height << " " << c.text;
        dc.SelectObject(oldFont);
        dc.SelectObject(oldBitmap);
    }
}

} // namespace gdi_drawing_test
} // namespace
