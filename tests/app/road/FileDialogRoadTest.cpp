// The user's road through the open dialog over a folder of twenty thousand files: the folder
// typed into File > Open, listed, paged through to its end, and a name typed and opened, the
// window answering the window manager's pings all along.
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {
namespace file_dialog_road_test {

namespace fs = std::filesystem;
using namespace road_journey;

bool Dark(Rgb pixel) {
    return pixel.Grey() < 100;
}

class FileDialogRoad : public UsersRoad {
protected:
    void TearDown() override {
        if (m_pinger != nullptr)
            m_pinger->Stop();
        UsersRoad::TearDown();
    }
    // The pings since the last check were all answered within the bound, and some were.
    void ExpectAnswered(const char* step) {
        SCOPED_TRACE(step);
        EXPECT_LT(m_pinger->LongestHeldMs(), ScaledTestTime(300))
            << "the program held a ping " << m_pinger->LongestHeldMs() << " ms; "
            << ScreenPicture();
        EXPECT_GT(m_pinger->Answered(), 0);
        std::printf("[ ROAD     ] %s: slowest ping %d ms, held by the program %d ms\n", step,
                    m_pinger->LongestMs(), m_pinger->LongestHeldMs());
        m_pinger->Restart();
    }

    std::unique_ptr<road_ping::BackgroundPinger> m_pinger;
};

// The folder as the exerciser's is: small pictures of two formats with a note among every ten,
// and one red picture, named to sort among them, that the user opens.
TEST_F(FileDialogRoad,
       TheOpenDialogListsPagesAndOpensFromTwentyThousandFilesWhileTheWindowAnswers) {
    const fs::path folder = fs::path(Home()) / "Pictures" / "multitude";
    const fs::path made = fs::path(TestTempDir()) / "made";
    MakePictures({{made / "tiny.png", "-size 8x8 xc:gray"},
                  {made / "tiny.jpg", "-size 8x8 xc:gray"},
                  {folder / "m_red.png", "-size 64x48 xc:red"}});
    std::string png, jpg;
    ASSERT_TRUE(ReadWholeFile((made / "tiny.png").string(), png));
    ASSERT_TRUE(ReadWholeFile((made / "tiny.jpg").string(), jpg));
    for (int i = 0; i < 20000; ++i) {
        char name[32];
        const char* extension = i % 10 == 9 ? "txt" : i % 10 == 4 ? "jpg" : "png";
        std::snprintf(name, sizeof name, "f%05d.%s", i, extension);
        const std::string bytes = i % 10 == 9   ? "Note " + std::to_string(i) + "\n"
                                  : i % 10 == 4 ? jpg
                                                : png;
        ASSERT_TRUE(WriteWholeFile((folder / name).string(), bytes)) << name;
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    m_pinger = std::make_unique<road_ping::BackgroundPinger>(m_window.id, 50);

    // File > Open, and the folder typed into its name box.
    Keys({"alt+f", "o"});
    const std::optional<FoundWindow> open = WaitForWindow("Open");
    ASSERT_TRUE(open.has_value()) << ScreenPicture();
    const ScreenRect dialog = open->area;
    WaitForStill(dialog);
    ExpectAnswered("File > Open");
    // The type box at the foot: its last type, All files, then the folder typed into the name
    // box above it.
    const int nameY = dialog.Bottom() - 54;
    const int windows = VisibleProgramWindows();
    Click(dialog.x + dialog.width / 2, dialog.Bottom() - 24);
    ASSERT_TRUE(WaitForShot(
        dialog, [&](const ScreenShot&) { return VisibleProgramWindows() == windows + 1; }))
        << "the type box shows no list; " << ScreenPicture();
    Keys({"End", "Return"});
    ASSERT_TRUE(
        WaitForShot(dialog, [&](const ScreenShot&) { return VisibleProgramWindows() == windows; }))
        << "the type list stayed open; " << ScreenPicture();
    Click(dialog.x + dialog.width / 2, nameY);
    TypeText(folder.string());
    Keys({"Return"});
    // The rows' area of the list, under the folder's bar and above the name box.
    const ScreenRect rows = {dialog.x + 110, dialog.y + 64, dialog.width - 126,
                             dialog.height - 140};
    ASSERT_TRUE(WaitForShot(
        rows, [&](const ScreenShot& shot) { return shot.Count(rows, Dark) > 30; },
        static_cast<int>(ScaledTestTime(30000))))
        << "the folder lists nothing; " << ScreenPicture();
    ASSERT_TRUE(WaitForStill(rows, static_cast<int>(ScaledTestTime(30000)))) << ScreenPicture();
    ExpectAnswered("the folder listed");

    // A row chosen, then Page Down and End: the list moves on to the folder's end.
    Click(rows.CentreX(), rows.y + 8);
    KeysHandled({"Home"}, rows);
    const ScreenShot top = TakeShot(rows);
    for (int page = 0; page < 5; ++page)
        KeysHandled({"Next"}, rows);
    const ScreenShot paged = TakeShot(rows);
    EXPECT_NE(paged.rgb, top.rgb) << "Page Down did not move the list; " << ScreenPicture();
    KeysHandled({"End"}, rows);
    const ScreenShot end = TakeShot(rows);
    EXPECT_NE(end.rgb, paged.rgb) << "End did not move the list; " << ScreenPicture();
    const std::vector<Band> last = OneHighlightedRow(rows);
    ASSERT_EQ(last.size(), 1u) << "no last row chosen; " << ScreenPicture();
    EXPECT_GT(last[0].top, rows.y + rows.height / 2)
        << "End left the list at its top; " << ScreenPicture();
    ExpectAnswered("Page Down and End");

    // The red picture's name typed over what the list chose, and opened with Enter.
    Click(dialog.x + dialog.width / 2, nameY);
    Keys({"ctrl+a"});
    TypeText("m_red.png");
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(
        m_window.area, [&](const ScreenShot&) { return !WindowShows("Open"); },
        static_cast<int>(ScaledTestTime(10000))))
        << "the dialog stays; " << ScreenPicture();
    const ScreenRect middle = Middle(m_layout.Centre());
    EXPECT_TRUE(WaitForShot(
        middle, [&](const ScreenShot& shot) { return Share(shot, middle, 'R') > 0.95; },
        static_cast<int>(ScaledTestTime(10000))))
        << "the chosen picture is not shown; " << ScreenPicture();
    ExpectAnswered("the name typed and opened");
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the open dialog"));
}

} // namespace file_dialog_road_test
} // namespace
