// The user's road through the dialogs' letters and buttons: on a property sheet only the page
// shown answers to its letters, and a check box takes a click anywhere in its rectangle.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

namespace {
namespace dialog_controls_road_test {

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

} // namespace dialog_controls_road_test
} // namespace
