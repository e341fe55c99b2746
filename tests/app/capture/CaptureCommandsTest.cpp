// The Capture menu's commands on a real X server: pictures compared with ImageMagick's grab and
// with the X server's own report of a window, shapes kept, the cursor file read by icotool, a
// colour read back from the clipboard by xclip, and window picking cancelled and done.
#include "tests/app/capture/CaptureFixture.h"

#include "core/ErrorCodes.h"

namespace {
namespace capture_commands_test {

// Sends menu commands to the real frame, waits for the capture to finish and compares the file it
// wrote with what independent tools say about the same screen. The usual path is StartProgram for
// a window to look at, Command to capture, OnlyFile to wait and find the result, and Picture to
// load it. Picking commands return while the capture is still running, so those tests feed pointer
// and key input afterwards and wait for the state to change. The fixture creates the QApplication
// itself, so each of its tests needs a process of its own; the last test checks plain text
// functions and needs no screen.
QImage Picture(const std::string& path) {
    QImage image(QString::fromStdString(path));
    EXPECT_FALSE(image.isNull()) << path;
    // One common format makes pictures from BMP and PNG files comparable, since RGB32 leaves no
    // differences in alpha.
    return image.convertToFormat(QImage::Format_RGB32);
}

// xwininfo's "Absolute upper-left X:" and the like, by label.
int WindowFact(const std::string& report, const std::string& label) {
    const size_t at = report.find(label);
    // atoi skips the blanks after the label and stops at the first character that is no digit, so
    // "Width: 210" gives 210. The search is case-sensitive, which keeps "Width:" from matching
    // "Border width:". A missing label gives -1.
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + label.size());
}

class CaptureCommandsTest : public CaptureFixture {};

TEST_F(CaptureCommandsTest, TheWholeScreenEqualsImagemagicksGrab) {
    // Something to see besides the root: another program's window.
    ASSERT_NE(StartProgram(tool::kXlogo, {"-geometry", "200x150+30+40"}, "xlogo"), 0u);
    Command(ID_CAPTURE_SCREEN);
    const std::string file = OnlyFile();
    ASSERT_FALSE(file.empty());
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix.
    EXPECT_EQ(std::filesystem::path(file).filename().string().rfind("shot", 0), 0u) << file;
    EXPECT_EQ(std::filesystem::path(file).extension(), ".bmp");
    // The frame is back after hiding for the capture.
    EXPECT_TRUE(WaitFor([&] { return m_frame->IsWindowVisible() != FALSE; }));
    // The oracle grabs the screen as the capture saw it: with the frame out of sight.
    m_frame->ShowWindow(SW_HIDE);
    // Hiding is not instant on an X server: the windows underneath need time to repaint before the
    // grab.
    PumpFor(300);
    const std::string grab = UniqueTestPath(".png");
    ToolRun run = RunProgram({tool::kImport, "-window", "root", grab});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    const QImage captured = Picture(file), oracle = Picture(grab);
    // The sizes must agree before the loop, because it reads both pictures at the same
    // coordinates.
    ASSERT_EQ(captured.size(), oracle.size());
    // Starts empty and grows to the box around all differing pixels: differences at 10,5 and 12,9
    // are reported as 10,5 3x5.
    QRect differing;
    for (int y = 0; y < captured.height(); ++y)
        for (int x = 0; x < captured.width(); ++x)
            if (captured.pixel(x, y) != oracle.pixel(x, y))
                differing |= QRect(x, y, 1, 1);
    EXPECT_TRUE(differing.isEmpty()) << differing.x() << "," << differing.y() << " "
                                     << differing.width() << "x" << differing.height();
}

TEST_F(CaptureCommandsTest, TheActiveWindowHasTheXServersGeometry) {
    const unsigned long id = StartProgram(tool::kXlogo, {"-geometry", "210x130+70+50"}, "xlogo");
    ASSERT_NE(id, 0u);
    // The command captures the window that has the focus, and --sync waits until the focus has
    // really arrived there.
    Xdotool({"windowfocus", "--sync", std::to_string(id)});
    Command(ID_CAPTURE_WINDOW);
    const std::string file = OnlyFile();
    ASSERT_FALSE(file.empty());
    ToolRun info = RunProgram({tool::kXwininfo, "-id", std::to_string(id)});
    ASSERT_TRUE(info.Succeeded()) << info.Describe();
    // xwininfo reports the size without the border, while the picture includes it on both sides: a
    // width of 210 with a border of 1 must give 212.
    const int border = WindowFact(info.out, "Border width:");
    const QImage picture = Picture(file);
    EXPECT_EQ(picture.width(), WindowFact(info.out, "Width:") + 2 * border);
    EXPECT_EQ(picture.height(), WindowFact(info.out, "Height:") + 2 * border);
    EXPECT_EQ(m_frame->Capture().GetLastCaptureRect().left + 0,
              WindowFact(info.out, "Absolute upper-left X:"));
    EXPECT_EQ(m_frame->Capture().GetLastCaptureRect().top,
              WindowFact(info.out, "Absolute upper-left Y:"));
    // Again: the last area.
    Command(ID_CAPTURE_LAST_AREA);
    // OnlyFile would fail here, as the first capture's file is still in the folder.
    EXPECT_TRUE(WaitFor([&] { return Files().size() == 2; }));
    // EXPECT does not stop the test, so the size is checked again before the second entry is read.
    if (Files().size() == 2) {
        EXPECT_EQ(Picture(Files()[1]), picture);
    }
}

TEST_F(CaptureCommandsTest, AShapedWindowIsKeptInsideItsShapeOverBlack) {
    const unsigned long id = StartProgram(tool::kXeyes, {"-geometry", "200x160+100+80"}, "xeyes");
    ASSERT_NE(id, 0u);
    Xdotool({"windowfocus", "--sync", std::to_string(id)});
    Command(ID_CAPTURE_WINDOW);
    const std::string file = OnlyFile();
    ASSERT_FALSE(file.empty());
    // The picture is the shape's bounding box within the window.
    const QImage picture = Picture(file);
    const RECT area = m_frame->Capture().GetLastCaptureRect();
    // The right and bottom edges are exclusive, so plain differences give the size.
    ASSERT_EQ(picture.size(), QSize(area.right - area.left, area.bottom - area.top));
    // The window is placed at 100,80 with a size of 200x160, which ends at 300,240. The upper
    // limits of 302 and 242 leave two more pixels for a border on both sides.
    EXPECT_GE(area.left, 100);
    EXPECT_GE(area.top, 80);
    EXPECT_LE(area.right, 302);
    EXPECT_LE(area.bottom, 242);
    // The eyes are ellipses: the corners lie outside them, their middles inside.
    const int w = picture.width(), h = picture.height();
    // The corners belong to the window's rectangle but not to its shape, so black must replace
    // whatever the screen shows there.
    for (QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        EXPECT_EQ(picture.pixel(corner), qRgb(0, 0, 0)) << corner.x() << "," << corner.y();
    const QImage screen = Picture([&] {
        const std::string grab = UniqueTestPath(".png");
        EXPECT_TRUE(RunProgram({tool::kImport, "-window", "root", grab}).Succeeded());
        return grab;
    }());
    // The eyes stand side by side, so a quarter of the width and half the height is the middle of
    // the left one. For the comparison the point is moved to screen coordinates: in a 200x160
    // picture at 100,80, the point 50,80 becomes 150,160.
    const QPoint eye(w / 4, h / 2);
    EXPECT_EQ(picture.pixel(eye), screen.pixel(eye + QPoint(area.left, area.top)))
        << "inside the left eye";
}

TEST_F(CaptureCommandsTest, TheLastAreaBeforeAnyCaptureIsTheWholeScreen) {
    Command(ID_CAPTURE_LAST_AREA);
    const std::string file = OnlyFile();
    ASSERT_FALSE(file.empty());
    // This is the size that the fixture's Screen asks of the X server.
    EXPECT_EQ(Picture(file).size(), QSize(640, 480));
}

TEST_F(CaptureCommandsTest, TheCursorBecomesACursorFileWithItsHotSpot) {
    Xdotool({"mousemove", "300", "200"});
    PumpFor(100);
    Command(ID_CAPTURE_CURSOR);
    const std::string file = OnlyFile();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::filesystem::path(file).extension(), ".cur");
    ToolRun list = RunProgram({tool::kIcotool, "-l", file});
    ASSERT_TRUE(list.Succeeded()) << list.Describe();
    // icotool marks cursor entries in its listing with this option, so it tells a true cursor from
    // an icon that merely has the other extension. For the hot spot, only its presence is checked.
    EXPECT_NE(list.out.find("--cursor"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("--hotspot-x="), std::string::npos) << list.out;
}

TEST_F(CaptureCommandsTest, EscWhilePickingCancelsSilentlyAndAClickPicks) {
    const unsigned long id = StartProgram(tool::kXlogo, {"-geometry", "180x120+300+200"}, "xlogo");
    ASSERT_NE(id, 0u);
    // The point is the middle of the window: 300 + 90 and 200 + 60.
    Xdotool({"mousemove", "390", "260"});
    Command(ID_CAPTURE_PICK_WINDOW);
    ASSERT_TRUE(m_frame->Capture().IsCaptureRunning());
    // Waits until a window has been found under the pointer, so that Escape cancels a pick that
    // already has a target.
    EXPECT_TRUE(WaitFor([&] { return m_frame->Capture().GetPickedTarget().window != 0; }));
    PressKeys({"Escape"});
    EXPECT_TRUE(WaitFor([&] { return !m_frame->Capture().IsCaptureRunning(); }));
    EXPECT_TRUE(Files().empty()) << "no file and, with the script empty, no message";

    Command(ID_CAPTURE_PICK_WINDOW);
    ASSERT_TRUE(m_frame->Capture().IsCaptureRunning());
    // Moves the pointer a little but stays inside the window, which covers 300 to 479 across and
    // 200 to 319 down.
    Xdotool({"mousemove", "395", "265"});
    EXPECT_TRUE(WaitFor([&] { return m_frame->Capture().GetPickedTarget().window != 0; }));
    Click();
    const std::string file = OnlyFile();
    ASSERT_FALSE(file.empty());
    // The size is that of the xlogo window, which shows that the click took the window under the
    // pointer and not the whole screen.
    EXPECT_EQ(Picture(file).size(), QSize(180, 120));
}

struct ColourCase {
    // The value goes into colorTextFormat as it is, and text is what the clipboard must then hold.
    int format;
    const char* text;
};

TEST_F(CaptureCommandsTest, APixelsColourGoesToTheClipboardAsText) {
    // A window of one known colour.
    const unsigned long id = StartProgram(
        tool::kXlogo, {"-geometry", "100x100+20+20", "-bg", "#FF0000", "-fg", "#FF0000"}, "xlogo");
    // Foreground and background are the same red, so it does not matter whether the pointer is
    // over the logo or beside it.
    ASSERT_NE(id, 0u);
    const ColourCase cases[] = {{0, "#FF0000"}, {1, "0x000000FF"}};
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.text);
        m_frame->m_prefs.capture.colorTextFormat = c.format;
        Xdotool({"mousemove", "60", "60"});
        Command(ID_CAPTURE_COLOR);
        ASSERT_TRUE(m_frame->Capture().IsCaptureRunning());
        // Gives the running pick time to settle before the click arrives.
        PumpFor(300);
        Xdotool({"click", "1"});
        EXPECT_TRUE(WaitFor([&] { return !m_frame->Capture().IsCaptureRunning(); }));
        // Each message box the command raised becomes a failure that shows its text, which says
        // more than a wrong clipboard would.
        for (const std::string& message : Script().messageBoxTexts)
            ADD_FAILURE() << message;
        // xclip asks the program, which answers from its event loop: it runs beside the loop.
        ToolProcess xclip;
        ASSERT_TRUE(xclip.Start({tool::kXclip, "-selection", "clipboard", "-o"}));
        EXPECT_TRUE(WaitFor([&] { return !xclip.Running(); }));
        EXPECT_EQ(xclip.Out(), c.text);
    }
    // Taking a colour must leave nothing in the capture folder.
    EXPECT_TRUE(Files().empty());
}

TEST(CaptureTexts, PrefixesAndColourTexts) {
    struct PrefixCase {
        const char* given;
        const char* used;
    };
    // An empty prefix, "." and "..", and names with a slash or a colon give "snap". Dots alone do
    // no harm within a longer name, so "shot." and "..x" stay as they are.
    const PrefixCase prefixes[] = {
        {"", "snap"},    {".", "snap"},      {"..", "snap"}, {"a/b", "snap"},
        {"a:b", "snap"}, {"shot.", "shot."}, {"..x", "..x"}, {"Screen", "Screen"},
    };
    for (const PrefixCase& c : prefixes)
        EXPECT_EQ(CapturePrefix(c.given), c.used) << "\"" << c.given << "\"";
    EXPECT_EQ(ColorClipboardText(RGB(255, 0, 0), 0), "#FF0000");
    EXPECT_EQ(ColorClipboardText(RGB(255, 0, 0), 1), "0x000000FF");
    // Three different parts reveal the byte order, which pure red shows only in part. Format 0
    // writes red, green, blue; format 1 writes the COLORREF number, whose lowest byte is red, so
    // 12 AB 0C becomes 0x000CAB12.
    EXPECT_EQ(ColorClipboardText(RGB(0x12, 0xAB, 0x0C), 0), "#12AB0C");
    EXPECT_EQ(ColorClipboardText(RGB(0x12, 0xAB, 0x0C), 1), "0x000CAB12");
}

} // namespace capture_commands_test
} // namespace
