// The user's road through the main frame's quieter promises: an idle window uses no processor,
// the menus and the keys agree on what acts, and a file that does not open says which and why
// and leaves the user where they were.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

namespace {
namespace frame_road_test {

namespace fs = std::filesystem;
using namespace road_journey;

class FrameRoad : public UsersRoad {
protected:
    // The highlighted height of the list's rows, in rows of the first's height.
    int HighlightedListRows(const Band& first) {
        const ScreenRect rows = m_layout.ListRows();
        int height = 0;
        for (const Band& band : HighlightedRows(TakeShot(rows), rows))
            height += band.height;
        return (height + first.height / 2) / first.height;
    }
    // Whether a window of that title comes up within a moment.
    static bool Comes(const std::string& title) { return WaitForWindow(title, 2500).has_value(); }
    // The centre shows a picture of one pure colour in its middle.
    bool CentreShows(char colour) {
        const ScreenRect middle = Middle(m_layout.Centre());
        return WaitForShot(
            middle, [&](const ScreenShot& shot) { return Share(shot, middle, colour) > 0.95; });
    }
};

TEST_F(FrameRoad, AnIdleViewAtFitInWindowLeavesTheProcessorAlone) {
    // A photo far larger than the view: its fitted zoom is none of the zoom box's steps.
    const fs::path photo = fs::path(Home()) / "Pictures" / "large.jpg";
    MakePicture(photo, "-size 3000x2000 gradient:red-blue -quality 90");
    ASSERT_NO_FATAL_FAILURE(StartProgram(photo.string()));
    Keys({"alt+v", "n"});
    ASSERT_NO_FATAL_FAILURE(ExpectIdle());
}

TEST_F(FrameRoad, InEditModeTheListsCommandsActFromMenuAndKeysWhileTheListHasTheFocus) {
    const fs::path pictures = fs::path(Home()) / "Pictures";
    MakePictures({{pictures / "a_red.png", "-size 64x48 xc:red"},
                  {pictures / "b_green.png", "-size 64x48 xc:lime"},
                  {pictures / "c_blue.png", "-size 64x48 xc:blue"}});
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    std::vector<Band> first;
    ASSERT_NO_FATAL_FAILURE(OpenPictures(&first));
    // The first picture opened for editing, then the second clicked in the list.
    Keys({"Return"});
    ASSERT_TRUE(CentreShows('R')) << "the picture did not open; " << ScreenPicture();
    const int listX = m_layout.ListRows().x + 60;
    Click(listX, ListRowY(first[0], 1));
    WaitForStill(m_window.area);

    // Browse > Delete acts on the list's file: it asks before the Trash takes it.
    Keys({"alt+b", "d"});
    EXPECT_TRUE(Comes("Delete")) << "Browse > Delete is greyed; " << ScreenPicture();
    Keys({"Escape"});
    WaitForStill(m_window.area);
    // So does the list's Del key, the key the menu names.
    Click(listX, ListRowY(first[0], 1));
    WaitForStill(m_window.area);
    Keys({"Delete"});
    EXPECT_TRUE(Comes("Delete")) << "Del asked nothing; " << ScreenPicture();
    Keys({"Escape"});
    WaitForStill(m_window.area);
    // Ctrl+A selects every row, as Browse > Select All would.
    Click(listX, ListRowY(first[0], 1));
    WaitForStill(m_window.area);
    Keys({"ctrl+a"});
    WaitForStill(m_window.area);
    EXPECT_EQ(HighlightedListRows(first[0]), 3) << ScreenPicture();

    // With the focus in the picture the list's commands rest, on the menu and on the keys.
    const ScreenRect centre = m_layout.Centre();
    Click(centre.CentreX(), centre.y + 20);
    WaitForStill(m_window.area);
    Keys({"alt+b", "d"});
    EXPECT_FALSE(Comes("Delete")) << "Browse > Delete acted from the picture; " << ScreenPicture();
    Keys({"Escape", "Escape"});
    WaitForStill(m_window.area);
    Keys({"Delete"});
    EXPECT_FALSE(Comes("Delete")) << "Del acted from the picture; " << ScreenPicture();
    EXPECT_TRUE(CentreShows('R')) << "the picture in edit mode is gone; " << ScreenPicture();
    for (const char* name : {"a_red.png", "b_green.png", "c_blue.png"})
        EXPECT_TRUE(fs::exists(pictures / name)) << name;
}

TEST_F(FrameRoad, FilesThatDoNotOpenSaySoAndTheBrowserStaysInFront) {
    const fs::path pictures = fs::path(Home()) / "Pictures";
    MakePictures({{pictures / "c_green.png", "-size 64x48 xc:lime"},
                  {pictures / "d_secret.png", "-size 64x48 xc:blue"}});
    // A picture cut short after its header, an empty one, and one its user may not read (the
    // program runs without the superuser's way past the permissions).
    WriteWholeFile((pictures / "a_cut.png").string(),
                   FileBytes((pictures / "c_green.png").string()).substr(0, 60));
    WriteWholeFile((pictures / "b_empty.jpg").string(), "");
    fs::permissions(pictures / "d_secret.png", fs::perms::none);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    std::vector<Band> first;
    ASSERT_NO_FATAL_FAILURE(OpenPictures(&first));
    const int listX = m_layout.ListRows().x + 60;
    // Each double-click gives a message over the window; OK takes it away, and the browser is
    // still in front: the preview shows the next picture clicked.
    auto opensOnlyAMessage = [&](int row, const char* title) {
        SCOPED_TRACE(row);
        DoubleClick(listX, ListRowY(first[0], row));
        ASSERT_TRUE(WaitForMessageOver(m_window.id, title).has_value())
            << "no message, or it takes no keys; " << ScreenPicture();
        WaitForStill(m_window.area); // read, as a user reads it before answering
        Keys({"Return"});
        ASSERT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
            return VisibleProgramWindows() == 1;
        })) << ScreenPicture();
        Click(listX, ListRowY(first[0], 2));
        WaitForStill(m_window.area);
        EXPECT_TRUE(CentreShows('G')) << "the browser left the front; " << ScreenPicture();
    };
    ASSERT_NO_FATAL_FAILURE(opensOnlyAMessage(0, "Orvalix"));        // the cut picture
    ASSERT_NO_FATAL_FAILURE(opensOnlyAMessage(1, "Orvalix"));        // the empty one
    ASSERT_NO_FATAL_FAILURE(opensOnlyAMessage(3, "File Operation")); // the unreadable one

    // File > Open of the unreadable one says so too, and the browser stays.
    Keys({"ctrl+o"});
    ASSERT_TRUE(WaitForWindow("Open").has_value()) << ScreenPicture();
    TypeText((pictures / "d_secret.png").string());
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(
        m_window.area,
        [&](const ScreenShot&) { return !WindowShows("Open") && VisibleProgramWindows() == 2; }))
        << "File > Open said nothing; " << ScreenPicture();
    EXPECT_TRUE(WaitForFocusToLeave(m_window.id)) << "the message takes no keys";
    WaitForStill(m_window.area); // read, as a user reads it before answering
    Keys({"Return"});
    WaitForStill(m_window.area);
    Click(listX, ListRowY(first[0], 2));
    WaitForStill(m_window.area);
    EXPECT_TRUE(CentreShows('G')) << "the browser left the front; " << ScreenPicture();
    ExpectAnswering("the files that did not open");
    fs::permissions(pictures / "d_secret.png", fs::perms::owner_all);
}

} // namespace frame_road_test
} // namespace
