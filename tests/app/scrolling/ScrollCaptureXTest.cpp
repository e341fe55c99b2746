// The scrolling capture of another program's window on an X server of the test's own: less in
// an xterm, turned with the wheel (xterm sends the wheel to less as arrow keys), measured with
// the markers. The tall picture starts with the window as it was and ends with it as it is.
#include "app/ScrollCapture.h"
#include "app/Settings.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/MainFrame.h"
#include "core/DibImage.h"
#include "platform/framework/ScreenCapture.h"
#include "platform/framework/WindowPlacement.h"
#include "platform/framework/WindowWidgets.h"
#include "tests/app/hotkeys/HotKeyTestSupport.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerSupport.h"

#include <sched.h>

#include <chrono>
#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace scroll_capture_x_test {

// The rows of a picture from the top, as bytes.
std::vector<std::vector<uint8_t>> Rows(HGLOBAL dib) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    const int64_t height = std::abs(static_cast<int64_t>(header->biHeight));
    const int64_t rowBytes = (int64_t{header->biBitCount} * header->biWidth + 31) / 32 * 4;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header);
    std::vector<std::vector<uint8_t>> rows;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + (header->biHeight > 0 ? height - 1 - y : y) * rowBytes;
        rows.emplace_back(row, row + rowBytes);
    }
    GlobalUnlock(dib);
    return rows;
}

class ScrollCaptureXTest : public ::testing::Test {
protected:
    // The xterm's lines; with no inner border its client area is exactly as tall as they are.
    static constexpr int kRows = 32;

    void SetUp() override {
        StartXApplication();
        // The active window is the window manager's to say.
        ASSERT_TRUE(RunShellLine("setsid openbox >/dev/null 2>&1 &").Succeeded());
        // Windows made before the window manager is up are taken over by it as it starts, and a
        // borderless one can be left unmapped on the way: wait until it names its window.
        const bool managed = WaitFor(
            [] {
                return RunShellLine("xprop -root _NET_SUPPORTING_WM_CHECK").out.find("window id") !=
                       std::string::npos;
            },
            10000);
        ASSERT_TRUE(managed) << "openbox did not come up";
        const std::string config = UniqueTestPath("-config");
        std::filesystem::create_directories(config);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        m_app = std::make_unique<CImagoroApp>();
        ASSERT_TRUE(m_app->InitInstance());
        m_frame = GetMainFrame();
        ASSERT_NE(m_frame, nullptr);
        m_frame->m_prefs.capture.shutterSound = 0;
        m_frame->m_prefs.capture.includeCursor = 0;
        m_frame->m_prefs.capture.scrollInterval = 30;
    }
    void TearDown() override {
        if (m_app->m_pMainWnd != nullptr)
            m_app->m_pMainWnd->SendMessage(WM_CLOSE);
        m_app->ExitInstance();
        m_app.reset();
        if (!m_xterm.empty())
            (void)RunProgram({tool::kXdotool, "windowkill", m_xterm});
    }
    // less showing numbered lines in an xterm at the top-left corner, focused, with the pointer
    // over it; the area is its client window. Starvable: the xterm and less run on one processor
    // of the test's at the lowest priority, beside four programs of their session that want it
    // all the time from Starve() on, as on a busy machine: a step then waits a second and more
    // for the processor before it is drawn. Not in the idle scheduling class, which runs only
    // when nothing else wants the processor: a build beside the test starved it for longer than
    // the capture waits for any window.
    void StartLess(int lines, bool starvable = false) {
        const std::string text = UniqueTestPath(".txt");
        std::ofstream out(text);
        for (int i = 1; i <= lines; ++i)
            out << "line " << i << " of the numbered text\n";
        out.close();
        const std::string title = "scroll-" + std::to_string(::getpid());
        std::string xterm = "xterm -T " + ShellQuote(title) +
                            " -xrm '*alternateScroll: true' -b 0 -geometry 60x" +
                            std::to_string(kRows) + "+0+0 -e less " + ShellQuote(text);
        if (starvable) {
            cpu_set_t mine;
            CPU_ZERO(&mine);
            ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
            int processor = 0;
            while (!CPU_ISSET(processor, &mine))
                ++processor;
            m_starve = UniqueTestPath(".starve");
            // Spinning programs of the session, not the xterm's children (left by a shell
            // that ends at once); each ends with Starve's file, or with the xterm ($$: the shell
            // that becomes it).
            const std::string spin = "while [ ! -e " + ShellQuote(m_starve) +
                                     " ]; do sleep 0.02; done; while [ -e " + ShellQuote(m_starve) +
                                     " ] && kill -0 $$ 2>/dev/null; do :; done";
            xterm = "taskset -c " + std::to_string(processor) + " sh -c " +
                    ShellQuote("for i in 1 2 3 4; do ({ " + spin +
                               "; } &); done; exec nice -n 19 " + xterm);
        }
        ToolRun started = RunShellLine("setsid " + xterm + " >/dev/null 2>&1 &");
        ASSERT_TRUE(started.Succeeded()) << started.Describe();
        // Once it shows: a pick before the window manager has mapped it finds the frame.
        ToolRun found =
            RunProgram({tool::kXdotool, "search", "--sync", "--onlyvisible", "--name", title});
        ASSERT_TRUE(found.Succeeded()) << found.Describe();
        m_xterm = found.out.substr(0, found.out.find('\n'));
        Xdotool({"windowactivate", "--sync", m_xterm});
        ToolRun geometry = RunProgram({tool::kXdotool, "getwindowgeometry", "--shell", m_xterm});
        ASSERT_TRUE(geometry.Succeeded()) << geometry.Describe();
        auto value = [&](const std::string& name) {
            const size_t at = geometry.out.find(name + "=");
            return at == std::string::npos ? 0
                                           : std::atoi(geometry.out.c_str() + at + name.size() + 1);
        };
        const POINT centre = {value("X") + value("WIDTH") / 2, value("Y") + value("HEIGHT") / 2};
        Xdotool({"mousemove", std::to_string(centre.x), std::to_string(centre.y)});
        // The area is the client area the pick gives.
        m_frame->Capture().HitTestCaptureTarget(&m_target, centre);
        ASSERT_TRUE(GetScreenWindowRect(m_target.window, &m_area));
        ASSERT_EQ(m_area.bottom - m_area.top, value("HEIGHT")) << "the pick missed the xterm";
        ASSERT_NE(m_target.scrollWindow, 0u) << "the xterm was not offered for scrolling";
        // less has drawn its first page when its first line and its prompt show and the window
        // stands still: the picture before the scrolling must be that page.
        std::vector<std::vector<uint8_t>> last;
        const bool drawn = WaitFor(
            [&] {
                HGLOBAL dib = Capture(m_area);
                if (dib == nullptr)
                    return false;
                std::vector<std::vector<uint8_t>> rows = Rows(dib);
                GlobalFree(dib);
                const size_t line = rows.size() / kRows;
                auto text = [&](size_t from) {
                    for (size_t y = from + 1; y < from + line && y < rows.size(); ++y)
                        if (rows[y] != rows[from])
                            return true;
                    return false;
                };
                const bool page = line > 0 && text(0) && text(rows.size() - line);
                const bool still = page && rows == last;
                last = std::move(rows);
                if (!still)
                    PumpFor(100);
                return still;
            },
            10000);
        ASSERT_TRUE(drawn) << "less never showed its first page";
    }
    HGLOBAL Capture(RECT area) {
        HGLOBAL dib = nullptr;
        EXPECT_EQ(m_frame->Capture().CaptureScreenToDib(&dib, &area, nullptr), 0u);
        return dib;
    }

    // The program beside a starvable xterm starts wanting their processor, or stops.
    void Starve(bool starve) {
        if (starve)
            std::ofstream(m_starve).close();
        else
            std::filesystem::remove(m_starve);
    }
    // The tall picture of less's text from the top (before, the window then) to its end: every
    // line in it once, whatever pace the steps reached the screen at.
    void ExpectEveryLineOnce(HGLOBAL tall, const std::vector<std::vector<uint8_t>>& before,
                             int lines) {
        const auto rows = Rows(tall);
        // The window is turned back to where it stood, less's prompt line aside (it tells what
        // less last did); the text's end is where G takes less.
        const size_t textRows = before.size() - before.size() / kRows;
        auto textAsBefore = [&](const std::vector<std::vector<uint8_t>>& shot) {
            return shot.size() == before.size() &&
                   std::equal(before.begin(), before.begin() + textRows, shot.begin());
        };
        const auto start = std::chrono::steady_clock::now();
        while (!textAsBefore(Rows(Capture(m_area))) &&
               std::chrono::steady_clock::now() - start <
                   std::chrono::milliseconds(ScaledTestTime(5000)))
            PumpFor(50);
        EXPECT_TRUE(textAsBefore(Rows(Capture(m_area)))) << "the capture left less scrolled";
        Xdotool({"key", "G"});
        PumpFor(500);
        const auto atEnd = Rows(Capture(m_area));
        const size_t height = before.size();
        ASSERT_EQ(height % kRows, 0u) << "the window is not whole lines: " << height << " rows";
        // less shows 31 lines above its prompt: it scrolls until the last of them is the
        // text's, and every line it passes is in the picture once.
        const size_t line = height / kRows;
        EXPECT_EQ(rows.size(), height + (lines - (kRows - 1)) * line);
        const size_t upper = height / 2;
        for (size_t y = 0; y < upper; ++y)
            ASSERT_EQ(rows[y], before[y]) << "top row " << y;
        for (size_t y = 0; y < height; ++y)
            ASSERT_EQ(rows[rows.size() - height + y], atEnd[y]) << "bottom row " << y;
    }

    std::unique_ptr<CImagoroApp> m_app;
    CMainFrame* m_frame = nullptr;
    std::string m_xterm;
    std::string m_starve;
    RECT m_area = {};
    CaptureTarget m_target;
};

TEST_F(ScrollCaptureXTest, LessGrowsATallPictureFromTheWindowBeforeToTheWindowAfter) {
    ASSERT_NO_FATAL_FAILURE(StartLess(120));
    HGLOBAL first = Capture(m_area);
    ASSERT_NE(first, nullptr);
    const auto before = Rows(first);
    HGLOBAL tall = m_frame->Capture().CaptureScrolling(first, m_area, m_target);
    ASSERT_NE(tall, first) << "nothing was scrolled";
    ExpectEveryLineOnce(tall, before, 120);
    GlobalFree(tall);
}

// On a busy machine another program draws each step late, waiting for a processor, and longer
// than a step waits for a program that does not move: the capture still goes to the end.
TEST_F(ScrollCaptureXTest, AWindowStarvedOfAProcessorIsStillTakenToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(StartLess(60, true));
    HGLOBAL first = Capture(m_area);
    ASSERT_NE(first, nullptr);
    const auto before = Rows(first);
    Starve(true);
    HGLOBAL tall = m_frame->Capture().CaptureScrolling(first, m_area, m_target);
    Starve(false);
    ASSERT_NE(tall, first) << "nothing was scrolled";
    ExpectEveryLineOnce(tall, before, 60);
    GlobalFree(tall);
}

TEST_F(ScrollCaptureXTest, EscOrMovingTheFocusAwayEndsItEarly) {
    ASSERT_NO_FATAL_FAILURE(StartLess(3000));
    struct Case {
        const char* name;
        std::string action;
    } cases[] = {
        {"Esc held", "xdotool keydown Escape; sleep 0.3; xdotool keyup Escape"},
        // Let go long before the step under way ends.
        {"Esc tapped", "xdotool key Escape"},
        {"right button clicked", "xdotool click 3"},
        {"focus away", "xdotool windowfocus " + std::to_string(ScreenWindowOf(m_frame->m_hWnd))},
    };
    for (const Case& c : cases) {
        Xdotool({"windowactivate", "--sync", m_xterm});
        HGLOBAL first = Capture(m_area);
        const size_t height = Rows(first).size();
        const std::string done = UniqueTestPath(".done");
        ASSERT_TRUE(RunShellLine("setsid bash -c " +
                                 ShellQuote("sleep 1; " + c.action + "; touch " + done) +
                                 " >/dev/null 2>&1 &")
                        .Succeeded());
        HGLOBAL tall = m_frame->Capture().CaptureScrolling(first, m_area, m_target);
        const size_t rows = Rows(tall).size();
        EXPECT_GT(rows, height) << c.name << ": it scrolled for a second";
        EXPECT_LT(rows, static_cast<size_t>(SCROLL_CAPTURE_MOST_ROWS))
            << c.name << ": it did not stop";
        GlobalFree(tall);
        // The next case starts once this one's hand has let go (Esc's key comes up later).
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(done); }, 10000));
    }
}

TEST_F(ScrollCaptureXTest, AQtListOfSixteenPixelLinesGrowsSixteenRowsAStepWithEveryLineOnce) {
    // A list box of the program's own in a window of its own, ten lines in sight, each line a
    // colour of its own, so that the picture can be read back line by line.
    constexpr int kLines = 40, kShown = 10, kLine = 16, kWidth = 200;
    auto colour = [](int line) { return qRgb(line * 6, 250 - line * 5, (line * 37) % 256); };
    HWND holder = CreateWindowEx(0, "STATIC", "list holder", WS_POPUP | WS_VISIBLE, 40, 40, 260,
                                 220, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(holder, nullptr);
    HWND list = CreateWindowEx(0, "ListBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 10, kWidth,
                               kShown * kLine, holder, nullptr, nullptr, nullptr);
    auto* widget = qobject_cast<QListWidget*>(WidgetFromWindow(list));
    ASSERT_NE(widget, nullptr);
    widget->setFrameShape(QFrame::NoFrame);
    widget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    widget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int line = 0; line < kLines; ++line) {
        ASSERT_EQ(SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("")), line);
        widget->item(line)->setSizeHint(QSize(kWidth / 2, kLine));
        widget->item(line)->setBackground(QColor(colour(line)));
    }
    Xdotool({"mousemove", "0", "0"});
    Xdotool({"windowactivate", "--sync", std::to_string(ScreenWindowOf(holder))});
    // Shown is when the server has the holder's window under the point, the toolkit has taken
    // its place from the window manager and the list has laid out all its lines (a layout the
    // toolkit defers to its event loop): on a starved machine each comes well after the map.
    POINT inside = {};
    const bool shown = WaitFor(
        [&] {
            inside = {20, kLine * 2};
            ClientToScreen(list, &inside);
            const XWINDOW top = ScreenTopLevelWindow(ScreenWindowFromPoint(inside));
            SCROLLINFO range = {};
            range.cbSize = sizeof range;
            range.fMask = SIF_RANGE;
            return top != 0 && ScreenClientWindow(top) == ScreenWindowOf(holder) &&
                   WindowFromPoint(inside) == list && ::GetScrollInfo(list, SB_VERT, &range) &&
                   range.nMax == kLines - 1;
        },
        10000);
    ASSERT_TRUE(shown) << "the list's window never showed under the point, laid out";
    // Drawn is when the screen shows its first and last lines in sight: the capture's first
    // picture is the window as the user sees it.
    auto lineOnScreen = [&](int line) {
        POINT at = {kWidth / 4, line * kLine + kLine / 2};
        ClientToScreen(list, &at);
        RECT pixel = {at.x, at.y, at.x + 1, at.y + 1};
        HGLOBAL dib = nullptr;
        if (m_frame->Capture().CaptureScreenToDib(&dib, &pixel, nullptr) != 0 || dib == nullptr)
            return false;
        const std::vector<uint8_t> row = Rows(dib)[0];
        GlobalFree(dib);
        const QRgb want = colour(line);
        return row.size() >= 3 && row[0] == qBlue(want) && row[1] == qGreen(want) &&
               row[2] == qRed(want);
    };
    ASSERT_TRUE(WaitFor([&] { return lineOnScreen(0) && lineOnScreen(kShown - 1); }, 10000))
        << "the list's lines never showed on the screen";
    CaptureTarget target;
    m_frame->Capture().HitTestCaptureTarget(&target, inside);
    ASSERT_EQ(target.scrollHandle, list) << "the list was not offered for scrolling";
    EXPECT_EQ(target.scrollInfo.nPage, static_cast<UINT>(kShown));
    const std::string folder = UniqueTestPath("-snap");
    std::filesystem::create_directories(folder);
    std::snprintf(g_snapFolder, sizeof g_snapFolder, "%s", folder.c_str());
    m_frame->m_prefs.capture.scrollingCapture = 1;
    ASSERT_EQ(m_frame->Capture().CaptureWindow(target), 0u);

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const QImage tall =
        QImage(QString::fromStdString(files[0].string())).convertToFormat(QImage::Format_RGB32);
    // The list's area alone, every line once: 16 rows for each step, none lost or repeated.
    ASSERT_EQ(tall.size(), QSize(kWidth, kLines * kLine));
    for (int y = 0; y < tall.height(); ++y)
        ASSERT_EQ(tall.pixel(kWidth / 4, y) & 0xFFFFFF, colour(y / kLine) & 0xFFFFFF)
            << "row " << y << " is not line " << y / kLine;
    EXPECT_EQ(widget->verticalScrollBar()->value(), kLines - kShown) << "it stopped early";
    DestroyWindow(holder);
}

} // namespace scroll_capture_x_test
} // namespace
