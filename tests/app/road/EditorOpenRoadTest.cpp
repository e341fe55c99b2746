// The user's road into the editor with pictures too large to hold: a file chosen in the list
// and opened with Enter is read off the interface thread. The window answers the window
// manager's pings all along; a header that lies about its size ends in a message, and a long
// read shows a wait window whose Cancel leaves the user in the browser. A large picture copied
// from the editor reaches another program while the window answers.
#include "tests/app/road/HugeFiles.h"
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {
namespace editor_open_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using namespace huge_files;
using road_ping::Pinger;

long PeakMegabytes(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    return -1;
}

// Pings the window every fifth of a second until the condition holds or the time is up: the
// slowest answer as the program held it (PingHeld), or -1 when the condition never held.
int PingUntil(Pinger& pinger, const std::function<bool()>& holds, int milliseconds) {
    int slowest = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(milliseconds)) {
        const int took = pinger.PingHeld(5000);
        slowest = took < 0 ? 5000 : std::max(slowest, took);
        if (holds())
            return slowest;
        Wait(200);
    }
    return -1;
}

// Starts the count of the most resident memory of the process again from what it holds now.
void ResetPeak(pid_t process) {
    std::ofstream("/proc/" + std::to_string(process) + "/clear_refs") << "5";
}

TEST_F(UsersRoad, EditingALyingHeaderSaysWhyAndTheWindowAnswersMeanwhile) {
    // Headers that claim 30000 x 30000 pixels over a few bytes: each is refused before its rows
    // are made, so the message comes at once and the program stays small.
    struct Case {
        const char* name;
        std::string bytes;
    } const cases[] = {
        {"a-lying.bmp", LyingBmp()},
        {"b-lying.tga", LyingTga()},
        {"c-lying.ppm", LyingPnm()},
        {"d-lying.png", LyingPng()},
    };
    const fs::path home = Home();
    for (const Case& c : cases)
        Write(home / c.name, c.bytes);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(5000), 0) << "the window answers no ping at all";

    for (size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.name);
        const std::vector<Band> first = FocusListFirstRow();
        ASSERT_EQ(first.size(), 1u) << ScreenPicture();
        for (size_t i = 0; i < row; ++i)
            Keys({"Down"});
        WaitForStill(m_window.area);
        ResetPeak(pinger.Process());
        const auto opened = std::chrono::steady_clock::now();
        Keys({"Return"});
        // A message over the window, not the wait window, says why the file does not open.
        const int slowest = PingUntil(
            pinger, [] { return VisibleProgramWindows() == 2 && !WindowShows("Open"); },
            static_cast<int>(ScaledTestTime(60000)));
        const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - opened)
                                                .count());
        const long peak = PeakMegabytes(pinger.Process());
        std::printf("[ ROAD     ] editing %s: message after %ld ms, slowest ping %d ms, peak "
                    "resident size %ld MB\n",
                    c.name, took, slowest, peak);
        ASSERT_GE(slowest, 0) << "no message came; " << ScreenPicture();
        EXPECT_LT(slowest, ScaledTestTime(300)) << "a ping waited " << slowest << " ms";
        EXPECT_LT(took, ScaledTestTime(2000)) << "the message came after " << took << " ms";
        EXPECT_LT(peak, 400) << "the program held " << peak << " MB";
        Keys({"Return"});
        ASSERT_TRUE(WaitForShot(m_window.area,
                                [](const ScreenShot&) { return VisibleProgramWindows() == 1; }))
            << "the message stayed; " << ScreenPicture();
        WaitForStill(m_window.area);
        // The browser is still in front: the list's rows are where they were.
        ASSERT_NO_FATAL_FAILURE(FindPanes());
    }
    ExpectAnswering("the lying headers");
}

TEST_F(UsersRoad, AHugePictureReadForEditingShowsAWaitWindowWhoseCancelLeavesTheBrowser) {
    // Its read must outlast the wait window's second in every build, and is cancelled soon
    // after: a slower build's side of 3000 pixels was read in about a second there at times.
    huge_png::WriteBandedPng(fs::path(Home()) / "huge.png",
                             std::max<uint32_t>(huge_png::BandedSide(), 9000));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(5000), 0) << "the window answers no ping at all";
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();

    // The wait window comes after a second and says which file is read.
    Keys({"Return"});
    const int slowest = PingUntil(
        pinger, [] { return WindowShows("Open"); }, static_cast<int>(ScaledTestTime(10000)));
    ASSERT_GE(slowest, 0) << "no wait window came; " << ScreenPicture();
    EXPECT_LT(slowest, ScaledTestTime(300)) << "a ping waited " << slowest << " ms";
    std::optional<FoundWindow> wait = WaitForWindow("Open", 2000);
    ASSERT_TRUE(wait.has_value());
    RunProgram({"import", "-window", "root", TestTempDir() + "/editor-open-wait.png"});

    // Its Cancel, clicked (at the bottom right of the window), ends the wait at once: the
    // picture is not opened and the browser stays in front.
    const auto cancelled = std::chrono::steady_clock::now();
    ClickInWindow(wait->id, wait->area.width - 40, wait->area.height - 20);
    const int gone = PingUntil(
        pinger, [] { return !WindowShows("Open"); }, static_cast<int>(ScaledTestTime(5000)));
    const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - cancelled)
                                            .count());
    std::printf("[ ROAD     ] huge picture for editing: wait window gone %ld ms after Cancel, "
                "slowest ping %d ms, peak resident size %ld MB\n",
                took, std::max(slowest, gone), PeakMegabytes(pinger.Process()));
    ASSERT_GE(gone, 0) << "the wait window stayed after its Cancel; " << ScreenPicture();
    EXPECT_LT(took, ScaledTestTime(2500)) << "the wait went on after Cancel";
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(FindPanes());
    EXPECT_EQ(VisibleProgramWindows(), 1);
    ExpectAnswering("the cancelled read");
}

TEST_F(UsersRoad, ALargePictureCopiedReachesAnotherProgramWhileTheWindowAnswers) {
    // Red and blue bands 8000 pixels a side (2000 in a slower build): 64 MB of rows, which the
    // copy once copied over and over on the interface thread, and whose PNG another program's
    // paste then waited for while the interface thread made it.
    const uint32_t side = ScaledTestTime(1000) > 1000 ? 2000 : 8000;
    huge_png::WriteBandedPng(fs::path(Home()) / "large.png", side);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(5000), 0) << "the window answers no ping at all";
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    // The editor shows it at its own size: the first band's red fills the view, where the
    // preview showed every band.
    const ScreenRect centre = m_layout.Centre();
    const ScreenRect view{centre.x + 10, centre.y + 10, centre.width - 40, centre.height - 40};
    Keys({"Return"});
    const int opened = PingUntil(
        pinger, [&] { return Share(TakeShot(view), view, 'R') > 0.95; },
        static_cast<int>(ScaledTestTime(60000)));
    ASSERT_GE(opened, 0) << "the editor did not open the picture; " << ScreenPicture();
    WaitForStill(m_window.area);

    // Edit > Copy from the menu (the file list keeps the keyboard, whose Ctrl+C copies files):
    // the window answers until the clipboard offers PNG.
    const auto copied = std::chrono::steady_clock::now();
    Keys({"alt+e", "c"});
    const int offering = PingUntil(
        pinger, [&] { return ClipboardOffers("image/png", 0); },
        static_cast<int>(ScaledTestTime(60000)));
    const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - copied)
                                            .count());
    ASSERT_GE(offering, 0) << "the clipboard never offered PNG; " << ScreenPicture();

    // Another program reads it, as PNG and as BMP, while the window goes on answering.
    std::atomic<bool> read{false};
    ToolRun png, bmp;
    std::thread reader([&] {
        png = RunProgram({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"});
        bmp = RunProgram({"xclip", "-selection", "clipboard", "-o", "-t", "image/bmp"});
        read = true;
    });
    const int reading = PingUntil(
        pinger, [&] { return read.load(); }, static_cast<int>(ScaledTestTime(120000)));
    reader.join();
    std::printf("[ ROAD     ] copying a %ux%u picture: PNG offered after %ld ms, slowest ping %d "
                "ms while copying, %d ms while another program read it\n",
                side, side, took, offering, reading);
    EXPECT_LT(offering, ScaledTestTime(300)) << "a ping waited " << offering << " ms";
    EXPECT_LT(reading, ScaledTestTime(300)) << "a ping waited " << reading << " ms";
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    for (const ToolRun* run : {&png, &bmp}) {
        ASSERT_TRUE(run->Succeeded()) << run->Describe();
        const std::string file = UniqueTestPath(run == &png ? ".png" : ".bmp");
        WriteWholeFile(file, run->out);
        EXPECT_EQ(RunToolChecked({tool::kIdentify, "-format", "%wx%h", file}), size) << file;
    }
    ExpectAnswering("the copy");
}

} // namespace editor_open_road_test
} // namespace
