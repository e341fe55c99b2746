// The frame's centre modes, the routing of commands by mode, the panes-hidden layout and the
// wheel hand-over, in the running program.
#include "tests/app/ui/document/DocumentTestSupport.h"

#include "app/ui/StatusBarProgress.h"
#include "browser/ui/FileListPane.h"
#include "browser/ui/FolderTreeCtrl.h"
#include "core/RasterImage.h"
#include "platform/framework/WindowPlacement.h"
#include "platform/framework/WindowState.h"
#include "platform/framework/WindowSystem.h"
#include "platform/win32/WinInput.h"
#include "resources/ResourceIds.h"
#include "tests/support/TestSupport.h"
#include "viewers/ui/PreviewWindow.h"

namespace {
namespace frame_modes_test {

class FrameModesTest : public ProgramFixture {
protected:
    // The item's state as the menu would show it now.
    bool Enabled(UINT id) {
        BOOL enabled = FALSE, checked = FALSE;
        EXPECT_TRUE(Frame()->MenuBar().GetItemState(id, &enabled, &checked)) << id;
        return enabled != FALSE;
    }
    RECT ScreenRect(CWnd* window) {
        RECT rect;
        window->GetWindowRect(&rect);
        return rect;
    }
    void Escape() {
        MSG message = {View()->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 1, 0, {0, 0}};
        EXPECT_TRUE(AfxPreTranslateInput(&message));
    }
};

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A child that notes the wheel turns it gets.
class WheelRecorder : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_MOUSEWHEEL) {
            ++turns;
            point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            delta = static_cast<short>(HIWORD(wParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int turns = 0;
    POINT point = {0, 0};
    int delta = 0;
};

TEST_F(FrameModesTest, CentreIdsAndRoutingFollowTheMode) {
    CPreviewWnd* preview = Frame()->GetPreviewWnd();
    ASSERT_NE(preview, nullptr);
    // The program starts in browse mode; an image does not change the routing.
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 40, 30), FALSE, nullptr), 1);
    CWnd* front = nullptr;
    EXPECT_EQ(Frame()->GetViewMode(&front), FRAME_MODE_BROWSE);
    EXPECT_EQ(front, preview);
    EXPECT_EQ(preview->GetDlgCtrlID(), static_cast<int>(ID_CENTRE_FRONT));
    EXPECT_EQ(View()->GetDlgCtrlID(), static_cast<int>(ID_CENTRE_HIDDEN));
    EXPECT_FALSE(View()->IsWindowVisible());

    struct Case {
        BOOL browse;
        UINT command;
        bool enabled;
    };
    const Case cases[] = {
        {TRUE, ID_FILE_OPEN, true},        {TRUE, ID_ADJUST_INVERT, false},
        {TRUE, ID_EDIT_UNDO, false},       {TRUE, ID_VIEW_TOOLBAR, true},
        {TRUE, ID_VIEW_FULL_WINDOW, true}, {TRUE, ID_VIEW_FIT, false},
        {FALSE, ID_FILE_OPEN, true},       {FALSE, ID_ADJUST_INVERT, true},
        {FALSE, ID_VIEW_FIT, true},        {FALSE, ID_VIEW_FULL_WINDOW, true},
    };
    for (const Case& c : cases) {
        const int mode = c.browse ? FRAME_MODE_BROWSE : FRAME_MODE_EDIT;
        ASSERT_EQ(Frame()->SetBrowseMode(c.browse), mode);
        EXPECT_EQ(Frame()->GetViewMode(&front), mode);
        EXPECT_EQ(front, c.browse ? static_cast<CWnd*>(preview) : static_cast<CWnd*>(View()));
        EXPECT_EQ(front->GetDlgCtrlID(), static_cast<int>(ID_CENTRE_FRONT));
        CWnd* hidden = c.browse ? static_cast<CWnd*>(View()) : static_cast<CWnd*>(preview);
        EXPECT_EQ(hidden->GetDlgCtrlID(), static_cast<int>(ID_CENTRE_HIDDEN));
        EXPECT_TRUE(front->IsWindowVisible());
        EXPECT_FALSE(hidden->IsWindowVisible());
        EXPECT_EQ(Enabled(c.command), c.enabled) << (c.browse ? "browse " : "edit ") << c.command;
    }
    // Browse mode has no image description in the status bar; edit mode shows the document's.
    Frame()->SetBrowseMode(TRUE);
    EXPECT_EQ(StatusText(), "");
    Frame()->SetBrowseMode(FALSE);
    EXPECT_EQ(StatusText(), "40x30x24 (*)");
}

TEST_F(FrameModesTest, EachCommandReachesItsTargetInEachMode) {
    enum Target {
        Unhandled,
        ToApp,
        ToFrame,
        ToView,
        ToDocument,
        ToPreview,
        ToViewer,
        ToList,
        ToTree
    };
    struct Case {
        UINT command;
        Target browse, edit, viewer;
    };
    // The frame's own, the application's and the lists' commands keep their targets; the rest
    // go to the window in front alone in browse mode and under the viewer, so the preview and
    // the viewer take their own commands and nothing reaches the document or the view there.
    const Case cases[] = {
        {ID_FILE_OPEN, ToApp, ToApp, Unhandled},
        {ID_FILE_OPEN_AS, ToApp, ToApp, Unhandled},
        {ID_APP_ABOUT, ToApp, ToApp, ToApp},
        {ID_APP_EXIT, ToApp, ToApp, ToApp},
        {ID_TOOLS_CATEGORIES, ToFrame, ToFrame, Unhandled},
        {ID_VIEW_TOOLBAR, ToFrame, ToFrame, ToFrame},
        {ID_VIEW_LOOK_BLUE, ToFrame, ToFrame, ToFrame},
        {ID_VIEW_FULL_WINDOW, ToFrame, ToFrame, ToFrame},
        {ID_VIEW_CLOSE_VIEWER, ToFrame, ToFrame, ToFrame},
        // The same id plays the slide show under the viewer.
        {ID_VIEW_FULL_SCREEN, ToFrame, ToFrame, ToViewer},
        {ID_VIEW_NEXT_ITEM, ToPreview, Unhandled, ToViewer},
        {ID_VIEW_SLIDESHOW_PAUSE, Unhandled, Unhandled, ToViewer},
        {ID_VIEW_FIT_WHOLE, Unhandled, Unhandled, ToViewer},
        {ID_VIEW_ZOOM_IN, Unhandled, ToView, Unhandled},
        {ID_ADJUST_INVERT, Unhandled, ToDocument, Unhandled},
        {ID_EDIT_UNDO, Unhandled, ToDocument, Unhandled},
        {ID_LIST_BACK, ToList, ToList, ToList},
        {ID_TREE_REFRESH, ToTree, ToTree, ToTree},
    };
    static_assert(ID_VIEW_FULL_SCREEN == ID_VIEW_SLIDESHOW_PLAY);
    auto reached = [&](UINT command) -> CCmdTarget* {
        AFX_CMDHANDLERINFO info = {nullptr, nullptr};
        return Frame()->OnCmdMsg(command, CN_COMMAND, nullptr, &info) ? info.pTarget : nullptr;
    };
    auto check = [&](const char* mode, Target Case::*column, CWnd* viewer) {
        CCmdTarget* const targets[] = {nullptr,
                                       AfxGetApp(),
                                       Frame(),
                                       View(),
                                       Doc(),
                                       Frame()->GetPreviewWnd(),
                                       viewer,
                                       &Frame()->GetFileListPane()->List(),
                                       &Frame()->GetFolderTreePane()->Tree()};
        for (const Case& c : cases)
            EXPECT_EQ(reached(c.command), targets[c.*column]) << mode << " " << c.command;
    };

    CWnd* front = nullptr;
    ASSERT_EQ(Frame()->GetViewMode(&front), FRAME_MODE_BROWSE);
    check("browse", &Case::browse, nullptr);

    const std::string file = UniqueTestPath(".png");
    ASSERT_TRUE(WritePattern(file, 20, 10));
    ASSERT_TRUE(Open(file));
    EXPECT_EQ(Frame()->GetViewMode(), FRAME_MODE_EDIT) << "opening a file switches to edit mode";
    check("edit", &Case::edit, nullptr);

    Command(ID_VIEW_FULL_SCREEN);
    ASSERT_EQ(Frame()->GetViewMode(&front) & FRAME_MODE_VIEWER, FRAME_MODE_VIEWER);
    check("viewer", &Case::viewer, front);
    Command(ID_VIEW_CLOSE_VIEWER);
    EXPECT_EQ(Frame()->GetViewMode(), FRAME_MODE_EDIT);
}

TEST_F(FrameModesTest, PanesHiddenLayoutCoversTheMonitorAndComesBack) {
    ASSERT_EQ(Frame()->SetBrowseMode(FALSE), FRAME_MODE_EDIT);
    // The status bar is hidden beforehand: leaving the layout must not show it.
    Command(ID_VIEW_STATUS_BAR);
    ASSERT_FALSE(Frame()->IsPaneShown(&Frame()->StatusBar()));
    PumpFor(0);
    const RECT placed = ScreenRect(Frame());
    // The folder tree is in front of its tab group, the search pane behind it.
    CDockablePane* tree = Frame()->PaneById(ID_PANE_FOLDERTREE);
    ASSERT_TRUE(tree->IsWindowVisible());
    ASSERT_FALSE(Frame()->PaneById(ID_PANE_SEARCH)->IsWindowVisible());

    Command(ID_VIEW_FULL_WINDOW);
    PumpFor(0);
    EXPECT_EQ(Frame()->GetViewMode(), FRAME_MODE_EDIT | FRAME_MODE_PANES_HIDDEN);
    EXPECT_TRUE(IsFramePanesHidden());
    EXPECT_FALSE(Frame()->IsPaneShown(&Frame()->MenuBar()));
    EXPECT_FALSE(Frame()->IsPaneShown(&Frame()->ToolBar()));
    MONITORINFO info = {sizeof(MONITORINFO), {}, {}, 0};
    ASSERT_TRUE(
        GetMonitorInfo(MonitorFromWindow(Frame()->m_hWnd, MONITOR_DEFAULTTONEAREST), &info));
    const RECT view = ScreenRect(View());
    EXPECT_TRUE(SameRect(view, info.rcMonitor))
        << view.left << "," << view.top << "," << view.right << "," << view.bottom;
    // No progress bar while the status bar is away.
    {
        CStatusBarProgress progress;
        EXPECT_EQ(progress.Begin(100), 1);
    }

    // Esc leaves the layout: the bars that were shown come back, the hidden one stays hidden.
    Escape();
    PumpFor(0);
    EXPECT_EQ(Frame()->GetViewMode(), FRAME_MODE_EDIT);
    EXPECT_FALSE(IsFramePanesHidden());
    EXPECT_TRUE(Frame()->IsPaneShown(&Frame()->MenuBar()));
    EXPECT_TRUE(Frame()->IsPaneShown(&Frame()->ToolBar()));
    EXPECT_FALSE(Frame()->IsPaneShown(&Frame()->StatusBar()));
    EXPECT_TRUE(SameRect(ScreenRect(Frame()), placed));
    EXPECT_TRUE(tree->IsWindowVisible()) << "the tab in front before is in front again";
    EXPECT_FALSE(Frame()->PaneById(ID_PANE_SEARCH)->IsWindowVisible());
    {
        CStatusBarProgress progress;
        EXPECT_EQ(progress.Begin(100), 0);
        progress.End();
    }
    // Esc without the layout is not the frame's.
    MSG message = {View()->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 1, 0, {0, 0}};
    EXPECT_FALSE(Frame()->PreTranslateMessage(&message));
}

TEST_F(FrameModesTest, LeavingTheLayoutMaximisesAgainAndClosingLeavesItFirst) {
    ASSERT_TRUE(MaximizeWindow(Frame()->m_hWnd));
    PumpFor(50);
    ASSERT_TRUE(IsZoomed(Frame()->m_hWnd));
    Command(ID_VIEW_FULL_WINDOW);
    PumpFor(50);
    EXPECT_FALSE(IsZoomed(Frame()->m_hWnd)) << "the normal window is enlarged, not the maximised";
    Command(ID_VIEW_FULL_WINDOW);
    PumpFor(50);
    EXPECT_TRUE(IsZoomed(Frame()->m_hWnd));
    EXPECT_TRUE(Frame()->IsPaneShown(&Frame()->MenuBar()));

    Command(ID_VIEW_FULL_WINDOW);
    ASSERT_TRUE(IsFramePanesHidden());
    StopApp();
    EXPECT_FALSE(IsFramePanesHidden()) << "closing the frame leaves the layout";
}

TEST_F(FrameModesTest, AWheelTurnReachesTheWindowUnderTheCursorInClientCoordinates) {
    ASSERT_EQ(Frame()->SetBrowseMode(FALSE), FRAME_MODE_EDIT);
    const char* className = "FrameModesWheelRecorder";
    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = className;
    RegisterClass(&wc);
    WheelRecorder recorder;
    ASSERT_TRUE(
        recorder.Create(className, "", WS_CHILD | WS_VISIBLE, RECT{30, 40, 130, 120}, View(), 1));
    PumpFor(20);
    POINT screen = {12, 9};
    ::ClientToScreen(recorder.m_hWnd, &screen);
    // The turn arrives at the view, which has the focus; the recorder lies under the cursor.
    View()->SetFocus();
    MSG message = {View()->m_hWnd,
                   WM_MOUSEWHEEL,
                   MAKEWPARAM(0, static_cast<WORD>(-120)),
                   MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)),
                   0,
                   {0, 0}};
    EXPECT_TRUE(AfxPreTranslateInput(&message));
    EXPECT_EQ(recorder.turns, 1);
    EXPECT_EQ(recorder.point.x, 12);
    EXPECT_EQ(recorder.point.y, 9);
    EXPECT_EQ(recorder.delta, -120);
    // A turn addressed to the window under the cursor is its own to dispatch.
    message.hwnd = recorder.m_hWnd;
    EXPECT_FALSE(AfxPreTranslateInput(&message));
    EXPECT_EQ(recorder.turns, 1);
    // Outside every window of the program nothing is handed on.
    message.hwnd = View()->m_hWnd;
    message.lParam = MAKELPARAM(static_cast<WORD>(30000), static_cast<WORD>(30000));
    EXPECT_FALSE(AfxPreTranslateInput(&message));
    recorder.DestroyWindow();
}

} // namespace frame_modes_test
} // namespace
