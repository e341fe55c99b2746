// The user's road to the scanner where SANE takes seconds to list its devices, as it does on a
// machine whose backends look for scanners on the network: the window keeps answering the
// window manager's pings, closes its menu and shows the wait cursor at once and a progress
// window after a second, lists the devices once, and stops the wait on Esc or Cancel without
// leaving SANE's helper process behind.
#include "platform/win32/ProcessStat.h"
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"
#include "tests/support/DisplayConnection.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {
namespace scanner_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using Clock = std::chrono::steady_clock;

int MillisecondsSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The pointer's picture now, as the X server shows it.
std::vector<uint32_t> CursorPicture() {
    static xcb_connection_t* connection = nullptr;
    if (connection == nullptr) {
        connection = ConnectToDisplay();
        std::free(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
    }
    xcb_xfixes_get_cursor_image_reply_t* image = xcb_xfixes_get_cursor_image_reply(
        connection, xcb_xfixes_get_cursor_image(connection), nullptr);
    std::vector<uint32_t> picture;
    if (image != nullptr) {
        const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image);
        picture.assign(pixels, pixels + xcb_xfixes_get_cursor_image_cursor_image_length(image));
        picture.push_back(image->width);
        picture.push_back(image->height);
    }
    std::free(image);
    return picture;
}

// The SANE helper processes the program has, ended and not yet reaped ones among them.
int HelperProcesses(pid_t program) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        ProcessStat stat;
        if (ReadProcessStat(entry.path().string() + "/stat", &stat) &&
            stat.command == "orvalix-sane" && stat.parent == program)
            ++count;
    }
    return count;
}

// The share of an area's pixels that differ from another picture of it.
double Changed(const ScreenShot& shot, const ScreenShot& before) {
    const ScreenRect& area = shot.area;
    int changed = 0;
    for (int y = area.y; y < area.Bottom(); ++y)
        for (int x = area.x; x < area.Right(); ++x)
            if (shot.At(x, y) != before.At(x, y))
                ++changed;
    return static_cast<double>(changed) / std::max(area.width * area.height, 1);
}

// Dialog units as the program lays them out: 6 x 13 pixels make 4 x 8 units.
int UnitsAcross(int units) {
    return units * 6 / 4;
}
int UnitsDown(int units) {
    return units * 13 / 8;
}

class ScannerRoad : public UsersRoad {
protected:
    // SANE with the test backend or none, whose listing takes that many seconds; the program
    // started on a picture, and pinged from then on.
    void StartWithSlowListing(int seconds, bool testBackend) {
        MakeEditingPictures();
        ASSERT_FALSE(m_host.Address().empty());
        UseSlowSaneListing(m_host, seconds, testBackend, SanePatternSettings());
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_NO_FATAL_FAILURE(OpenThePortrait());
        m_process = road_ping::Pinger(m_window.id).Process();
        ASSERT_GT(m_process, 0) << "the main window names no process";
        m_pinger = std::make_unique<road_ping::BackgroundPinger>(m_window.id, 100);
    }
    // The window answered every ping within half a second, and many were answered.
    void ExpectAnsweredThroughout(int atLeast) {
        m_pinger->Stop();
        EXPECT_TRUE(m_pinger->Connected());
        EXPECT_LT(m_pinger->LongestHeldMs(), ScaledTestTime(500))
            << "the program held a ping that long; the longest waited " << m_pinger->LongestMs()
            << " ms";
        EXPECT_GE(m_pinger->Answered(), atLeast);
    }
    void TearDown() override {
        if (m_pinger != nullptr)
            m_pinger->Stop();
        UsersRoad::TearDown();
    }

    CUnansweringSaneHost m_host;
    pid_t m_process = -1;
    std::unique_ptr<road_ping::BackgroundPinger> m_pinger;
};

// With the test backend behind a listing of three seconds: Select Source closes the menu at
// once, shows the wait cursor, then a progress window, and lists the test devices once, however
// often it is asked meanwhile; the source chosen there opens for Acquire without a listing and
// scans a page.
TEST_F(ScannerRoad, SelectSourceAndAcquireKeepTheWindowAnsweringWhileSaneListsSlowly) {
    constexpr int kListingMs = 3000;
    ASSERT_NO_FATAL_FAILURE(StartWithSlowListing(kListingMs / 1000, true));
    // Where the File menu opens, under the menu bar.
    const ScreenRect menu = {m_window.area.x, m_window.area.y + 30, 200, 200};
    MovePointer(m_window.area.CentreX(), m_window.area.CentreY());
    Wait(300);
    const ScreenShot before = TakeShot(menu);
    const std::vector<uint32_t> arrow = CursorPicture();
    Keys({"alt+f"});
    ASSERT_TRUE(
        WaitForShot(menu, [&](const ScreenShot& shot) { return Changed(shot, before) > 0.2; }))
        << "the File menu did not open; " << ScreenPicture();
    const Clock::time_point asked = Clock::now();
    Keys({"r"});
    EXPECT_TRUE(WaitForShot(
        menu, [&](const ScreenShot& shot) { return Changed(shot, before) < 0.02; }, 600))
        << "the File menu stayed on the window; " << ScreenPicture();
    // The wait cursor comes once the listing has taken more than a moment.
    EXPECT_TRUE(WaitForShot(
        menu, [&](const ScreenShot&) { return CursorPicture() != arrow; }, 2000))
        << "no wait cursor";
    // Asked again while the listing runs: nothing is kept for later.
    Keys({"alt+f", "r"});
    EXPECT_TRUE(WaitForWindow("Scanner", 3000).has_value())
        << "no progress window; " << ScreenPicture();
    ASSERT_TRUE(WaitForWindow("Select Source", kListingMs + 8000).has_value())
        << "Select Source shows no picker; " << ScreenPicture();
    EXPECT_LT(MillisecondsSince(asked), kListingMs * 5 / 3) << "the devices were listed twice";
    // The test devices are there: OK takes the first.
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [](const ScreenShot&) {
                                return !WindowShows("Select Source") &&
                                       VisibleProgramWindows() == 1;
                            }))
        << "the picker did not close with its choice; " << ScreenPicture();
    EXPECT_FALSE(WaitForShot(
        m_window.area,
        [](const ScreenShot&) { return WindowShows("Scanner") || WindowShows("Select Source"); },
        kListingMs + 1500))
        << "Select Source ran again; " << ScreenPicture();

    // Acquire opens the chosen source by its name: its dialog comes without a listing, and Scan
    // brings a page into the scan folder.
    const fs::path scans = UserFolder("Scan");
    std::set<fs::path> old;
    if (fs::exists(scans))
        for (const auto& entry : fs::directory_iterator(scans))
            old.insert(entry.path());
    const Clock::time_point acquired = Clock::now();
    Keys({"alt+f", "q"});
    ASSERT_TRUE(WaitForWindow("Scan", kListingMs + 8000).has_value())
        << "File > Acquire shows no source dialog; " << ScreenPicture();
    EXPECT_LT(MillisecondsSince(acquired), kListingMs) << "Acquire listed the devices";
    Keys({"Return"});
    fs::path page;
    EXPECT_TRUE(WaitForShot(
        m_window.area,
        [&](const ScreenShot&) {
            if (fs::exists(scans))
                for (const auto& entry : fs::directory_iterator(scans))
                    if (old.count(entry.path()) == 0)
                        page = entry.path();
            return !page.empty() && WindowShows("Scan");
        },
        15000))
        << "no page came; " << ScreenPicture();
    Keys({"Escape"});
    EXPECT_TRUE(WaitForShot(m_window.area, [](const ScreenShot&) {
        return VisibleProgramWindows() == 1;
    })) << "the source dialog did not close";
    if (!page.empty())
        fs::remove(page);
    ExpectAnsweredThroughout(20);
    EXPECT_EQ(HelperProcesses(m_process), 0) << "the helper outlived the scan";
}

// Without a scanner behind the slow listing: the picker says none was found, and Acquire says
// none could be opened, each after the wait, with the window answering throughout.
TEST_F(ScannerRoad, WithNoScannerASlowListingEndsInTheirMessages) {
    constexpr int kListingMs = 3000;
    ASSERT_NO_FATAL_FAILURE(StartWithSlowListing(kListingMs / 1000, false));
    Keys({"alt+f", "r"});
    const std::optional<FoundWindow> picker = WaitForWindow("Select Source", kListingMs + 8000);
    ASSERT_TRUE(picker.has_value()) << "Select Source shows no picker; " << ScreenPicture();
    // The list's white box gives way to the text that no scanner was found.
    const ScreenRect list = {picker->area.x + UnitsAcross(7), picker->area.y + UnitsDown(18),
                             UnitsAcross(220), UnitsDown(80)};
    // The window is found once it is mapped, which may be before it is drawn.
    int white = 0, dark = 0;
    EXPECT_TRUE(WaitForShot(list,
                            [&](const ScreenShot& shot) {
                                white =
                                    shot.Count(list, [](Rgb pixel) { return pixel.Grey() >= 252; });
                                dark =
                                    shot.Count(list, [](Rgb pixel) { return pixel.Grey() < 100; });
                                return white < list.width * list.height / 4 && dark > 200;
                            }))
        << "the list shows where the text should (" << white << " white pixels, " << dark
        << " dark); " << ScreenPicture();
    Keys({"Escape"});
    EXPECT_TRUE(WaitForShot(m_window.area, [](const ScreenShot&) {
        return VisibleProgramWindows() == 1;
    })) << "the picker did not close";

    // The message comes once the progress window has gone, and takes the keyboard from it; the
    // File menu, open until the keys reach it, is a window of the program too.
    Keys({"alt+f", "q"});
    EXPECT_TRUE(WaitForMessageOver(m_window.id, "Orvalix", kListingMs + 8000).has_value())
        << "File > Acquire said nothing, or its message takes no keys; " << ScreenPicture();
    WaitForStill(m_window.area); // read, as a user reads it before answering
    Keys({"Return"});
    EXPECT_TRUE(
        WaitForShot(m_window.area, [](const ScreenShot&) { return VisibleProgramWindows() == 1; }))
        << "the message did not close; " << ScreenPicture();
    ExpectAnsweredThroughout(30);
    // The helper ends once the message is answered: on a busy machine a moment later.
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) { return HelperProcesses(m_process) == 0; }))
        << HelperProcesses(m_process) << " helpers stay after the message";
}

// A listing that would take half a minute, stopped: by the progress window's Cancel under
// Select Source, by Esc before that window shows under Acquire. The helper goes at once, and
// nothing more is shown: no picker, no message.
TEST_F(ScannerRoad, StoppingASlowListingLeavesNoHelperAndShowsNothingMore) {
    ASSERT_NO_FATAL_FAILURE(StartWithSlowListing(30, true));
    struct Case {
        const char* name;
        std::vector<std::string> command;
        bool escape;
    };
    const Case cases[] = {
        {"Select Source, Cancel", {"alt+f", "r"}, false},
        {"Acquire, Esc", {"alt+f", "q"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keys(c.command);
        ASSERT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
            return HelperProcesses(m_process) == 1;
        })) << "no helper started";
        if (c.escape) {
            Keys({"Escape"});
        } else {
            const std::optional<FoundWindow> progress = WaitForWindow("Scanner", 3000);
            ASSERT_TRUE(progress.has_value()) << "no progress window; " << ScreenPicture();
            // Its Cancel, in the window's lower right corner.
            ClickInWindow(progress->id, UnitsAcross(143 + 25), UnitsDown(32 + 7));
        }
        const Clock::time_point stopped = Clock::now();
        EXPECT_TRUE(WaitForShot(
            m_window.area, [&](const ScreenShot&) { return HelperProcesses(m_process) == 0; },
            3000))
            << "the helper outlived the wait";
        EXPECT_LT(MillisecondsSince(stopped), 2500);
        // The progress window stays its second, then goes, and nothing follows it.
        EXPECT_TRUE(WaitForShot(m_window.area,
                                [](const ScreenShot&) { return VisibleProgramWindows() == 1; }))
            << "the progress window stayed; " << ScreenPicture();
        EXPECT_FALSE(WaitForShot(
            m_window.area, [](const ScreenShot&) { return VisibleProgramWindows() != 1; }, 2000))
            << "something showed after the stop; " << ScreenPicture();
    }
    ExpectAnsweredThroughout(30);
    ExpectAnswering("the stopped listings");
}

} // namespace scanner_road_test
} // namespace
