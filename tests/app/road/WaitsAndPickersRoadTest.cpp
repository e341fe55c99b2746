// The user's road through small windows: the scanner's progress window, closed by its title
// bar's close button, which stops the wait as its Cancel does.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {
namespace waits_and_pickers_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using Clock = std::chrono::steady_clock;

int MillisecondsSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class WaitsAndPickersRoad : public UsersRoad {};

// File > Select Source with SANE listing for half a minute, a picture open: the progress window's
// close button in its title bar stops the wait at once, and nothing shows after it.
TEST_F(WaitsAndPickersRoad, TheScannerWaitsCloseButtonStopsTheWait) {
    CUnansweringSaneHost host;
    ASSERT_FALSE(host.Address().empty());
    UseSlowSaneListing(host, 30, true, SanePatternSettings());
    MakeEditingPictures();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // The scanner's commands are the editor's: a picture open.
    ASSERT_NO_FATAL_FAILURE(OpenThePortrait());
    Keys({"alt+f", "r"});
    const std::optional<FoundWindow> progress = WaitForWindow("Scanner", 8000);
    ASSERT_TRUE(progress.has_value()) << "no progress window; " << ScreenPicture();
    WaitForStill(progress->area);
    // The close button at the right end of the title bar, above the client area.
    const Clock::time_point stopped = Clock::now();
    Click(progress->area.Right() - 9, progress->area.y - 10);
    EXPECT_TRUE(WaitForShot(
        m_window.area, [](const ScreenShot&) { return !WindowShows("Scanner"); }, 5000))
        << "the close button left the wait running; " << ScreenPicture();
    EXPECT_LT(MillisecondsSince(stopped), ScaledTestTime(2500));
    EXPECT_FALSE(WaitForShot(
        m_window.area, [](const ScreenShot&) { return VisibleProgramWindows() != 1; }, 2000))
        << "something showed after the stop; " << ScreenPicture();
    ExpectAnswering("the closed wait");
}

} // namespace waits_and_pickers_road_test
} // namespace
