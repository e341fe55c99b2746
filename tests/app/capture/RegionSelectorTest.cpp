// The region selector and its magnifier on a real X server: shapes chosen with xdotool's mouse
// and keys, the size label kept on the screen, the magnifier's size and corners, and Esc and
// Enter reaching the selector while the main window is hidden.
#include "tests/app/capture/CaptureFixture.h"

#include "app/ui/RegionSelectorWnd.h"
#include "core/ErrorCodes.h"

namespace {
namespace region_selector_test {

QImage Picture(const std::string& path) {
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

class RegionSelectorTest : public CaptureFixture {
protected:
    // Starts an area command with the pointer at a point; the open selector.
    CRegionSelectorWnd* Open(UINT command, int x, int y) {
        Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        Command(command);
        CRegionSelectorWnd* selector = CRegionSelectorWnd::Current();
        EXPECT_NE(selector, nullptr);
        PumpFor(300); // mapped and focused
        return selector;
    }
    void ClickAt(int x, int y) {
        Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }
};

TEST_F(RegionSelectorTest, TwoClicksChooseARectangleInclusively) {
    Open(ID_CAPTURE_RECTANGLE, 100, 100);
    ClickAt(100, 100);
    ClickAt(139, 119);
    const std::string file = OnlyFile();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Picture(file).size(), QSize(40, 20));
    const RECT& last = m_frame->Capture().GetLastCaptureRect();
    EXPECT_EQ(last.left, 100);
    EXPECT_EQ(last.top, 100);
    EXPECT_EQ(last.right, 140);
    EXPECT_EQ(last.bottom, 120);
    EXPECT_EQ(CRegionSelectorWnd::Current(), nullptr) << "the selector went";
}

TEST_F(RegionSelectorTest, TwoClicksOnOnePixelSelectOnePixel) {
    Open(ID_CAPTURE_RECTANGLE, 200, 150);
    ClickAt(200, 150);
    ClickAt(200, 150);
    const std::string file = OnlyFile();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Picture(file).size(), QSize(1, 1));
}

TEST_F(RegionSelectorTest, AnEllipseIsBlackOutsideItsCurve) {
    Open(ID_CAPTURE_ELLIPSE, 50, 50);
    ClickAt(50, 50);
    ClickAt(149, 99);
    const std::string file = OnlyFile();
    ASSERT_FALSE(file.empty());
    const QImage picture = Picture(file);
    ASSERT_EQ(picture.size(), QSize(100, 50));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(99, 49), qRgb(0, 0, 0));
}

TEST_F(RegionSelectorTest, AFreehandOutlineEndsWithEnterAndArrowKeysMoveThePointer) {
    Open(ID_CAPTURE_FREEHAND, 300, 100);
    ClickAt(300, 100);
    ClickAt(360, 130);
    ClickAt(310, 180);
    // Three steps left by key, then one more point.
    PressKeys({"Left", "Left", "Left"});
    EXPECT_TRUE(WaitFor([] {
        POINT p;
        GetCursorPos(&p);
        return p.x == 307 && p.y == 180;
    }));
    Xdotool({"click", "1"});
    PressKeys({"Return"});
    const std::string file = OnlyFile();
    ASSERT_FALSE(file.empty());
    // The bounding rectangle of (300,100) (360,130) (310,180) (307,180), extremes included.
    EXPECT_EQ(Picture(file).size(), QSize(61, 81));
}

TEST_F(RegionSelectorTest, EnterAfterOneClickHasNoArea) {
    // The frame stays visible, so the error shows.
    m_frame->m_prefs.capture.hideMainWindow = 0;
    Open(ID_CAPTURE_RECTANGLE, 100, 100);
    ClickAt(100, 100);
    Script().ExpectMessageBox(IDOK);
    PressKeys({"Return"});
    EXPECT_TRUE(WaitFor([&] { return !m_frame->Capture().IsCaptureRunning(); }));
    EXPECT_TRUE(Files().empty());
}

TEST_F(RegionSelectorTest, EscReachesTheSelectorWhileTheMainWindowIsHidden) {
    Open(ID_CAPTURE_RECTANGLE, 100, 100);
    ASSERT_FALSE(m_frame->IsWindowVisible());
    // Another program has the focus; the keys still reach the selector.
    const unsigned long id = StartProgram(tool::kXlogo, {"-geometry", "100x100+400+300"}, "xlogo");
    ASSERT_NE(id, 0u);
    Xdotool({"windowfocus", std::to_string(id)});
    ClickAt(120, 120);
    PressKeys({"Escape"});
    EXPECT_TRUE(WaitFor([&] { return !m_frame->Capture().IsCaptureRunning(); }));
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(WaitFor([&] { return m_frame->IsWindowVisible() != FALSE; }));
}

TEST_F(RegionSelectorTest, TheMagnifierKeepsItsSizeAndFleesThePointer) {
    CRegionSelectorWnd* selector = Open(ID_CAPTURE_RECTANGLE, 600, 400);
    ASSERT_NE(selector, nullptr);
    CCaptureMagnifierWnd& magnifier = selector->Magnifier();
    // 640 x 480: (min((160 - 12) / 8, (120 - text - 36) / 8) - 1) / 2.
    const RECT& zoom = magnifier.GetZoomRect();
    const RECT& text = magnifier.GetTextRect();
    const int textHeight = text.bottom - text.top;
    const int expected =
        std::clamp((std::min((640 / 4 - 12) / 8, (480 / 4 - textHeight - 36) / 8) - 1) / 2, 1, 96);
    EXPECT_EQ(magnifier.GetHalfSize(), expected);
    EXPECT_EQ(zoom.right - zoom.left, (2 * expected + 1) * MAGNIFIER_FACTOR);
    RECT placed;
    magnifier.GetWindowRect(&placed);
    EXPECT_EQ(placed.left, 0) << "the pointer is far: the first place";
    EXPECT_EQ(placed.top, 0);
    // Into its column: it goes to the corner opposite the pointer's quarter (upper left).
    Xdotool({"mousemove", "5", "200"});
    EXPECT_TRUE(WaitFor([&] {
        magnifier.GetWindowRect(&placed);
        return placed.right == 640 && placed.bottom == 480;
    }));
    // Elsewhere: it stays.
    Xdotool({"mousemove", "100", "100"});
    PumpFor(200);
    magnifier.GetWindowRect(&placed);
    EXPECT_EQ(placed.right, 640);
    // The text reads the frozen copy's pixel.
    EXPECT_EQ(magnifier.DescribePixel(-5, -5).rfind("(0,0) (", 0), 0u);
    PressKeys({"Escape"});
    EXPECT_TRUE(WaitFor([&] { return !m_frame->Capture().IsCaptureRunning(); }));
}

TEST(RegionSelectorLabel, TheLabelStaysOnTheScreen) {
    struct Case {
        const char* name;
        RECT band;
        RECT label;
    };
    const SIZE text = {40, 13}, client = {640, 480};
    const Case cases[] = {
        {"centred", {100, 100, 200, 150}, {130, 118, 170, 131}},
        {"at the right edge", {620, 100, 640, 120}, {600, 103, 640, 116}},
        {"at the bottom edge", {100, 475, 120, 480}, {90, 467, 130, 480}},
        {"before the top-left", {0, 0, 4, 4}, {0, 0, 40, 13}},
    };
    for (const Case& c : cases) {
        const RECT got = CRegionSelectorWnd::PlaceLabel(c.band, text, client);
        EXPECT_TRUE(EqualRect(&got, &c.label)) << c.name << ": " << got.left << "," << got.top
                                               << "," << got.right << "," << got.bottom;
    }
}

} // namespace region_selector_test
} // namespace
