// The screen into bitmaps on an X server of the test's own: a window of known pixels is put on
// the screen, and what the helpers read is compared with it and with ImageMagick's grab of the
// root.
#include "app/ui/CaptureHelpers.h"
#include "platform/framework/AfxTypes.h"
#include "platform/framework/IconInfo.h"
#include "platform/framework/ScreenCapture.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/win32/WinResource.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <memory>
#include <vector>

namespace {
namespace capture_helpers_test {

// The window covers screen x 50 to 449 and y 40 to 339, wholly inside the 640x480 screen, so an
// area that starts at its corner and is at most 200 pixels each way holds pattern pixels only.
constexpr int kLeft = 50, kTop = 40, kWidth = 400, kHeight = 300;

// Every pixel of the window tells where it is, so a shifted copy does not compare equal.
QRgb PatternAt(int x, int y) {
    // The multipliers are odd, so red steps through all 256 values along x, and green along y,
    // before repeating; a shift of fewer than 256 pixels changes a colour. At (100, 50) red is 300
    // & 255 = 44, green 250 and blue 1050 & 255 = 26.
    return qRgb((x * 3) & 255, (y * 5) & 255, ((x + y) * 7) & 255);
}

// Takes screen coordinates and is meaningful only inside the window. QRgb and COLORREF keep red
// and blue in opposite places, so the colour is rebuilt channel by channel.
COLORREF PatternColour(int screenX, int screenY) {
    const QRgb c = PatternAt(screenX - kLeft, screenY - kTop);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
    HDC dc = CreateCompatibleDC(nullptr);
    // GetPixel reads through a device context, so the bitmap is selected into a memory one. The
    // old object goes back before DeleteDC, which leaves the bitmap unselected and free for its
    // owner to delete.
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return colour;
}

SIZE SizeOf(HBITMAP bitmap) {
    BITMAP info = {};
    GetObject(bitmap, sizeof info, &info);
    return {info.bmWidth, info.bmHeight};
}

class CaptureHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr)
            << "the test needs a process of its own for its X application";
        // The server has to run before the application is made, because Qt connects to the display
        // when its application object is constructed.
        ASSERT_FALSE(StartProcessXServer("640x480x24").empty()) << "Xvfb did not start";
        EnsureFrameworkTestApp();
        QImage pattern(kWidth, kHeight, QImage::Format_RGB32);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pattern.setPixel(x, y, PatternAt(x, y));
        // Without a window manager the window lands where it is put, undecorated.
        m_window = std::make_unique<QLabel>(nullptr, Qt::FramelessWindowHint);
        m_window->setPixmap(QPixmap::fromImage(pattern));
        m_window->setGeometry(kLeft, kTop, kWidth, kHeight);
        m_window->show();
        // show() only asks for the window; it is painted later, while events run. Waiting for a
        // pixel near the top-left corner and for the very last one, at (449, 339), keeps a test
        // from reading a half-drawn window.
        ASSERT_TRUE(WaitFor([] {
            return GetScreenPixel(kLeft + 10, kTop + 10) == PatternColour(kLeft + 10, kTop + 10) &&
                   GetScreenPixel(kLeft + kWidth - 1, kTop + kHeight - 1) ==
                       PatternColour(kLeft + kWidth - 1, kTop + kHeight - 1);
        })) << "the window never showed";
    }

    // Held by the fixture so that the pattern stays on the screen through the test body.
    std::unique_ptr<QLabel> m_window;
};

TEST_F(CaptureHelpersTest, WholeScreenEqualsImagemagicksGrabOfTheRoot) {
    HBITMAP bitmap = CaptureScreen(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bitmap, nullptr);
    const std::string grab = UniqueTestPath(".png");
    ToolRun run = RunProgram({tool::kImport, "-window", "root", grab});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    QImage oracle(QString::fromStdString(grab));
    ASSERT_EQ(oracle.size(), QSize(640, 480));
    const SIZE size = SizeOf(bitmap);
    ASSERT_EQ(size.cx, 640);
    ASSERT_EQ(size.cy, 480);
    int differing = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const QRgb o = oracle.pixel(x, y);
            // Each mismatch adds 1, so a bad capture gives one count instead of up to 307200
            // separate failures.
            differing += PixelOf(bitmap, x, y) != RGB(qRed(o), qGreen(o), qBlue(o));
        }
    EXPECT_EQ(differing, 0);
    DeleteObject(bitmap);
}

TEST_F(CaptureHelpersTest, AreasArePutInOrderClampedAndWrittenBack) {
    // The written rectangle is what the area must hold after the call, and it is checked even when
    // no bitmap is made.
    struct Case {
        const char* name;
        RECT area;
        bool made;
        RECT written;
    };
    // Swapping comes before clamping in effect: (300,200)-(100,50) becomes (100,50)-(300,200). For
    // the area beyond the right edge, only the right side is pulled in, from 800 to 640; left
    // stays 700, so the width is negative and there is no bitmap.
    const Case cases[] = {
        {"reversed corners", {300, 200, 100, 50}, true, {100, 50, 300, 200}},
        {"past the top-left", {-10, -20, 70, 60}, true, {0, 0, 70, 60}},
        {"past the bottom-right", {600, 450, 700, 500}, true, {600, 450, 640, 480}},
        {"beyond the right edge", {700, 10, 800, 60}, false, {700, 10, 640, 60}},
        {"empty", {100, 100, 100, 200}, false, {100, 100, 100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because CaptureScreen writes the adjusted rectangle back into its argument.
        RECT area = c.area;
        HBITMAP bitmap = CaptureScreen(&area, nullptr, nullptr, nullptr);
        EXPECT_EQ(bitmap != nullptr, c.made);
        EXPECT_TRUE(EqualRect(&area, &c.written))
            << area.left << "," << area.top << "," << area.right << "," << area.bottom;
        if (bitmap == nullptr)
            continue;
        const SIZE size = SizeOf(bitmap);
        EXPECT_EQ(size.cx, area.right - area.left);
        EXPECT_EQ(size.cy, area.bottom - area.top);
        // The corner pixels are the screen's at the written-back rectangle's corners.
        for (POINT p : {POINT{area.left, area.top}, POINT{area.right - 1, area.bottom - 1}})
            EXPECT_EQ(PixelOf(bitmap, p.x - area.left, p.y - area.top), GetScreenPixel(p.x, p.y));
        DeleteObject(bitmap);
    }
}

TEST_F(CaptureHelpersTest, ARegionKeepsItsInsideOverBlack) {
    RECT area = {kLeft, kTop, kLeft + 200, kTop + 100};
    // The region is relative to the area's corner, not to the screen. Its centre is (100, 50); for
    // the pixel (2, 2) the ellipse sum is 0.98² + 0.96², about 1.88, which is over 1 and so
    // outside. The pattern there is not black, so black proves that the region was applied.
    HRGN ellipse = CreateEllipticRgn(0, 0, 200, 100);
    HBITMAP bitmap = CaptureScreen(&area, ellipse, nullptr, nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(PixelOf(bitmap, 100, 50), PatternColour(kLeft + 100, kTop + 50));
    EXPECT_EQ(PixelOf(bitmap, 2, 2), RGB(0, 0, 0));
    EXPECT_EQ(PixelOf(bitmap, 197, 97), RGB(0, 0, 0));
    DeleteObject(bitmap);
    DeleteObject(ellipse);
}

TEST_F(CaptureHelpersTest, TheCursorLandsWithItsHotSpotOnThePoint) {
    HCURSOR cursor = LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(161));
    ASSERT_NE(cursor, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    // An opaque pixel of the cursor (its alpha read through a 32-bit DIB), and where it must
    // land.
    const SIZE cursorSize = SizeOf(info.hbmColor);
    BITMAPINFO dibInfo = {};
    // The negative height asks for rows from the top down, so the first row in the buffer is the
    // cursor's top row. At 32 bits a pixel the rows need no padding.
    dibInfo.bmiHeader = {
        sizeof(BITMAPINFOHEADER), cursorSize.cx, -cursorSize.cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint8_t> rows(size_t(cursorSize.cx) * cursorSize.cy * 4);
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_EQ(GetDIBits(dc, info.hbmColor, 0, cursorSize.cy, rows.data(), &dibInfo, DIB_RGB_COLORS),
              cursorSize.cy);
    DeleteDC(dc);
    POINT opaque = {-1, -1};
    COLORREF opaqueColour = 0;
    // Stops at the first fully opaque pixel; a translucent one would blend with the screen and
    // have no predictable colour. The bytes are blue, green, red, alpha. In a cursor 32 wide, i =
    // 70 is the pixel (6, 2), with its alpha at byte 283.
    for (int i = 0; i < cursorSize.cx * cursorSize.cy && opaque.x < 0; ++i)
        if (rows[4 * i + 3] == 255)
            opaque = {i % cursorSize.cx, i / cursorSize.cx},
            opaqueColour = RGB(rows[4 * i + 2], rows[4 * i + 1], rows[4 * i]);
    ASSERT_GE(opaque.x, 0) << "the cursor has no opaque pixel";
    RECT area = {kLeft, kTop, kLeft + 200, kTop + 200};
    // Relative to the captured area, like the region, so it is used below as a bitmap position
    // without subtracting kLeft and kTop.
    const POINT at = {60, 70};
    HBITMAP bitmap = CaptureScreen(&area, nullptr, cursor, &at);
    ASSERT_NE(bitmap, nullptr);
    // The image's top-left corner lies at the point minus the hot spot. With a hot spot of (5, 3)
    // and an opaque pixel at (8, 9), the colour is expected at (63, 76). The casts keep the
    // subtraction signed.
    EXPECT_EQ(PixelOf(bitmap, at.x - static_cast<int>(info.xHotspot) + opaque.x,
                      at.y - static_cast<int>(info.yHotspot) + opaque.y),
              opaqueColour);
    // Away from the cursor the screen is untouched.
    EXPECT_EQ(PixelOf(bitmap, 150, 10), PatternColour(kLeft + 150, kTop + 10));
    DeleteObject(bitmap);
    DeleteObject(info.hbmColor);
    DestroyCursor(cursor);
}

TEST_F(CaptureHelpersTest, ScreenPixelsInsideAndOutside) {
    struct Case {
        int x, y;
        COLORREF expected;
    };
    // Valid coordinates end at 639 and 479, so 640 and 480 are the first ones outside. The value
    // expected there has all bits set, which RGB() cannot produce because its top byte is zero.
    const Case cases[] = {
        {kLeft, kTop, PatternColour(kLeft, kTop)},
        {kLeft + 123, kTop + 77, PatternColour(kLeft + 123, kTop + 77)},
        {-1, 0, static_cast<COLORREF>(-1)},
        {640, 0, static_cast<COLORREF>(-1)},
        {0, 480, static_cast<COLORREF>(-1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetScreenPixel(c.x, c.y), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(CreateSystemPalette(GetDC(nullptr)), nullptr) << "a true-colour display";
}

TEST_F(CaptureHelpersTest, TheCursorUnderTheMouseIsTheDisplays) {
    ToolRun run = RunProgram({tool::kXdotool, "mousemove", "123", "45"});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    POINT point = {0, 0};
    // The pointer is moved by another process, so its position is polled until the new one is
    // seen.
    ASSERT_TRUE(WaitFor([&] {
        GetCursorUnderMouse(&point);
        return point.x == 123 && point.y == 45;
    }));
    HCURSOR cursor = GetCursorUnderMouse(nullptr);
    ASSERT_NE(cursor, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_GT(SizeOf(info.hbmColor).cx, 0);
    // GetIconInfo hands out bitmaps that the caller has to delete; the cursor itself is left alone
    // because it is the display's.
    DeleteObject(info.hbmColor);
    // A copy outlives the display's cursor and is the caller's to destroy.
    HICON copy = CopyIcon(cursor);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(DestroyCursor(copy));
}

TEST_F(CaptureHelpersTest, ImageListIconsBecomeScreenDepthDibs) {
    EXPECT_EQ(ImageListIconToDib(nullptr, 0), nullptr);
    SHFILEINFO file = {};
    // With SHGFI_SYSICONINDEX the return value is the system image list and file.iIcon the index
    // into it. The list is shared, so the test does not destroy it.
    auto list = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfo("/", 0, &file, sizeof file, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageListIconToDib(list, -1), nullptr);
    int width = 0, height = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &width, &height));
    HGLOBAL dib = ImageListIconToDib(list, file.iIcon);
    ASSERT_NE(dib, nullptr);
    // The block starts with its header, which may be read only between GlobalLock and
    // GlobalUnlock.
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->biWidth, width);
    EXPECT_EQ(header->biHeight, height);
    EXPECT_EQ(header->biBitCount, 32);
    GlobalUnlock(dib);
    GlobalFree(dib);
}

} // namespace capture_helpers_test
} // namespace
