// The user's road through small windows: the scanner's progress window, closed by its title
// bar's close button, which stops the wait as its Cancel does; Tools > Set File Times, whose
// date and time fields take the digits typed into them when Enter sets the times; and the About
// box, whose picture is drawn without one painter in another's way.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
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

// Dialog units as the program lays them out: 6 x 13 pixels make 4 x 8 units.
int UnitsAcross(int units) {
    return units * 6 / 4;
}
int UnitsDown(int units) {
    return units * 13 / 8;
}

// A file's last-write time, "YYYY-MM-DD hh:mm:ss" in UTC (the tests' time zone).
std::string LastWrite(const fs::path& file) {
    struct stat facts = {};
    if (::stat(file.c_str(), &facts) != 0)
        return "(no file)";
    std::tm parts = {};
    gmtime_r(&facts.st_mtime, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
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

// Tools > Set File Times over a folder of one file: digits typed into the Modified fields after
// a click on them, then Enter (the dialog's Set Times), give the file that time; a field given
// one digit where a second may follow takes it as the whole field, as the fields show it.
TEST_F(WaitsAndPickersRoad, DigitsTypedIntoSetFileTimesReachTheFileOnEnter) {
    const fs::path folder = fs::path(Home()) / "dated";
    fs::create_directories(folder);
    ASSERT_TRUE(WriteWholeFile((folder / "a.txt").string(), "a"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Keys({"alt+t", "t"});
    const std::optional<FoundWindow> dialog = WaitForWindow("Set File Times", 8000);
    ASSERT_TRUE(dialog.has_value()) << "Tools > Set File Times shows nothing; " << ScreenPicture();
    WaitForStill(dialog->area);
    Keys({"alt+b"});
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value()) << ScreenPicture();
    TypeText(folder.string() + "/");
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(dialog->area,
                            [](const ScreenShot&) { return !WindowShows("Choose a folder:"); }));
    WaitForStill(dialog->area);

    // The Modified row's pickers: the date's month begins its text, the time's hours begin
    // it and its minutes follow the first colon.
    const int row = UnitsDown(171 + 7);
    const int month = UnitsAcross(80) + 8, hours = UnitsAcross(165) + 8;
    const int minutes = UnitsAcross(165) + 28;
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> typed; // a click's x, then the digits
        const char* expected;
    };
    const Case cases[] = {
        {"a whole date and time", {{month, "03202021"}, {hours, "093015"}}, "2021-03-20 09:30:15"},
        {"one digit of the minutes", {{minutes, "4"}}, "2021-03-20 09:04:15"},
        {"one digit of the month", {{month, "1"}}, "2021-01-20 09:04:15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [x, digits] : c.typed) {
            ClickInWindow(dialog->id, x, row);
            TypeText(digits);
        }
        Keys({"Return"});
        EXPECT_TRUE(WaitForShot(
            dialog->area,
            [&](const ScreenShot&) { return LastWrite(folder / "a.txt") == c.expected; }, 5000))
            << "the file's time is " << LastWrite(folder / "a.txt") << "; " << ScreenPicture();
    }
}

// Help > About, opened twice: the program says nothing of painters fighting over a bitmap while
// it draws the box's picture.
TEST_F(WaitsAndPickersRoad, TheAboutBoxDrawsItsPictureWithoutAPainterInTheWay) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    for (int time = 0; time < 2; ++time)
        ExpectAnswering("Help > About");
    EXPECT_EQ(m_program->Log().find("QPainter"), std::string::npos) << m_program->Log();
}

} // namespace waits_and_pickers_road_test
} // namespace
