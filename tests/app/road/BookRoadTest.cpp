// The user's road with a folder shown as a book that holds a picture of 30000 x 30000 pixels:
// the folder chosen in the list with the book chosen in the View menu, a page corner dragged
// across the spine with the mouse and Page Up. The window answers the window manager's pings
// within half a second all along, and the large picture takes its page once it is read.
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"
#include "tests/support/HugePng.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {
namespace book_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using road_ping::Pinger;

TEST_F(UsersRoad, AFolderWithAHugePictureTurnsAsABookWhileTheWindowAnswers) {
    // Three pages in the folder's own order: two small pictures of one colour and the large
    // one of red and blue bands, which the first spread or the turn to the second reads.
    const fs::path book = fs::path(Home()) / "book";
    MakePictures({{book / "green.png", "-size 64x48 xc:lime"},
                  {book / "magenta.png", "-size 64x48 xc:magenta"}});
    huge_png::WriteBandedPng(book / "huge.png");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    // View > Folder Preview > As a Book.
    Keys({"alt+v", "v", "b"});
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(static_cast<int>(ScaledTestTime(5000))), 0)
        << "the window answers no ping at all";

    const ScreenRect centre = m_layout.Centre();
    int slowest = 0;
    // Pings for the time given, or until done says so; done is asked of each screen shot.
    auto answering = [&](int milliseconds, const std::function<bool(const ScreenShot&)>& done) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start <
               std::chrono::milliseconds(ScaledTestTime(milliseconds))) {
            const int took = pinger.PingHeld(static_cast<int>(ScaledTestTime(5000)));
            slowest = took < 0 ? static_cast<int>(ScaledTestTime(5000)) : std::max(slowest, took);
            if (done && done(TakeShot(centre)))
                return true;
            Wait(100);
        }
        return false;
    };
    const ScreenRect leftPage = {centre.x + 10, centre.y + 10, centre.width / 2 - 20,
                                 centre.height - 20};
    const ScreenRect rightPage = {centre.x + centre.width / 2 + 10, centre.y + 10,
                                  centre.width / 2 - 20, centre.height - 20};
    auto bands = [](const ScreenShot& shot, const ScreenRect& page) {
        return Share(shot, page, 'R') > 0.1 && Share(shot, page, 'B') > 0.1;
    };

    // The folder, the list's first row: the book shows its first spread.
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    answering(3000, nullptr);
    EXPECT_LT(slowest, ScaledTestTime(500))
        << "showing the book, a ping waited " << slowest << " ms";

    // The lower right corner dragged across the spine turns the leaf to the second spread.
    const int before = slowest;
    Drag(centre.Right() - 8, centre.Bottom() - 8, centre.x + centre.width / 4, centre.Bottom() - 8);
    answering(3000, nullptr);
    EXPECT_LT(slowest, ScaledTestTime(500))
        << "turning the page, a ping waited " << slowest << " ms (" << before << " before)";
    WaitForStill(centre);
    RunProgram({"import", "-window", "root", TestTempDir() + "/book-road-turned.png"});

    // The large picture is page 1 (then Page Up turns back to it) or on this spread; its bands
    // show on its page once read, the window answering meanwhile.
    const ScreenShot turned = TakeShot(centre);
    const bool onThisSpread =
        !(Share(turned, leftPage, 'G') > 0.005 && Share(turned, rightPage, 'M') > 0.005) &&
        !(Share(turned, leftPage, 'M') > 0.005 && Share(turned, rightPage, 'G') > 0.005);
    if (!onThisSpread) {
        Keys({"Prior"});
        answering(2000, nullptr);
    }
    const bool shown = answering(120000, [&](const ScreenShot& shot) {
        return bands(shot, leftPage) || bands(shot, rightPage);
    });
    EXPECT_TRUE(shown) << "the large picture never took its page; " << ScreenPicture();
    EXPECT_LT(slowest, ScaledTestTime(500)) << "a ping waited " << slowest << " ms";
    std::printf("[ ROAD     ] slowest ping %d ms\n", slowest);
    RunProgram({"import", "-window", "root", TestTempDir() + "/book-road-shown.png"});
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the book"));
}

} // namespace book_road_test
} // namespace
