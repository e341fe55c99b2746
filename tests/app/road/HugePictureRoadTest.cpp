// The user's road with pictures too large to hold: a PNG whose header claims 30000 x 30000
// pixels over a few bytes, and a valid one of that size, chosen in the file list with the keys.
// The window answers the window manager's pings all along, the program's memory stays small,
// the lying file says why it shows nothing and the large one shows. And a file of many pages,
// most of them large: the window answers while the preview's filmstrip works on their tiles,
// and while a large page chosen in it is fitted to the preview or goes to the editor. A picture
// larger than the program keeps in memory, fitted, scrolled and closed in the editor. And an
// animation of large frames playing in the preview.
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"
#include "tests/support/HugeGif.h"
#include "tests/support/HugePng.h"
#include "tests/support/HugeTiff.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace huge_picture_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using namespace huge_png;
using road_ping::BackgroundPinger;
using road_ping::Pinger;

// 68 bytes: an RGB header of 30000 x 30000 pixels and three bytes of image data.
std::string LyingPng() {
    Bytef packed[64];
    uLongf packedSize = sizeof packed;
    const Bytef zeros[3] = {};
    EXPECT_EQ(compress2(packed, &packedSize, zeros, sizeof zeros, 9), Z_OK);
    return Header(2) +
           Chunk("IDAT", std::string(reinterpret_cast<const char*>(packed), packedSize)) +
           Chunk("IEND", "");
}

TEST_F(UsersRoad, PicturesTooLargeToHoldKeepTheWindowAnsweringAndTheMemorySmall) {
    // In the home folder itself, which the tree's click lists: a folder of them would be
    // previewed as a book of their thumbnails on the way in.
    const fs::path pictures = Home();
    std::ofstream(pictures / "a-lying.png", std::ios::binary) << LyingPng();
    ASSERT_EQ(fs::file_size(pictures / "a-lying.png"), 68u);
    WriteBandedPng(pictures / "b-huge.png");
    ASSERT_LT(fs::file_size(pictures / "b-huge.png"), 1u << 20);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(static_cast<int>(ScaledTestTime(5000))), 0)
        << "the window answers no ping at all";
    const ScreenRect centre = m_layout.Centre();

    // The lying file, the list's first row: the preview says why it stays empty, at once.
    const std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u) << ScreenPicture();
    const ScreenRect middle = {centre.x + 10, centre.CentreY() - 20, centre.width - 20, 40};
    EXPECT_TRUE(
        WaitForShot(middle, [&](const ScreenShot& shot) { return DarkPixels(shot, middle) > 40; }))
        << "the preview shows no reason for the lying file; " << ScreenPicture();
    EXPECT_LT(pinger.PingHeld(static_cast<int>(ScaledTestTime(2000))), ScaledTestTime(500));
    RunProgram({"import", "-window", "root", TestTempDir() + "/huge-road-lying.png"});

    // The large one, the next row: while it is read the window answers every ping within half
    // a second and the program stays small; then its red and blue bands show.
    Keys({"Down"});
    int slowest = 0;
    long largest = 0;
    bool shown = false;
    const auto start = std::chrono::steady_clock::now();
    while (!shown && std::chrono::steady_clock::now() - start <
                         std::chrono::milliseconds(ScaledTestTime(90000))) {
        const int took = pinger.PingHeld(static_cast<int>(ScaledTestTime(5000)));
        slowest = took < 0 ? static_cast<int>(ScaledTestTime(5000)) : std::max(slowest, took);
        largest = std::max(largest, pinger.ResidentMegabytes());
        const ScreenShot shot = TakeShot(centre);
        shown = Share(shot, centre, 'R') > 0.2 && Share(shot, centre, 'B') > 0.2;
        Wait(200);
    }
    EXPECT_TRUE(shown) << "the large picture never showed; " << ScreenPicture();
    EXPECT_LT(slowest, ScaledTestTime(500)) << "a ping waited " << slowest << " ms";
    EXPECT_LT(largest, 400) << "the program held " << largest << " MB";
    std::printf("[ ROAD     ] slowest ping %d ms, largest resident size %ld MB\n", slowest,
                largest);
    RunProgram({"import", "-window", "root", TestTempDir() + "/huge-road-shown.png"});
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the large picture"));
}

// Where pixels of a kind lie in an area: the bounding box, empty when none does.
ScreenRect BoundsOf(const ScreenShot& shot, const ScreenRect& area,
                    const std::function<bool(Rgb)>& match) {
    int left = area.Right(), top = area.Bottom(), right = area.x, bottom = area.y;
    for (int y = area.y; y < area.Bottom(); ++y)
        for (int x = area.x; x < area.Right(); ++x)
            if (match(shot.At(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
    return right > left ? ScreenRect{left, top, right - left, bottom - top} : ScreenRect{};
}

bool IsPageGrey(Rgb pixel) {
    return std::abs(pixel.r - 128) < 8 && std::abs(pixel.g - 128) < 8 &&
           std::abs(pixel.b - 128) < 8;
}

TEST_F(UsersRoad, TheWindowAnswersWhileTheFilmstripDrawsLargePages) {
    // A red and a green page, then two large grey ones (a slower build gets smaller ones), in
    // a few kilobytes: the four tiles fit the preview's height.
    const uint32_t side = std::min<uint32_t>(16000, BandedSide());
    const huge_tiff::Page red = {320, 240, {0xFF0000}}, green = {320, 240, {0x00FF00}};
    const huge_tiff::Page large = {side, side, {0x808080}, true};
    huge_tiff::WriteTiledTiff(fs::path(Home()) / "pages.tif", {red, green, large, large});
    ASSERT_LT(fs::file_size(fs::path(Home()) / "pages.tif"), 1u << 16);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);

    // The file chosen: its pages are read, and the filmstrip at the preview's left draws the
    // small pages' tiles at once and then works a while on each large one.
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    const ScreenRect centre = m_layout.Centre();
    // The strip's tiles, left of its scroll bar and of the picture beside it.
    const ScreenRect strip = {centre.x, centre.y, 110, centre.height};
    ScreenRect redTile, greenTile;
    ASSERT_TRUE(WaitForShot(
        strip,
        [&](const ScreenShot& shot) {
            redTile = BoundsOf(shot, strip, [](Rgb pixel) { return PureColour(pixel) == 'R'; });
            greenTile = BoundsOf(shot, strip, [](Rgb pixel) { return PureColour(pixel) == 'G'; });
            return redTile.width > 0 && greenTile.width > 0;
        },
        static_cast<int>(ScaledTestTime(120000))))
        << "the filmstrip never showed the small pages' tiles; " << ScreenPicture();
    auto largeTilesDrawn = [&](const ScreenShot& shot) {
        return shot.Count(strip, IsPageGrey) / (90 * 90);
    };
    ASSERT_LT(largeTilesDrawn(TakeShot(strip)), 2) << "the large pages were drawn at once";

    // While the large pages' tiles are drawn the user picks the small pages in turn, both at
    // least once however soon the tiles come: each page picked shows (a dash where one never
    // did), and the window answers every ping.
    BackgroundPinger pinger(m_window.id);
    const ScreenRect picture = {strip.Right() + 20, centre.CentreY() - 20, 40, 40};
    std::string shown;
    int clicks = 0;
    const auto start = std::chrono::steady_clock::now();
    while ((clicks < 2 || largeTilesDrawn(TakeShot(strip)) < 2) &&
           std::chrono::steady_clock::now() - start <
               std::chrono::milliseconds(ScaledTestTime(120000))) {
        const bool red = clicks % 2 == 0;
        const ScreenRect& tile = red ? redTile : greenTile;
        Click(tile.CentreX(), tile.CentreY());
        ++clicks;
        const char colour = red ? 'R' : 'G';
        const bool came = WaitForShot(
            picture, [&](const ScreenShot& shot) { return Share(shot, picture, colour) > 0.9; });
        shown += came ? colour : '-';
    }
    pinger.Stop();
    const int drawn = largeTilesDrawn(TakeShot(strip));
    std::printf("[ ROAD     ] filmstrip of large pages: %d clicks in %lld ms, slowest ping %d ms "
                "(held %d), pictures shown %s\n",
                clicks,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()),
                pinger.LongestMs(), pinger.LongestHeldMs(), shown.c_str());
    EXPECT_EQ(drawn, 2) << "the large pages' tiles never all came; " << ScreenPicture();
    EXPECT_GT(pinger.Answered(), 0);
    EXPECT_LT(pinger.LongestHeldMs(), ScaledTestTime(300))
        << "a ping waited " << pinger.LongestHeldMs() << " ms";
    EXPECT_EQ(shown.find('-'), std::string::npos)
        << "a picked page did not show; " << ScreenPicture();
    RunProgram({"import", "-window", "root", TestTempDir() + "/huge-road-filmstrip.png"});
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the filmstrip"));
}

// A file of a red page and a large grey one (a slower build gets a smaller one), chosen in the
// list: the preview, and its filmstrip's tiles left of the strip's scroll bar and of the picture
// beside it.
class LargePageRoad : public UsersRoad {
protected:
    void ChooseRedAndLargePages(uint32_t side, ScreenRect* centre, ScreenRect* strip) {
        side = std::min(side, BandedSide());
        const huge_tiff::Page red = {320, 240, {0xFF0000}};
        const huge_tiff::Page large = {side, side, {0x808080}, true};
        huge_tiff::WriteTiledTiff(fs::path(Home()) / "pages.tif", {red, large});
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
        WaitForStill(m_window.area);
        ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
        *centre = m_layout.Centre();
        *strip = {centre->x, centre->y, 110, centre->height};
    }
};

// Large enough that fitting it to the preview takes well over the window's allowance.
TEST_F(LargePageRoad, TheWindowAnswersWhileALargePageChosenInTheFilmstripIsFitted) {
    ScreenRect centre, strip;
    ASSERT_NO_FATAL_FAILURE(ChooseRedAndLargePages(20000, &centre, &strip));
    // Both tiles drawn: the strip rests, and the large page waits in the temporary store.
    ScreenRect redTile, greyTile;
    ASSERT_TRUE(WaitForShot(
        strip,
        [&](const ScreenShot& shot) {
            redTile = BoundsOf(shot, strip, [](Rgb pixel) { return PureColour(pixel) == 'R'; });
            greyTile = BoundsOf(shot, strip, IsPageGrey);
            return redTile.width > 80 && greyTile.width > 80;
        },
        static_cast<int>(ScaledTestTime(120000))))
        << "the filmstrip never showed both tiles; " << ScreenPicture();
    const ScreenRect picture = {strip.Right() + 20, centre.CentreY() - 20, 40, 40};
    Click(redTile.CentreX(), redTile.CentreY());
    ASSERT_TRUE(WaitForShot(
        picture, [&](const ScreenShot& shot) { return Share(shot, picture, 'R') > 0.9; }))
        << "the red page never showed; " << ScreenPicture();
    WaitForStill(m_window.area);

    // The large page chosen: it is fitted to the preview while the window answers every ping,
    // then it shows.
    BackgroundPinger pinger(m_window.id);
    const auto start = std::chrono::steady_clock::now();
    Click(greyTile.CentreX(), greyTile.CentreY());
    const bool shown = WaitForShot(
        picture,
        [&](const ScreenShot& shot) { return shot.Count(picture, IsPageGrey) > 40 * 40 * 9 / 10; },
        static_cast<int>(ScaledTestTime(60000)));
    const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    Wait(300);
    pinger.Stop();
    std::printf("[ ROAD     ] a large page chosen: shown after %lld ms, slowest ping %d ms "
                "(held %d)\n",
                took, pinger.LongestMs(), pinger.LongestHeldMs());
    EXPECT_TRUE(shown) << "the large page never showed; " << ScreenPicture();
    EXPECT_GT(pinger.Answered(), 0);
    EXPECT_LT(pinger.LongestHeldMs(), ScaledTestTime(300))
        << "a ping waited " << pinger.LongestHeldMs() << " ms";
    RunProgram({"import", "-window", "root", TestTempDir() + "/huge-road-page-fitted.png"});
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the large page"));
}

// A double click on a large page's tile opens that page in the editor: the copy the editor takes
// is made while the window answers every ping, and then the editor shows the page. The page is
// 30000 pixels a side, more than the program keeps in memory on most machines: both the strip's
// page and the editor's copy then keep only some of their rows in memory.
TEST_F(LargePageRoad, TheWindowAnswersWhileALargePageGoesFromTheFilmstripToTheEditor) {
    ScreenRect centre, strip;
    ASSERT_NO_FATAL_FAILURE(ChooseRedAndLargePages(30000, &centre, &strip));
    ScreenRect greyTile;
    ASSERT_TRUE(WaitForShot(
        strip,
        [&](const ScreenShot& shot) {
            greyTile = BoundsOf(shot, strip, IsPageGrey);
            return greyTile.width > 80;
        },
        static_cast<int>(ScaledTestTime(120000))))
        << "the filmstrip never showed the large page's tile; " << ScreenPicture();
    WaitForStill(m_window.area);

    // The double click: the editor shows the page in the preview's place, the strip's tiles
    // gone, while the window answers every ping.
    BackgroundPinger pinger(m_window.id);
    const auto start = std::chrono::steady_clock::now();
    const ScreenRect view = {centre.x + 5, centre.y + 5, centre.width - 30, centre.height - 30};
    DoubleClick(greyTile.CentreX(), greyTile.CentreY());
    const bool shown = WaitForShot(
        view,
        [&](const ScreenShot& shot) {
            return shot.Count(view, IsPageGrey) > view.width * view.height * 9 / 10;
        },
        static_cast<int>(ScaledTestTime(60000)));
    const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    Wait(300);
    pinger.Stop();
    std::printf("[ ROAD     ] a large page to the editor: shown after %lld ms, slowest ping %d ms "
                "(held %d)\n",
                took, pinger.LongestMs(), pinger.LongestHeldMs());
    RunProgram({"import", "-window", "root", TestTempDir() + "/huge-road-page-edited.png"});
    EXPECT_TRUE(shown) << "the editor never showed the large page; " << ScreenPicture();
    EXPECT_GT(pinger.Answered(), 0);
    EXPECT_LT(pinger.LongestHeldMs(), ScaledTestTime(300))
        << "a ping waited " << pinger.LongestHeldMs() << " ms";
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the large page went to the editor"));
}

// The bytes of the program's swap file, read through its open descriptor; -1 when it has none.
long long SwapFileBytes(pid_t process) {
    const fs::path fds = "/proc/" + std::to_string(process) + "/fd";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fds, error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.find("/orvx") == std::string::npos || target.find(".tmp") == std::string::npos)
            continue;
        struct stat status {};
        if (stat(entry.path().c_str(), &status) == 0)
            return static_cast<long long>(status.st_size);
    }
    return -1;
}

// The bytes the process's first thread, its interface thread, has read and written through
// system calls so far (its rchar and wchar); -1 when they cannot be read.
long long InterfaceThreadIoBytes(pid_t process) {
    std::ifstream io("/proc/" + std::to_string(process) + "/task/" + std::to_string(process) +
                     "/io");
    long long bytes = -1;
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0 || line.rfind("wchar:", 0) == 0)
            bytes = std::max(bytes, 0ll) + std::stoll(line.substr(6));
    return bytes;
}

// A picture more than most machines keep in memory (30000 x 30000 RGB, 2.7 GB of rows; a slower
// build gets a smaller one) in red and blue squares of 512 pixels, read for editing from the
// list. The editor fits it, shows it at its own size and pages down, which draws rows from all
// over the picture, and closes it, which gives its rows back to the system; the window answers
// every ping throughout, the interface thread reads and writes but a small part of the rows
// (where the memory a machine has decides how long reading them all would hold the window), and
// the program's swap file goes back to its small size.
TEST_F(UsersRoad, APictureTooLargeToKeepIsFittedScrolledAndClosedWhileTheWindowAnswers) {
    // The squares go red and blue by turns along the rows of tiles: an odd count of them across
    // makes each row of squares start with the other colour, whatever the build's side.
    uint32_t side = BandedSide();
    if ((side + huge_tiff::kTile - 1) / huge_tiff::kTile % 2 == 0)
        side += huge_tiff::kTile;
    huge_tiff::WriteTiledTiff(fs::path(Home()) / "large.tif", {{side, side, {0xFF0000, 0x0000FF}}});
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    const pid_t process = Pinger(m_window.id).Process();
    const ScreenRect centre = m_layout.Centre();
    const ScreenRect view = {centre.x + 5, centre.y + 5, centre.width - 30, centre.height - 30};
    const long long ioBefore = InterfaceThreadIoBytes(process);
    ASSERT_GE(ioBefore, 0) << "the interface thread's reads cannot be counted";
    BackgroundPinger pinger(m_window.id);
    // Each step: its input, then what the view must show, while every ping is answered.
    auto step = [&](const char* what, const std::function<void()>& input,
                    const std::function<bool(const ScreenShot&)>& shows, int limitMs) {
        pinger.Restart();
        const auto start = std::chrono::steady_clock::now();
        input();
        const bool shown = WaitForShot(view, shows, static_cast<int>(ScaledTestTime(limitMs)));
        WaitForStill(m_window.area);
        std::printf("[ ROAD     ] a picture too large to keep, %s: %lld ms, slowest ping %d ms "
                    "(held %d)\n",
                    what,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count()),
                    pinger.LongestMs(), pinger.LongestHeldMs());
        EXPECT_TRUE(shown) << what << ": the view never showed it; " << ScreenPicture();
        EXPECT_GT(pinger.Answered(), 0) << what;
        EXPECT_LT(pinger.LongestHeldMs(), ScaledTestTime(300))
            << what << ": a ping waited " << pinger.LongestHeldMs() << " ms";
    };
    auto share = [&](const ScreenShot& shot, char colour) { return Share(shot, view, colour); };
    auto keys = [](std::vector<std::string> sent) { return [sent] { Keys(sent); }; };
    // At its own size the editor shows the top left square, red, and blue beside and under it.
    step(
        "opened", keys({"Return"}),
        [&](const ScreenShot& shot) {
            return share(shot, 'R') > 0.3 && share(shot, 'R') + share(shot, 'B') > 0.95;
        },
        120000);
    step(
        "fitted", keys({"alt+v", "n"}),
        [&](const ScreenShot& shot) { return share(shot, 'R') > 0.3 && share(shot, 'B') > 0.3; },
        30000);
    step(
        "at its own size", keys({"alt+v", "a"}),
        [&](const ScreenShot& shot) { return share(shot, 'R') > share(shot, 'B'); }, 30000);
    const ScreenShot top = TakeShot(view);
    step(
        "scrolled",
        [&] {
            // Pages down through the vertical scroll bar's trough, under its thumb, until the
            // edge of a square comes into sight.
            for (int i = 0; i < 12 && Share(TakeShot(view), view, 'R') == share(top, 'R'); ++i) {
                Click(centre.Right() - 8, centre.y + centre.height * 3 / 4);
                WaitForStill(view);
            }
        },
        [&](const ScreenShot& shot) { return share(shot, 'R') != share(top, 'R'); }, 30000);
    RunProgram({"import", "-window", "root", TestTempDir() + "/huge-road-edited.png"});
    const long long held = SwapFileBytes(process);
    EXPECT_GT(held, 1ll << 20) << "no swap file holds the picture";
    step(
        "closed", keys({"alt+f", "c"}),
        [&](const ScreenShot& shot) { return share(shot, 'R') + share(shot, 'B') < 0.05; }, 30000);
    pinger.Stop();
    const long long io = InterfaceThreadIoBytes(process) - ioBefore;
    const long long rows = static_cast<long long>(side) * side * 3;
    // The swap file gives the picture's rows back while the window waits for input.
    long long left = SwapFileBytes(process);
    for (int waited = 0; left > 64ll << 20 && waited < ScaledTestTime(10000); waited += 100) {
        Wait(100);
        left = SwapFileBytes(process);
    }
    std::printf("[ ROAD     ] a picture too large to keep: the interface thread read and wrote "
                "%lld MB of its %lld MB; the swap file %lld MB with it, %lld MB after\n",
                io >> 20, rows >> 20, held >> 20, left >> 20);
    EXPECT_LT(io, rows / 8) << "the interface thread read or wrote the picture's rows";
    EXPECT_LE(left, 64ll << 20) << "the swap file kept the closed picture's rows";
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the large picture was closed"));
}

// An animated GIF of two large frames (8000 pixels a side; a slower build gets smaller ones), red
// and blue by turns every half second, chosen in the list: the preview plays it, each frame made
// beside the window, while the window answers every ping.
TEST_F(UsersRoad, TheWindowAnswersWhileAnAnimationOfLargeFramesPlays) {
    const uint32_t side = BandedSide() * 8 / 30;
    huge_gif::WriteSolidFramesGif(fs::path(Home()) / "frames.gif", side, {0xFF0000, 0x0000FF}, 50);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    const ScreenRect centre = m_layout.Centre();
    const ScreenRect picture = {centre.CentreX() - 20, centre.CentreY() - 20, 40, 40};
    BackgroundPinger pinger(m_window.id);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    // Red, blue, red again: the frames follow one another.
    std::string shown;
    for (const char colour : {'R', 'B', 'R'}) {
        const bool came = WaitForShot(
            picture, [&](const ScreenShot& shot) { return Share(shot, picture, colour) > 0.9; },
            static_cast<int>(ScaledTestTime(60000)));
        shown += came ? colour : '-';
    }
    pinger.Stop();
    std::printf("[ ROAD     ] an animation of %ux%u frames: %s shown in %lld ms, slowest ping %d "
                "ms (held %d)\n",
                side, side, shown.c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()),
                pinger.LongestMs(), pinger.LongestHeldMs());
    EXPECT_EQ(shown, "RBR") << "the animation did not play; " << ScreenPicture();
    EXPECT_GT(pinger.Answered(), 0);
    EXPECT_LT(pinger.LongestHeldMs(), ScaledTestTime(300))
        << "a ping waited " << pinger.LongestHeldMs() << " ms";
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("while the animation played"));
}

} // namespace huge_picture_road_test
} // namespace
