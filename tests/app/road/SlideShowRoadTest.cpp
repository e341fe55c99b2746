// The user's road through slide shows of pictures too large to hold: headers that lie about a
// size of 30000 x 30000 pixels, and valid pictures of 20000 and 30000 pixels a side (a PNG, a
// JPEG 2000 code stream, a TIFF in 512-pixel tiles). The show is started and
// ended from the menu and the keys; the window answers the window manager's pings all along and
// the program's memory is read from /proc.
#include "tests/app/road/HugeFiles.h"
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {
namespace slide_show_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using namespace huge_files;
using road_ping::Pinger;

// The most resident memory the process has had, in megabytes (-1 when it cannot be read).
long PeakMegabytes(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    return -1;
}

// What a watch of the window saw: its slowest answer to a ping (as the program held it) and the
// colours the centre showed, in their order.
struct Watch {
    int slowest = 0;
    std::string seen;
};

// What the centre shows: 'S' for red and blue stripes or tiles side by side, else the pure
// colour of its middle, else 0.
char ShownKind(const ScreenShot& shot, const ScreenRect& centre) {
    if (Share(shot, centre, 'R') > 0.2 && Share(shot, centre, 'B') > 0.2)
        return 'S';
    const ScreenRect middle = Middle(centre);
    for (char colour : {'R', 'G', 'B'})
        if (Share(shot, middle, colour) > 0.9)
            return colour;
    return 0;
}

// Pings the window every fifth of a second until the centre has shown the kinds wanted, in
// that order, or the time is up.
Watch WatchShow(Pinger& pinger, const ScreenRect& centre, const std::string& wanted,
                int milliseconds) {
    Watch watch;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(milliseconds) &&
           watch.seen.find(wanted) == std::string::npos) {
        const int took = pinger.PingHeld(5000);
        watch.slowest = took < 0 ? 5000 : std::max(watch.slowest, took);
        const char kind = ShownKind(TakeShot(centre), centre);
        if (kind != 0 && (watch.seen.empty() || watch.seen.back() != kind))
            watch.seen += kind;
        Wait(200);
    }
    return watch;
}

TEST_F(UsersRoad, ASlideShowPassesLyingHeadersWithoutWaitingOrMemory) {
    // In the home folder itself, which the tree's click lists.
    // A BMP, whose reader goes through every row the header claims before it gives up, and a
    // PNG, whose reader stops at the end of its data.
    const fs::path home = Home();
    Write(home / "a-lying.bmp", LyingBmp());
    Write(home / "b-lying.png", LyingPng());
    MakePicture(home / "c-green.png", "-size 64x48 xc:lime");
    ASSERT_EQ(fs::file_size(home / "a-lying.bmp"), 70u);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(5000), 0) << "the window answers no ping at all";

    Keys({"alt+v", "w", "p"});
    const Watch watch =
        WatchShow(pinger, m_layout.Centre(), "G", static_cast<int>(ScaledTestTime(240000)));
    const long peak = PeakMegabytes(pinger.Process());
    std::printf("[ ROAD     ] lying headers in the show: slowest ping %d ms, peak resident "
                "size %ld MB, colours %s\n",
                watch.slowest, peak, watch.seen.c_str());
    EXPECT_NE(watch.seen.find('G'), std::string::npos)
        << "the show never came to the green picture after the lying ones; " << ScreenPicture();
    EXPECT_LT(watch.slowest, ScaledTestTime(300)) << "a ping waited " << watch.slowest << " ms";
    EXPECT_LT(peak, 400) << "the program held " << peak << " MB";
    Keys({"Escape"});
    WaitForStill(m_window.area);
    ExpectAnswering("the show of lying headers");
}

TEST_F(UsersRoad, ASlideShowOfHugePicturesAnswersAllAlongAndEndsAtOnce) {
    const fs::path home = Home();
    huge_png::WriteBandedPng(home / "a-huge.png");
    ASSERT_NO_FATAL_FAILURE(WriteTiledJ2k(home / "b-huge.j2k"));
    WriteTiledTiff(home / "c-tiled.tif");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(5000), 0) << "the window answers no ping at all";

    // The banded PNG shows its red and blue bands, the code stream its red, while every ping is
    // answered; the show goes on into the tiles.
    Keys({"alt+v", "w", "p"});
    const auto started = std::chrono::steady_clock::now();
    const Watch watch =
        WatchShow(pinger, m_layout.Centre(), "SR", static_cast<int>(ScaledTestTime(240000)));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::printf("[ ROAD     ] huge pictures in the show: slowest ping %d ms, peak resident size "
                "%ld MB, colours %s after %lld s\n",
                watch.slowest, PeakMegabytes(pinger.Process()), watch.seen.c_str(),
                static_cast<long long>(seconds));
    EXPECT_NE(watch.seen.find("SR"), std::string::npos)
        << "the banded picture and then the red code stream did not show; " << ScreenPicture();
    EXPECT_LT(watch.slowest, ScaledTestTime(300)) << "a ping waited " << watch.slowest << " ms";

    // Esc ends the show while a picture is still being read: the browser is back at once.
    Keys({"Escape"});
    const auto escaped = std::chrono::steady_clock::now();
    const int answer = pinger.PingHeld(static_cast<int>(ScaledTestTime(5000)));
    EXPECT_GE(answer, 0);
    EXPECT_LT(answer, ScaledTestTime(300))
        << "the program held the first ping after Esc " << answer << " ms";
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(FindPanes());
    std::printf("[ ROAD     ] the browser was back %lld ms after Esc\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - escaped)
                                           .count()));
    ExpectAnswering("the show of huge pictures");
}

TEST_F(UsersRoad, APictureChosenInTheListDuringTheShowIsPreviewedWhenItEnds) {
    const fs::path home = Home();
    MakePictures({{home / "a_red.png", "-size 64x48 xc:red"},
                  {home / "b_green.png", "-size 64x48 xc:lime"},
                  {home / "c_blue.png", "-size 64x48 xc:blue"}});
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    const std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u) << ScreenPicture();
    const ScreenRect centre = m_layout.Centre();
    Pinger pinger(m_window.id);

    // The show goes from the red picture to the green one; meanwhile the blue one is clicked in
    // the list beside it.
    Keys({"alt+v", "w", "p"});
    const Watch watch = WatchShow(pinger, centre, "RG", static_cast<int>(ScaledTestTime(15000)));
    ASSERT_NE(watch.seen.find("RG"), std::string::npos) << watch.seen << "; " << ScreenPicture();
    const ScreenRect rows = m_layout.ListRows();
    Click(rows.x + 60, ListRowY(first[0], 2));
    WaitForStill(rows);

    // Esc ends the show: the preview shows the blue picture chosen, not the one it showed before
    // the show nor the show's last.
    Keys({"Escape"});
    const ScreenRect middle = Middle(centre);
    EXPECT_TRUE(WaitForShot(
        middle, [&](const ScreenShot& shot) { return Share(shot, middle, 'B') > 0.95; }))
        << "the preview does not show the picture chosen during the show; " << ScreenPicture();
}

} // namespace slide_show_road_test
} // namespace
