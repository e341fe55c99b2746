// The frame's keys on the user's road: a key whose commands the menus show greyed changes
// nothing, wherever the keyboard's focus is, as on Windows, where such a key is still the
// accelerator table's and no window gets it.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

namespace {
namespace accelerator_road_test {

using namespace road_journey;

// On a new profile the file list has no history and stands at the desktop: Back, Forward and
// Up One Level are greyed on the Browse menu. The tabs under the folder tree (Folders, Search)
// take the keyboard by Tab from the tree, and turn with Left and Right; Alt+Right and Alt+Left,
// the keys of the greyed Forward and Back, turn nothing.
TEST_F(UsersRoad, AKeyOfAGreyedCommandDoesNotTurnTheFocusedTabs) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const ScreenRect group = m_layout.TreeItems(); // the tree and its tabs below it
    Click(group.x + 70, group.y + 10);
    ASSERT_TRUE(WaitForStill(m_window.area));
    Keys({"Tab"});
    ASSERT_TRUE(WaitForStill(m_window.area));
    const ScreenShot folders = TakeShot(group);
    // The tabs have the keyboard: Right turns to Search.
    Keys({"Right"});
    ASSERT_TRUE(WaitForShot(group, [&](const ScreenShot& shot) { return shot.rgb != folders.rgb; }))
        << "Tab from the tree did not give the tabs the keyboard; " << ScreenPicture();
    ASSERT_TRUE(WaitForStill(group));
    const ScreenShot search = TakeShot(group);

    struct Case {
        const char* key;
        const char* command;
        const ScreenShot* showing; // the page in front
    };
    const Case kCases[] = {
        {"alt+Left", "Back", &search},
        {"Left", nullptr, &folders}, // the tabs still have the keyboard
        {"alt+Right", "Forward", &folders},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        Keys({c.key});
        ASSERT_TRUE(WaitForStill(group));
        EXPECT_TRUE(TakeShot(group).rgb == c.showing->rgb)
            << (c.command != nullptr
                    ? std::string("the key of the greyed ") + c.command + " turned the tabs; "
                    : std::string("Left did not turn back to Folders; "))
            << ScreenPicture();
    }
    ExpectAnswering("the keys of greyed commands");
}

} // namespace accelerator_road_test
} // namespace
