// The tab control with hidden tabs: which page shows as tabs are hidden, shown and clicked, where
// the strip lies, and that a hidden tab's page never shows.
#include "platform/framework/MFCTabCtrl.h"
#include "platform/framework/DeferWindowPos.h"
#include "tests/support/FrameworkTestSupport.h"

#include <string>

namespace {
namespace mfc_tab_ctrl_test {

// Runs a bottom-tabbed control with three pages inside a visible 300 by 200 popup and checks its
// state after each change. SetUp builds the windows parent first, so every test starts with three
// tabs in place. The tests then hide, show, click, resize or batch-move, and read the result back
// through the control's own queries and the pages' real window state. Click drives the control by
// mouse messages, while Shown condenses page visibility into a string.
class MFCTabCtrlTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                  nullptr));
        ASSERT_TRUE(tabs.Create(CMFCTabCtrl::STYLE_3D_VS2005, RECT{0, 0, 300, 200}, &host, 1025,
                                CMFCTabCtrl::LOCATION_BOTTOM, FALSE));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(pages[i].CreateEx(0, "#32770", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                          tabs.m_hWnd, nullptr));
            tabs.AddTab(&pages[i], kLabels[i], static_cast<UINT>(-1), FALSE);
        }
    }
    void TearDown() override {
        // The tab control and its pages are descendants of the host, so destroying it takes their
        // windows too, before the base fixture is torn down.
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // The indexes of the pages that show.
    std::string Shown() {
        std::string shown;
        for (int i = 0; i < 3; ++i)
            if (pages[i].IsWindowVisible())
                shown += char('0' + i);
        return shown;
    }
    void Click(int tab) {
        RECT rect;
        // A failed assertion here leaves only this helper, not the calling test; no mouse message
        // is then sent.
        ASSERT_TRUE(tabs.GetTabRect(tab, rect));
        const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        tabs.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        tabs.SendMessage(WM_LBUTTONUP, 0, at);
    }

    static constexpr const char* kLabels[3] = {"Database", "File", "EXIF"};
    CWnd host;
    CMFCTabCtrl tabs;
    CWnd pages[3];
};

TEST_F(MFCTabCtrlTest, OnlyTheActiveVisibleTabsPageShows) {
    EXPECT_EQ(tabs.GetActiveTab(), 0);
    EXPECT_EQ(Shown(), "0");
    struct Step {
        const char* name;
        int tab;
        bool show;
        bool activate;
        int active;
        const char* shown;
        int visibleTabs;
    };
    // The steps build on each other, so their order matters. After the first two only tab 1 is
    // visible, the third hides it and leaves -1, and the fourth starts from that empty strip.
    const Step steps[] = {
        {"hiding the active tab moves to the first visible one", 0, false, false, 1, "1", 2},
        {"hiding another tab leaves the active one", 2, false, false, 1, "1", 1},
        {"hiding the last tab leaves none active", 1, false, false, -1, "", 0},
        {"showing a tab with none active activates it", 2, true, false, 2, "2", 1},
        {"showing another tab keeps the active one", 0, true, false, 2, "2", 2},
        {"showing with activation moves to it", 1, true, true, 1, "1", 3},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(tabs.ShowTab(s.tab, s.show, TRUE, s.activate)) << s.name;
        EXPECT_EQ(tabs.GetActiveTab(), s.active) << s.name;
        EXPECT_EQ(Shown(), s.shown) << s.name;
        EXPECT_EQ(tabs.GetVisibleTabsNum(), s.visibleTabs) << s.name;
    }
    // With three tabs the valid indexes are 0 to 2; these two lie just outside either end.
    EXPECT_FALSE(tabs.ShowTab(3));
    EXPECT_FALSE(tabs.ShowTab(-1));
}

TEST_F(MFCTabCtrlTest, ClicksChooseVisibleTabsOnly) {
    Click(2);
    EXPECT_EQ(tabs.GetActiveTab(), 2);
    EXPECT_EQ(Shown(), "2");
    ASSERT_TRUE(tabs.ShowTab(1, FALSE));
    RECT hidden;
    EXPECT_FALSE(tabs.GetTabRect(1, hidden));
    EXPECT_FALSE(tabs.SetActiveTab(1));
    EXPECT_EQ(Shown(), "2");
    // The remaining tabs close up: the third now starts where the second ended.
    RECT first, third;
    ASSERT_TRUE(tabs.GetTabRect(0, first));
    ASSERT_TRUE(tabs.GetTabRect(2, third));
    EXPECT_EQ(third.left, first.right);
    Click(0);
    EXPECT_EQ(Shown(), "0");
}

TEST_F(MFCTabCtrlTest, PagesFillTheAreaBesideTheStrip) {
    RECT area;
    tabs.GetWndArea(area);
    RECT tab;
    ASSERT_TRUE(tabs.GetTabRect(0, tab));
    EXPECT_EQ(area.top, 0);
    // Bottom and right edges are exclusive, so equal values mean that page area and strip touch
    // without gap or overlap.
    EXPECT_EQ(tab.top, area.bottom);
    EXPECT_EQ(tab.bottom, 200);
    RECT page;
    pages[0].GetWindowRect(&page);
    // GetWindowRect answers in screen coordinates; the page must be converted before it can be
    // compared with the area.
    tabs.ScreenToClient(&page);
    EXPECT_EQ(page.left, 0);
    EXPECT_EQ(page.top, 0);
    EXPECT_EQ(page.right, 300);
    EXPECT_EQ(page.bottom, area.bottom);

    // Resized, the page follows; with the strip on top the page sits below it.
    tabs.SetWindowPos(nullptr, 0, 0, 250, 150, SWP_NOZORDER | SWP_NOACTIVATE);
    tabs.SetLocation(CMFCTabCtrl::LOCATION_TOP);
    tabs.GetWndArea(area);
    ASSERT_TRUE(tabs.GetTabRect(0, tab));
    EXPECT_EQ(tab.top, 0);
    EXPECT_EQ(area.top, tab.bottom);
    EXPECT_EQ(area.bottom, 150);
    pages[0].GetWindowRect(&page);
    tabs.ScreenToClient(&page);
    EXPECT_EQ(page.top, area.top);
    EXPECT_EQ(page.right, 250);
    EXPECT_EQ(page.bottom, 150);
}

TEST_F(MFCTabCtrlTest, DeferredMovesWaitForTheEnd) {
    HDWP batch = BeginDeferWindowPos(2);
    ASSERT_NE(batch, nullptr);
    // The call may return a different handle, so the result has to replace the old one.
    batch =
        DeferWindowPos(batch, tabs.m_hWnd, nullptr, 0, 0, 120, 80, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_NE(batch, nullptr);
    RECT before;
    tabs.GetClientRect(&before);
    EXPECT_EQ(before.right, 300);
    EXPECT_TRUE(EndDeferWindowPos(batch));
    RECT after;
    tabs.GetClientRect(&after);
    EXPECT_EQ(after.right, 120);
    EXPECT_EQ(after.bottom, 80);
    // A window that is not one ends the batch, as the system does.
    HDWP failing = BeginDeferWindowPos(1);
    // A batch whose DeferWindowPos failed must not be passed to EndDeferWindowPos, so this handle
    // is left alone.
    EXPECT_EQ(DeferWindowPos(failing, reinterpret_cast<HWND>(0x1234), nullptr, 0, 0, 1, 1, 0),
              nullptr);
    EXPECT_FALSE(EndDeferWindowPos(nullptr));
}

} // namespace mfc_tab_ctrl_test
} // namespace
