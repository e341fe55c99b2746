// Capture on a screen of two monitors side by side: the screen is the root, all of it, whatever
// the toolkit makes of its monitors, and a rectangle may lie across the seam between them.
#include "tests/app/capture/CaptureFixture.h"

#include "app/ui/RegionSelectorWnd.h"

namespace {
namespace several_monitors_test {

constexpr int kMonitorWidth = 320;
constexpr int kMonitorHeight = 240;

// Where two pictures of one size differ: "x,y WxH", empty when they do not.
std::string Differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return "sizes differ";
    QRect differing;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                differing |= QRect(x, y, 1, 1);
    if (differing.isEmpty())
        return {};
    return std::to_string(differing.x()) + "," + std::to_string(differing.y()) + " " +
           std::to_string(differing.width()) + "x" + std::to_string(differing.height());
}

QImage Picture(const std::string& path) {
    QImage image(QString::fromStdString(path));
    EXPECT_FALSE(image.isNull()) << path;
    return image.convertToFormat(QImage::Format_RGB32);
}

// ImageMagick's grab of the root, cut to the area when one is given.
QImage Grab(const std::string& crop = {}) {
    const std::string file = UniqueTestPath(".png");
    std::vector<std::string> command = {tool::kImport, "-window", "root"};
    if (!crop.empty())
        command.insert(command.end(), {"-crop", crop, "+repage"});
    command.push_back(file);
    ToolRun run = RunProgram(command);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    return Picture(file);
}

class SeveralMonitorsTest : public CaptureFixture {
protected:
    std::string StartServer() override {
        const std::string size =
            std::to_string(kMonitorWidth) + "x" + std::to_string(kMonitorHeight);
        return StartProcessTwoMonitorXServer(size.c_str());
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CaptureFixture::SetUp());
        // Something across the seam, and the frame out of the pictures.
        ASSERT_NE(StartProgram(tool::kXlogo, {"-geometry", "200x150+220+40"}, "xlogo"), 0u);
        m_frame->m_prefs.capture.hideMainWindow = 0;
        m_frame->ShowWindow(SW_HIDE);
        PumpFor(300);
    }
};

TEST_F(SeveralMonitorsTest, TheScreenIsTheWholeRootAndARectangleMayCrossTheSeam) {
    Command(ID_CAPTURE_SCREEN);
    const std::string screen = OnlyFile();
    ASSERT_FALSE(screen.empty());
    const QImage whole = Picture(screen);
    EXPECT_EQ(whole.size(), QSize(2 * kMonitorWidth, kMonitorHeight)) << "not both monitors";
    EXPECT_EQ(Differing(whole, Grab()), "") << "the screen differs from import's grab of the root";
    std::filesystem::remove(screen);

    // Two clicks on the frozen screen, one on each monitor.
    Xdotool({"mousemove", "300", "100"});
    Command(ID_CAPTURE_RECTANGLE);
    ASSERT_NE(CRegionSelectorWnd::Current(), nullptr);
    PumpFor(300);
    Xdotool({"mousemove", "300", "100", "click", "1"});
    Xdotool({"mousemove", "339", "129", "click", "1"});
    const std::string rectangle = OnlyFile();
    ASSERT_FALSE(rectangle.empty());
    const QImage across = Picture(rectangle);
    EXPECT_EQ(across.size(), QSize(40, 30));
    EXPECT_EQ(Differing(across, Grab("40x30+300+100")), "")
        << "the rectangle differs from import's";
}

// A display of two X screens with the program on the second (":N.1"): the screen it captures is
// the root of its own screen, not the first screen's.
class SecondScreenTest : public CaptureFixture {
protected:
    std::string StartServer() override {
        static XServer* server = new XServer;
        std::string display =
            server->Run({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-extension", "GLX",
                         "-screen", "0", "320x240x24", "-screen", "1", "400x300x24"},
                        true);
        if (display.empty())
            return display;
        std::atexit([] { delete server; });
        display += ".1";
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return display;
    }
};

TEST_F(SecondScreenTest, TheScreenIsTheRootOfTheProgramsOwnScreen) {
    ASSERT_NE(StartProgram(tool::kXlogo, {"-geometry", "200x150+150+100"}, "xlogo"), 0u);
    m_frame->m_prefs.capture.hideMainWindow = 0;
    m_frame->ShowWindow(SW_HIDE);
    PumpFor(300);
    Command(ID_CAPTURE_SCREEN);
    const std::string screen = OnlyFile();
    ASSERT_FALSE(screen.empty());
    const QImage whole = Picture(screen);
    EXPECT_EQ(whole.size(), QSize(400, 300)) << "not the program's screen";
    EXPECT_EQ(Differing(whole, Grab()), "") << "the screen differs from import's grab of the root";
}

} // namespace several_monitors_test
} // namespace
