// The user's road where modal windows end: the window under them takes the keyboard back by
// itself, whatever the window manager has yet to answer.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

namespace {
namespace modal_end_road_test {

namespace fs = std::filesystem;
using namespace road_journey;

// Whether the test holds the window manager still; resumes it when the test leaves, also on a
// failed assertion, so that the desktop can end.
class PausedWindowManager {
public:
    explicit PausedWindowManager(Desktop& desktop) : m_desktop(desktop) {
        m_desktop.PauseWindowManager();
    }
    ~PausedWindowManager() { m_desktop.ResumeWindowManager(); }
    PausedWindowManager(const PausedWindowManager&) = delete;
    PausedWindowManager& operator=(const PausedWindowManager&) = delete;

private:
    Desktop& m_desktop;
};

// OK on the contact sheet runs the job under a progress window the sheet owns; the job's end
// closes the progress window and the sheet one right after the other. The window manager
// focuses the progress window once more while it runs, later than anything the program has
// heard (a late answer to the activation the program asked for it as it showed, on a loaded
// machine), and then answers nothing until both windows are gone. The main window holds the
// keyboard as they go, as the owner of an ended dialog does, without the window manager's
// help: a focus handed over after the sheet unmapped, with the program's older time, was
// refused by the server, and the window manager's fallback, which still counted the gone sheet
// as the main window's modal one, left the focus on nothing.
TEST_F(UsersRoad, TheMainWindowTakesTheKeysBackWhenASheetAndItsProgressEndAtOnce) {
    // Enough pictures that the progress window stays for a while.
    const fs::path in = fs::path(TestTempDir()) / "many";
    const fs::path out = fs::path(TestTempDir()) / "sheet";
    MakePicture(in / "p0.png", "-size 8x8 xc:red");
    for (int i = 1; i < 1200; ++i)
        fs::copy_file(in / "p0.png", in / ("p" + std::to_string(i) + ".png"));
    fs::create_directories(out);
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    Keys({"alt+t", "c"});
    const std::optional<FoundWindow> contact = WaitForWindow("Contact Sheet", 8000);
    ASSERT_TRUE(contact.has_value()) << "Tools > Contact Sheet shows no sheet; " << ScreenPicture();
    WaitForStill(contact->area);
    Keys({"alt+b"});
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value()) << ScreenPicture();
    TypeText(in.string() + "/");
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) { return !WindowShows("Choose a folder:"); }));
    KeysHandled({"Tab", "alt+Down"}, m_window.area);
    TypeText("PNG");
    Keys({"Return"});
    Keys({"alt+r"});
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value()) << ScreenPicture();
    TypeText(out.string() + "/");
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) { return !WindowShows("Choose a folder:"); }));
    WaitForStill(contact->area);

    Keys({"Return"});
    const std::optional<FoundWindow> progress = WaitForWindow("Processing Files", 8000);
    ASSERT_TRUE(progress.has_value()) << "OK shows no progress window; " << ScreenPicture();
    FocusAsTheWindowManager(progress->id);
    {
        PausedWindowManager paused(m_desktop);
        ASSERT_TRUE(WindowShows("Processing Files"))
            << "the job ended before the window manager was held: it needs more pictures";
        const auto start = std::chrono::steady_clock::now();
        while ((WindowShows("Processing Files") || WindowShows("Contact Sheet")) &&
               std::chrono::steady_clock::now() - start <
                   std::chrono::milliseconds(ScaledTestTime(60000)))
            Wait(50);
        ASSERT_FALSE(WindowShows("Contact Sheet")) << "the sheet did not end; " << ScreenPicture();
        EXPECT_TRUE(HoldsFocus(m_window.id))
            << "the sheet ended and the keyboard's focus is on " << FocusedWindowTitle();
    }
    EXPECT_TRUE(fs::exists(out / "Contact Sheet.bmp"));

    // With the window manager back, the main window's menus answer the keys.
    WaitForStill(m_window.area);
    Keys({"alt+t", "h"});
    EXPECT_TRUE(WaitForWindow("Checksums", 8000).has_value())
        << "Tools > Checksums shows no dialog; " << ScreenPicture();
    Keys({"Escape"});
    EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
        return VisibleProgramWindows() == 1;
    })) << "the checksum dialog did not close";
    EXPECT_TRUE(HoldsFocus(m_window.id)) << "the keyboard's focus is on " << FocusedWindowTitle();
}

} // namespace modal_end_road_test
} // namespace
