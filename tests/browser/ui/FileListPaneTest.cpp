// The file list pane: its tool bar over the list, the buttons and the menu button running the
// list's commands with the list's states, and the layout.
#include "browser/ui/FileListPane.h"

#include "platform/framework/FrameWnd.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace file_list_pane_test {

namespace fs = std::filesystem;

// The command id is kept in the action's data. The isValid() test comes first because toUInt() on
// empty data gives 0, so an action without an id would otherwise match a search for command 0.
// Null means that no button carries the id, which the menu button test relies on.
QAction* ActionOf(QToolBar* bar, UINT command) {
    for (QAction* action : bar->actions())
        if (action->data().isValid() && action->data().toUInt() == command)
            return action;
    return nullptr;
}

// The same search over a menu's own items; items inside a submenu are not looked at, so a command
// placed there comes back as null.
QAction* MenuItem(QMenu* menu, UINT command) {
    for (QAction* action : menu->actions())
        if (action->data().isValid() && action->data().toUInt() == command)
            return action;
    return nullptr;
}

// Each test gets a new pane in a 400 by 500 host window and a new folder on disk. Show() puts a
// folder into the pane's list and waits for its rows.
class FileListPaneTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        host = CreateWindowEx(0, "#32770", "host", WS_POPUP | WS_VISIBLE, 0, 0, 400, 500, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(host, nullptr);
        pane = std::make_unique<CFileListPane>();
        ASSERT_TRUE(pane->Create("Files", CWnd::FromHandle(host), RECT{0, 0, 400, 500}, TRUE, 1002,
                                 WS_CHILD | WS_VISIBLE));
        pane->SetWindowPos(nullptr, 0, 0, 400, 500, SWP_NOZORDER);
        folder = UniqueTestPath("-pane");
        // The folder has three entries, sub, a.txt and b.txt, hence the row count 3 in the tests;
        // sub stays empty and gives 0. The unnamed streams close at the end of their statements,
        // so both files are written before a list reads the folder.
        fs::create_directories(folder / "sub");
        std::ofstream(folder / "a.txt") << "a";
        std::ofstream(folder / "b.txt") << "b";
    }
    // The order matters: the pane's window goes before its object and before the host, and the
    // folder is removed only when no list shows it any more.
    void TearDown() override {
        if (pane->m_hWnd != nullptr)
            pane->DestroyWindow();
        pane.reset();
        DestroyWindow(host);
        fs::remove_all(folder);
        FrameworkTest::TearDown();
    }
    // Parses the path to an id list, attaches a new controller to it and hands that to the list by
    // message. The rows may arrive later, so messages are pumped until enough are there.
    void Show(const fs::path& path, int rows) {
        CFileListCtrl& list = pane->List();
        PIDLIST_ABSOLUTE idList = nullptr;
        ASSERT_TRUE(SUCCEEDED(SHParseDisplayName(path.c_str(), &idList)));
        CFolderController* controller = CreateFolderController(FOLDER_CONTROLLER_SHELL);
        ASSERT_TRUE(controller->Attach(list.m_hWnd, nullptr, idList, 0));
        SHFree(idList);
        list.SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
        QElapsedTimer timer;
        timer.start();
        // The wait ends at the first count that reaches rows, or after five seconds, and the check
        // below then wants the exact number. With rows 0 the loop never runs, so earlier rows must
        // be gone by the time SendMessage returns.
        while (list.CListCtrl::GetItemCount() < rows && timer.elapsed() < 5000)
            PumpFor(5);
        ASSERT_EQ(list.CListCtrl::GetItemCount(), rows);
    }

    HWND host = nullptr;
    std::unique_ptr<CFileListPane> pane;
    fs::path folder;
};

TEST_F(FileListPaneTest, TheToolBarSitsOverTheListAndRunsTheListsCommands) {
    CFileListCtrl& list = pane->List();
    ASSERT_NE(list.m_hWnd, nullptr);
    EXPECT_EQ(GetDlgCtrlID(list.m_hWnd), 1023);
    QToolBar* bar = pane->ToolBar().Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(list.IsDropTargetRegistered());

    // Layout: the bar across the top, the list below it over the rest.
    int height = pane->ToolBar().GetFixedHeight();
    ASSERT_GT(height, 0);
    RECT bounds = {};
    GetWindowRect(list.m_hWnd, &bounds);
    // GetWindowRect answers in screen coordinates, so the corner is converted to the pane's before
    // it is compared. With a bar 30 high, the list would have to start at 30 and be 470 high.
    POINT topLeft = {bounds.left, bounds.top};
    ScreenToClient(pane->m_hWnd, &topLeft);
    EXPECT_EQ(topLeft.y, height);
    EXPECT_EQ(bounds.bottom - bounds.top, 500 - height);
    EXPECT_EQ(bounds.right - bounds.left, 400);

    // The buttons' states come from the list: nothing to go back to yet.
    Show(folder, 3);
    // A second folder gives Back somewhere to go, while Forward stays empty until Back has been
    // used.
    Show(folder / "sub", 0);
    QAction* back = ActionOf(bar, ID_LIST_BACK);
    QAction* forward = ActionOf(bar, ID_LIST_FORWARD);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(forward, nullptr);
    // The application's loop brings them up to date at its idle turns, through every window.
    auto idleTurn = [&] {
        PumpFor(20);
        // The descendants' message does not reach the pane itself, so the pane gets its own on the
        // next line.
        pane->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
        pane->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    };
    idleTurn();
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    back->trigger();
    QElapsedTimer timer;
    timer.start();
    // The list starts from the 0 rows of sub, so a count of 3 shows that the first folder is back.
    while (list.CListCtrl::GetItemCount() != 3 && timer.elapsed() < ScaledTestTime(5000))
        PumpFor(5);
    ASSERT_EQ(list.CListCtrl::GetItemCount(), 3) << "back through the tool bar";
    EXPECT_FALSE(forward->isEnabled()) << "no idle turn yet";
    idleTurn();
    EXPECT_TRUE(forward->isEnabled());
    EXPECT_EQ(back->toolTip().toStdString(), "Back");
}

TEST_F(FileListPaneTest, TheMenuButtonDropsTheListsMenuDown) {
    QToolBar* bar = pane->ToolBar().Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(ActionOf(bar, ID_LIST_MENU), nullptr) << "the button has no command of its own";
    QMenu* menu = pane->ToolBar().GetButtonMenu();
    ASSERT_NE(menu, nullptr);
    QAction* selectAll = MenuItem(menu, ID_LIST_SELECT_ALL);
    QAction* selectNone = MenuItem(menu, ID_LIST_SELECT_NONE);
    ASSERT_NE(selectAll, nullptr);
    ASSERT_NE(selectNone, nullptr);
    ASSERT_NE(MenuItem(menu, ID_LIST_OPTIONS), nullptr);

    Show(folder, 3);
    // Emitting the signal refreshes the item states as opening the menu would, with no popup on
    // screen. It has to be emitted again after the selection changes.
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(selectAll->isEnabled());
    EXPECT_FALSE(selectNone->isEnabled()) << "nothing selected yet";
    selectAll->trigger();
    EXPECT_EQ(pane->List().GetSelectedCount(), 3u);
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(selectNone->isEnabled());
}

// A main window that notes the prompts it is asked to show.
class CPromptFrame : public CWnd {
public:
    // The string ids in order of arrival, repeats included, so a test can check for exactly one
    // prompt.
    std::vector<WPARAM> prompts;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SETMESSAGESTRING)
            prompts.push_back(wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST_F(FileListPaneTest, MenuPromptsReachTheMainFrameAndTheListKeepsItsMenuRequests) {
    CPromptFrame frame;
    ASSERT_TRUE(frame.CreateEx(0, "#32770", "frame", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr);
    CWnd* previous = app->m_pMainWnd;
    app->m_pMainWnd = &frame;
    QMenu* menu = pane->ToolBar().GetButtonMenu();
    ASSERT_NE(menu, nullptr);
    QAction* options = MenuItem(menu, ID_LIST_OPTIONS);
    ASSERT_NE(options, nullptr);
    options->hover();
    // Put back as soon as the hover is done, since the frame is a local object.
    app->m_pMainWnd = previous;
    EXPECT_EQ(frame.prompts, (std::vector<WPARAM>{ID_LIST_OPTIONS}));

    // A right click on the list is the list's (its controller's) to answer: the request comes
    // back from the pane and goes no further up.
    Show(folder, 3);
    // These are static because a lambda used as a window procedure cannot capture locals. The
    // assignments below set them afresh on every run of the test, as static initialisers run only
    // once.
    static int hostRequests = 0;
    static WNDPROC hostProc = nullptr;
    hostRequests = 0;
    hostProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtr(
        host, GWLP_WNDPROC,
        reinterpret_cast<LONG_PTR>(+[](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_CONTEXTMENU)
                ++hostRequests;
            return CallWindowProc(hostProc, window, message, wParam, lParam);
        })));
    CFileListCtrl& list = pane->List();
    list.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
    pane->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list.m_hWnd), MAKELPARAM(5, 5));
    ::SendMessage(host, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host), MAKELPARAM(5, 5));
    ::SetWindowLongPtr(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hostProc));
    // Three messages were sent: two for the list and one to the host. A count of 1 shows that the
    // counting procedure was in place and that the list's requests did not get through to it.
    EXPECT_EQ(hostRequests, 1) << "only the request made to the host itself";
    frame.DestroyWindow();
}

TEST_F(FileListPaneTest, MenuPromptsShowInTheFramesStatusBarUntilTheMenuCloses) {
    QMenu* menu = pane->ToolBar().GetButtonMenu();
    ASSERT_NE(menu, nullptr);
    QAction* options = MenuItem(menu, ID_LIST_OPTIONS);
    ASSERT_NE(options, nullptr);
    // The frame deletes itself when its window goes.
    auto* frame = new CFrameWnd();
    ASSERT_TRUE(frame->CreateEx(0, nullptr, "frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                nullptr));
    CMFCStatusBar status;
    ASSERT_TRUE(status.Create(frame));
    const UINT indicators[2] = {0, 0};
    ASSERT_TRUE(status.SetIndicators(indicators, 2));
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr);
    CWnd* previous = app->m_pMainWnd;
    app->m_pMainWnd = frame;
    // The id of the prompt the frame shows, found by what a new text replaces.
    auto shownPrompt = [&] {
        // Asking changes the answer: the frame returns the id of its last message and shows
        // "stale" instead. The pane's text therefore has to be read before this is called.
        return static_cast<UINT>(
            frame->SendMessage(WM_SETMESSAGESTRING, 0, reinterpret_cast<LPARAM>("stale")));
    };
    shownPrompt();
    options->hover();
    std::string idle, prompt;
    AfxLoadString(AFX_IDS_IDLEMESSAGE, idle);
    AfxLoadString(ID_LIST_OPTIONS, prompt);
    // A command's string can hold the tool tip after a line break, and only the part before it is
    // the prompt. Without a break, find() gives npos and the whole string stays.
    prompt = prompt.substr(0, prompt.find('\n'));
    EXPECT_EQ(status.GetPaneText(0), prompt);
    EXPECT_EQ(shownPrompt(), ID_LIST_OPTIONS);
    // The last shownPrompt() replaced the prompt, so it is brought up again for the closing menu
    // to clear.
    options->hover();
    Q_EMIT menu->aboutToHide();
    EXPECT_EQ(status.GetPaneText(0), idle);
    EXPECT_EQ(shownPrompt(), AFX_IDS_IDLEMESSAGE);
    // Restored before the frame is destroyed, so the application is not left pointing at a deleted
    // window object.
    app->m_pMainWnd = previous;
    frame->DestroyWindow();
}

} // namespace file_list_pane_test
} // namespace
