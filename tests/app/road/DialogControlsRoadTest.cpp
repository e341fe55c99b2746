// The user's road through the dialogs' letters and buttons: on a property sheet only the page
// shown answers to its letters, a check box takes a click anywhere in its rectangle, and the
// open dialog's Cancel acts on the first click while the name box offers its suggestions.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {
namespace dialog_controls_road_test {

namespace fs = std::filesystem;
using namespace road_journey;

class BatchSheetRoad : public UsersRoad {
protected:
    // Tools > Batch Conversion, on its first page.
    std::optional<FoundWindow> OpenSheet() {
        Keys({"alt+t", "b"});
        std::optional<FoundWindow> sheet = WaitForWindow("Batch Conversion", 8000);
        EXPECT_TRUE(sheet.has_value())
            << "Tools > Batch Conversion shows no sheet; " << ScreenPicture();
        if (sheet.has_value())
            WaitForStill(sheet->area);
        return sheet;
    }
    // The Processing tab is the right half of the row of tabs along the sheet's top.
    static void ShowProcessing(const FoundWindow& sheet) {
        ClickInWindow(sheet.id, sheet.area.width * 3 / 4, 19);
        WaitForStill(sheet.area);
    }
    // The square of a check box of the conversion page whose left edge is at the place, in the
    // page's dialog units (6 by 13 pixels make 4 by 8); the page lies 7 pixels in from the
    // sheet's left and 31 down, below the tabs.
    static ScreenRect CheckSquare(const FoundWindow& sheet, int x, int y) {
        return {sheet.area.x + 7 + x * 6 / 4 + 3, sheet.area.y + 31 + y * 13 / 8 + 3, 7, 9};
    }
    static bool Ticked(const FoundWindow& sheet, int x, int y) {
        const ScreenRect square = CheckSquare(sheet, x, y);
        return TakeShot(square).Count(square, [](Rgb pixel) { return pixel.Grey() < 90; }) > 6;
    }
    bool BecomesTicked(const FoundWindow& sheet, int x, int y) {
        return WaitForShot(CheckSquare(sheet, x, y),
                           [&](const ScreenShot&) { return Ticked(sheet, x, y); });
    }
};

// The Files page's letters press its own buttons while the Processing page's check boxes with the
// same letters lie hidden behind it (B&rowse and &Resize); once the Processing page shows, the
// letter ticks its box (R&otate) rather than going to the hidden &Output folder.
TEST_F(BatchSheetRoad, OnlyThePageShownAnswersToItsLetters) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::optional<FoundWindow> sheet = OpenSheet();
    ASSERT_TRUE(sheet.has_value());

    Keys({"alt+r"});
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value())
        << "Alt+R did not press the output folder's Browse; " << ScreenPicture();
    Keys({"Escape"});
    ASSERT_TRUE(WaitForShot(sheet->area,
                            [&](const ScreenShot&) { return !WindowShows("Choose a folder:"); }));

    ShowProcessing(*sheet);
    ASSERT_FALSE(Ticked(*sheet, 14, 19)) << "Alt+R on the Files page ticked Resize";
    ASSERT_FALSE(Ticked(*sheet, 14, 109)) << ScreenPicture();
    Keys({"alt+o"});
    EXPECT_TRUE(BecomesTicked(*sheet, 14, 109))
        << "Alt+O left Rotate as it was; " << ScreenPicture();
}

// A click at the far right of a check box's rectangle, well right of its text, ticks it as a
// click on its square does (Resize and Rotate are 130 dialog units wide, their texts short).
TEST_F(BatchSheetRoad, ACheckBoxTakesAClickAnywhereInItsRectangle) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::optional<FoundWindow> sheet = OpenSheet();
    ASSERT_TRUE(sheet.has_value());
    ShowProcessing(*sheet);
    ASSERT_FALSE(Ticked(*sheet, 14, 19)) << ScreenPicture();

    // 120 units along and in the middle of its 10 units' height.
    ClickInWindow(sheet->id, 7 + (14 + 120) * 6 / 4, 31 + (2 * 19 + 10) * 13 / 16);
    EXPECT_TRUE(BecomesTicked(*sheet, 14, 19))
        << "a click right of Resize's text left it unticked; " << ScreenPicture();
    ClickInWindow(sheet->id, 7 + (14 + 120) * 6 / 4, 31 + (2 * 19 + 10) * 13 / 16);
    EXPECT_TRUE(WaitForShot(CheckSquare(*sheet, 14, 19),
                            [&](const ScreenShot&) { return !Ticked(*sheet, 14, 19); }))
        << "a second click did not take the tick away; " << ScreenPicture();
}

// A letter typed into the open dialog's name box opens its list of suggestions; one click on
// Cancel closes the dialog, not only the list.
TEST_F(UsersRoad, CancelActsOnTheFirstClickWhileTheNameBoxSuggests) {
    const fs::path home = Home();
    fs::create_directories(home / "documents");
    const fs::path before = fs::current_path();
    fs::current_path(home);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    fs::current_path(before);

    Keys({"ctrl+o"});
    const std::optional<FoundWindow> open = WaitForWindow("Open");
    ASSERT_TRUE(open.has_value()) << ScreenPicture();
    const ScreenRect dialog = open->area;
    WaitForStill(dialog);
    const int windows = VisibleProgramWindows();
    // The name box above the type box along the foot of the dialog; Cancel right of the type box.
    Click(dialog.x + dialog.width / 2, dialog.Bottom() - 54);
    TypeText("d");
    ASSERT_TRUE(WaitForShot(
        dialog, [&](const ScreenShot&) { return VisibleProgramWindows() == windows + 1; }))
        << "the name box offers no suggestions; " << ScreenPicture();
    Click(dialog.Right() - 40, dialog.Bottom() - 24);
    EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) { return !WindowShows("Open"); }))
        << "the first click on Cancel left the dialog open; " << ScreenPicture();
}

} // namespace dialog_controls_road_test
} // namespace
