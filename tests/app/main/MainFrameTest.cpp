// The main frame: where the first window goes, its bars and status panes, the docking layout of
// the panes by their ids, the pane and look commands, and a picture of the window.
#include "app/ui/MainFrame.h"
#include "TestPicture.h"
#include "app/ui/ImagoroApp.h"
#include "browser/ui/FileListCtrl.h"
#include "browser/ui/FileListPane.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/FolderTreeCtrl.h"
#include "browser/ui/OrganizerPane.h"
#include "browser/ui/SearchPane.h"
#include "browser/ui/ShellHelpers.h"
#include "core/MemoryByteStream.h"
#include "platform/framework/AcceleratorTables.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/ContextMenuManager.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/framework/Sound.h"
#include "platform/framework/WindowSystem.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinRegistry.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "viewers/ArchiveClient.h"
#include "viewers/ui/ArchiveExtractionUi.h"
#include "viewers/ui/PreviewWindow.h"
#include "viewers/ui/SlideTransitions.h"
#include "viewers/ui/ViewWnd.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace {
namespace main_frame_test {

// One screen layout for PlaceFirstWindow. The two RECT fields are read differently: in work, right
// and bottom are edges, as in the row that starts at 100, 40, while in expected they hold a width
// and a height, because the test compares them with cx and cy.
struct PlacementCase {
    const char* name;
    RECT work;
    int givenWidth; // CW_USEDEFAULT: left to the system
    RECT expected;  // left, top, width, height
};

// The rows follow from a wanted size of 860 by 540. Half of the spare width goes to the left and a
// quarter of the spare height goes above: on 1024 by 768 that gives (1024 - 860) / 2 = 82 and (768
// - 540) / 4 = 57. On a smaller screen both sides shrink by one ratio: at 800 wide the height is
// 540 * 800 / 860 = 502 and the top (600 - 502) / 4 = 24; at 480 high the width is 860 * 480 / 540
// = 764 and the left (1280 - 764) / 2 = 258.
const PlacementCase kPlacements[] = {
    {"roomy screen", {0, 0, 1024, 768}, CW_USEDEFAULT, {82, 57, 860, 540}},
    {"narrow screen shrinks by width", {0, 0, 800, 600}, CW_USEDEFAULT, {0, 24, 800, 502}},
    {"low screen shrinks by height", {0, 0, 1280, 480}, CW_USEDEFAULT, {258, 0, 764, 480}},
    {"work area off the corner", {100, 40, 1124, 808}, CW_USEDEFAULT, {182, 97, 860, 540}},
    {"exact fit", {0, 0, 860, 540}, CW_USEDEFAULT, {0, 0, 860, 540}},
    {"saved size kept", {0, 0, 1024, 768}, 700, {5, 6, 700, 400}},
    {"empty work area", {0, 0, 0, 0}, CW_USEDEFAULT, {5, 6, CW_USEDEFAULT, CW_USEDEFAULT}},
};

TEST(MainFramePlacementTest, FirstWindowGoesOnTheWorkArea) {
    for (const PlacementCase& c : kPlacements) {
        CREATESTRUCT create = {};
        // The position starts at 5, 6 in each round, values no computed row yields. A row that
        // expects 5, 6 therefore shows that the function left the position alone, which it must do
        // for a saved size and for an empty work area.
        create.x = 5;
        create.y = 6;
        create.cx = c.givenWidth;
        // The height follows the width: either both are left to the system or both are given. A
        // mixed pair is not covered by the table.
        create.cy = c.givenWidth == CW_USEDEFAULT ? CW_USEDEFAULT : 400;
        PlaceFirstWindow(c.work, create);
        // The case's name goes into every message, since one loop runs all rows and a bare number
        // would not tell which one failed.
        EXPECT_EQ(create.x, c.expected.left) << c.name;
        EXPECT_EQ(create.y, c.expected.top) << c.name;
        EXPECT_EQ(create.cx, c.expected.right) << c.name;
        EXPECT_EQ(create.cy, c.expected.bottom) << c.name;
    }
}

TEST(MainFramePlacementTest, PanesTakeTheirSizeFromTheClientArea) {
    RECT client = {0, 0, 844, 400};
    // A window of the default 860 by 540 gets panes 220 wide, and the height is half of the
    // client's 400. Any change to the default size has to be made here as well as in the placement
    // table, or this call falls into the saved-size rule below.
    EXPECT_EQ(DockingPaneSize(client, 860, 540).cx, 220);
    EXPECT_EQ(DockingPaneSize(client, 860, 540).cy, 200);
    // A saved placement: a quarter of the client width.
    EXPECT_EQ(DockingPaneSize(client, 1000, 700).cx, 211);
}

TEST(MainFramePlacementTest, ScreenDepthClasses) {
    // The program's class stops at 24 bits; the transitions' goes on to 32.
    const int bits[] = {1, 2, 4, 8, 15, 16, 24, 32};
    // The class is the depth rounded up to the next known step, so 2 bits count as 4 and 15 as 16.
    // The two functions differ in the last column alone: for 32 bits this one answers 24 and the
    // other 32.
    const uint16_t classes[] = {1, 4, 4, 8, 16, 16, 24, 24};
    const int transitionClasses[] = {1, 4, 4, 8, 16, 16, 24, 32};
    for (size_t i = 0; i < std::size(bits); ++i) {
        EXPECT_EQ(ColorDepthClass(bits[i]), classes[i]) << bits[i] << " bits";
        EXPECT_EQ(ColorDepthClassOf(bits[i]), transitionClasses[i]) << bits[i] << " bits";
    }
}

// Runs a whole application object for each test: SetUp starts it on an empty profile and TearDown
// closes its window, ends it and drains the quit request. A test may close the main window itself,
// which the teardown allows for, but m_frame must not be used after that.
class MainFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // have to be static rather than locals of this function.
        static int argc = 1;
        static char name[] = "program_tests";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object in a process, so an existing one is used again. It is
        // not deleted here: the widgets of later tests need it, also when another suite in the
        // same process made it first.
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
    }
    void SetUp() override {
        // The modal script is one object shared by the whole process. It is emptied before the
        // hook is set, so steps left by a failed test cannot answer the dialogs of this one.
        Script().Clear();
        AfxSetModalHook(&Script());
        // Every test starts as on a new machine, also when one process runs them all: the
        // settings a test saves would otherwise be read, and their folders made, by the next.
        std::string config = UniqueTestPath("-config");
        // The folder and the variable must be in place before InitInstance, since that is where
        // the program reads its settings.
        std::filesystem::create_directories(config);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        m_app = std::make_unique<CImagoroApp>();
        // The start's result is kept instead of asserted at once, so that the trace can be
        // collected first. A failed start then reports the steps it got through.
        bool started = m_app->InitInstance();
        std::string trace;
        for (const std::string& step : m_app->Trace())
            trace += step + "; ";
        // A fatal failure here skips the test's body, but GoogleTest still calls TearDown. That is
        // why m_app is set before any assertion and why the teardown looks at m_pMainWnd before it
        // uses it.
        ASSERT_TRUE(started) << trace;
        m_frame = GetMainFrame();
        ASSERT_NE(m_frame, nullptr);
    }
    void TearDown() override {
        // A step still waiting in the script means that a dialog the test announced did not open.
        // Without this check such a test could pass although its lambda, with the expectations
        // inside, had not run.
        EXPECT_TRUE(Script().Done()) << "the script expected more modal runs";
        // The pointer is null when the test closed the window itself, as the tests of saved
        // settings do. Otherwise the window has to go first, while the application object that its
        // handlers use is still alive.
        if (m_app->m_pMainWnd != nullptr)
            m_app->m_pMainWnd->SendMessage(WM_CLOSE);
        m_app->ExitInstance();
        m_app.reset();
        // The main window's end asked the program's loop to quit. With no such loop running in
        // a test, the request would stay and end every loop of the next test at once: one turn
        // of the application's loop takes it.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        // The timer's shot is already queued when the loop starts, so this call returns after a
        // short turn and also handles events the closed window left behind.
        QCoreApplication::exec();
    }
    // Sends the command as a menu would. SendMessage returns after the handler has run, so a test
    // can check the effect on its next line; a command that opens a dialog blocks here until the
    // script has answered it.
    void Command(UINT id) { m_frame->SendMessage(WM_COMMAND, id, 0); }
    // The frame's part of the preferences record the program saved last.
    static bool ReadSavedFramePreferences(FramePreferences* prefs) {
        // Returns false when the key or the value is missing or the record cannot be read. The
        // tests call it after WM_CLOSE, because it is the closing window that writes the record.
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Tessaro\\Orvalix\\Settings", 0, KEY_READ,
                         &key) != ERROR_SUCCESS)
            return false;
        // size is both input and output: it goes in as the buffer's 1024 bytes and comes back as
        // the bytes stored, which is the length ReadPreferencesRecord is given. A record longer
        // than the buffer makes the query fail, and the function answers false.
        uint8_t record[1024];
        DWORD size = sizeof record, type = 0;
        LONG read = RegQueryValueEx(key, "Preferences", nullptr, &type, record, &size);
        RegCloseKey(key);
        // The record holds the application's part and the frame's part together. The reader needs
        // a place for both, so the application's is filled with defaults and dropped on return.
        AppPreferences app = DefaultAppPreferences('/');
        return read == ERROR_SUCCESS && ReadPreferencesRecord(record, size, &app, prefs);
    }

    // Owns the application. The frame pointer below is borrowed from it and has to be fetched
    // again whenever the application is replaced, as the restart test does.
    std::unique_ptr<CImagoroApp> m_app;
    CMainFrame* m_frame = nullptr;
};

TEST_F(MainFrameTest, BarsAndStatusPanes) {
    EXPECT_EQ(m_frame->MenuBar().GetMenuTitle(0), "File");
    EXPECT_GE(m_frame->MenuBar().GetCount(), 8);
    // The zoom button has become a combo box of the same command.
    EXPECT_NE(m_frame->ToolBar().GetComboBox(ID_VIEW_ZOOM), nullptr);
    EXPECT_GE(m_frame->ToolBar().CommandToIndex(ID_VIEW_ZOOM), 0);

    CMFCStatusBar& status = m_frame->StatusBar();
    // Asserted, not expected: the calls below use pane indexes up to 3, so a different number of
    // panes would make them meaningless.
    ASSERT_EQ(status.GetCount(), 4);
    EXPECT_EQ(status.GetPaneStyle(0) & SBPS_STRETCH, SBPS_STRETCH);
    EXPECT_EQ(status.GetPaneWidth(1), 100);
    EXPECT_GT(status.GetPaneWidth(2), 100);
    EXPECT_GT(status.GetPaneWidth(3), 50);

    long position = -1, range = -1;
    // The argument has three meanings. A value above 100 opens the bar, which then stands at 0 of
    // 100; a value such as 40 moves it; and -1 takes it away, after which GetPaneProgress answers
    // false. The starting -1 in position and range shows that the call wrote them.
    m_frame->SetProgress(101);
    ASSERT_TRUE(status.GetPaneProgress(1, &position, &range));
    EXPECT_EQ(position, 0);
    EXPECT_EQ(range, 100);
    m_frame->SetProgress(40);
    status.GetPaneProgress(1, &position, &range);
    EXPECT_EQ(position, 40);
    m_frame->SetProgress(-1);
    EXPECT_FALSE(status.GetPaneProgress(1, nullptr, nullptr));

    m_frame->SetItemCountText(12);
    EXPECT_EQ(status.GetPaneText(3), "12 items");
    m_frame->SetImageInfoText("640x480x24");
    EXPECT_EQ(status.GetPaneText(2), "640x480x24");
    // A null text empties the pane. The frame relies on this when the list or the preview no
    // longer shows a picture.
    m_frame->SetImageInfoText(nullptr);
    EXPECT_EQ(status.GetPaneText(2), "");

    // Started without a file: browse mode.
    EXPECT_EQ(m_frame->GetViewMode(), FRAME_MODE_BROWSE);
}

TEST_F(MainFrameTest, PanesDockByTheirIdsAndToggle) {
    // The panes the test has to add itself. It is a table so that another pane that the frame does
    // not make at once needs one more row and no new code.
    struct PaneSpec {
        UINT id;
        const char* caption;
    } specs[] = {{ID_PANE_PROPERTIES, "Properties"}};
    // The frame makes the file list, folder tree, search and organizer panes itself; the
    // properties pane comes later.
    ASSERT_NE(m_frame->GetFileListPane(), nullptr);
    EXPECT_EQ(m_frame->PaneById(ID_PANE_FILELIST), m_frame->GetFileListPane());
    EXPECT_EQ(m_frame->PaneById(ID_PANE_FOLDERTREE), m_frame->GetFolderTreePane());
    EXPECT_EQ(m_frame->PaneById(ID_PANE_ORGANIZER), m_frame->GetOrganizerPane());
    ASSERT_NE(m_frame->GetSearchPane(), nullptr);
    EXPECT_EQ(m_frame->PaneById(ID_PANE_SEARCH), m_frame->GetSearchPane());
    // The vector is a local, so these panes are destroyed at the end of the test's body, before
    // TearDown closes the frame they are docked in.
    std::vector<std::unique_ptr<CDockablePane>> panes;
    RECT rect = {0, 0, 220, 200};
    for (const PaneSpec& spec : specs) {
        panes.push_back(std::make_unique<CDockablePane>());
        ASSERT_TRUE(panes.back()->Create(spec.caption, m_frame, rect, TRUE, spec.id,
                                         WS_CHILD | WS_VISIBLE | CBRS_RIGHT));
    }
    // Docking is run again now that the new pane exists. The function finds panes by their ids, so
    // the id passed to Create above is what puts the pane in its place.
    m_frame->DockFramePanes();

    // Where a pane must be found: the side, the number of its group counted from the top of that
    // column, the pane in front of the group and the size of the group. Tabs share side and group,
    // so the folder tree and the search pane both stand in group 1 on the left with the tree in
    // front.
    struct Place {
        UINT id;
        UINT side;
        int group;
        UINT activeId; // the pane in front of its tab group
        size_t tabs;
    } expected[] = {{ID_PANE_FILELIST, AFX_IDW_DOCKBAR_LEFT, 0, ID_PANE_FILELIST, 1},
                    {ID_PANE_FOLDERTREE, AFX_IDW_DOCKBAR_LEFT, 1, ID_PANE_FOLDERTREE, 2},
                    {ID_PANE_SEARCH, AFX_IDW_DOCKBAR_LEFT, 1, ID_PANE_FOLDERTREE, 2},
                    {ID_PANE_ORGANIZER, AFX_IDW_DOCKBAR_RIGHT, 0, ID_PANE_ORGANIZER, 2},
                    {ID_PANE_PROPERTIES, AFX_IDW_DOCKBAR_RIGHT, 0, ID_PANE_ORGANIZER, 2}};
    for (const Place& p : expected) {
        CDockablePane* pane = m_frame->PaneById(p.id);
        ASSERT_NE(pane, nullptr) << p.id;
        // The outputs start at values no docked pane has, so a call that answers true without
        // writing them fails the comparisons. active is used as an index into tabs, which is why
        // both calls are asserted before it.
        UINT side = 0;
        int group = -1, active = -1;
        std::vector<CDockablePane*> tabs;
        ASSERT_TRUE(m_frame->GetPaneDockPlace(pane, &side, &group)) << p.id;
        ASSERT_TRUE(m_frame->GetPaneGroup(pane, &tabs, &active)) << p.id;
        EXPECT_EQ(side, p.side) << p.id;
        EXPECT_EQ(group, p.group) << p.id;
        EXPECT_EQ(tabs.size(), p.tabs) << p.id;
        EXPECT_EQ(tabs[static_cast<size_t>(active)]->GetDlgCtrlID(), static_cast<int>(p.activeId))
            << p.id;
    }
    // The window in front sits between the two columns, with a border that resizes them on
    // each side.
    RECT view, fileList, organizer;
    CWnd* front = nullptr;
    m_frame->GetViewMode(&front);
    ASSERT_NE(front, nullptr);
    front->GetWindowRect(&view);
    m_frame->PaneById(ID_PANE_FILELIST)->GetWindowRect(&fileList);
    m_frame->PaneById(ID_PANE_ORGANIZER)->GetWindowRect(&organizer);
    // The gap is measured instead of written down, since its width depends on the style. It has to
    // lie between 1 and 9 pixels, and the gap on the right must equal it.
    const int border = view.left - fileList.right;
    EXPECT_GT(border, 0);
    EXPECT_LT(border, 10);
    EXPECT_EQ(organizer.left - view.right, border);

    // A click on the search pane's tab brings it in front of the folder tree.
    CDockablePane* tree = m_frame->PaneById(ID_PANE_FOLDERTREE);
    CDockablePane* search = m_frame->PaneById(ID_PANE_SEARCH);
    EXPECT_TRUE(tree->IsWindowVisible());
    EXPECT_FALSE(search->IsWindowVisible());
    // The tab bar has no id, so it is found by the text of its first tab. The visibility check
    // passes over bars of groups that are not on screen.
    QTabBar* treeTabs = nullptr;
    for (QTabBar* tabs : WidgetFromWindow(m_frame->m_hWnd)->findChildren<QTabBar*>())
        if (tabs->isVisible() && tabs->tabText(0) == "Folders")
            treeTabs = tabs;
    ASSERT_NE(treeTabs, nullptr);
    // Index 1 is the search pane, docked after the folder tree. The switch is followed by a short
    // pump, because the panes change places through events and the checks below look at the
    // finished state.
    treeTabs->setCurrentIndex(1);
    PumpFor(50);
    EXPECT_TRUE(search->IsWindowVisible());
    EXPECT_FALSE(tree->IsWindowVisible());
    int active = -1;
    m_frame->GetPaneGroup(search, nullptr, &active);
    EXPECT_EQ(active, 1);

    // The pane commands hide and show; hiding the file list gives the view its column.
    Command(ID_VIEW_FILELIST);
    EXPECT_FALSE(m_frame->IsPaneShown(m_frame->PaneById(ID_PANE_FILELIST)));
    Command(ID_VIEW_FOLDERTREE);
    Command(ID_VIEW_SEARCH);
    front->GetWindowRect(&view);
    RECT frameClient;
    m_frame->GetClientRect(&frameClient);
    // GetWindowRect answers in screen coordinates and GetClientRect in the window's own, so the
    // client rectangle is moved to the screen before the two left edges are compared.
    m_frame->ClientToScreen(&frameClient);
    EXPECT_EQ(view.left, frameClient.left);
    Command(ID_VIEW_FILELIST);
    EXPECT_TRUE(m_frame->IsPaneShown(m_frame->PaneById(ID_PANE_FILELIST)));
    Command(ID_VIEW_STATUS_BAR);
    EXPECT_FALSE(m_frame->IsPaneShown(&m_frame->StatusBar()));
}

TEST_F(MainFrameTest, ItemStatesComeFromTheHandlersOfViewFrameAndApplication) {
    // The state one menu item must have just after the start in browse mode. Both flags are
    // compared in each row, so an item that is merely not checked has to say so too.
    struct Case {
        UINT id;
        BOOL enabled;
        BOOL checked;
    } cases[] = {
        {ID_FILE_OPEN, TRUE, FALSE},      // the application's command
        {ID_EDIT_UNDO, FALSE, FALSE},     // nobody handles it yet
        {ID_VIEW_TOOLBAR, TRUE, TRUE},    // the frame's, with the bar shown
        {ID_VIEW_FILELIST, TRUE, TRUE},   // the frame's own pane, shown
        {ID_VIEW_SEARCH, TRUE, TRUE},     // the frame's own pane, a tab behind the folder tree
        {ID_VIEW_PROPERTIES, TRUE, TRUE}, // a tab behind the organizer
        {ID_VIEW_LOOK_BLACK, TRUE, TRUE}, // the style of a new record
        {ID_VIEW_LOOK_SILVER, TRUE, FALSE},
        // Without an X display there is no screen to capture.
        {ID_CAPTURE_SCREEN, FALSE, FALSE},
        {ID_CAPTURE_MAIN_WINDOW, FALSE, FALSE},
        {ID_CAPTURE_COLOR, FALSE, FALSE},
        {ID_CAPTURE_CURSOR, FALSE, FALSE},
        {ID_CAPTURE_HOT_KEYS, FALSE, FALSE}, // no X display here: no hot keys to set
        {ID_CAPTURE_OPTIONS, TRUE, FALSE},
    };
    for (const Case& c : cases) {
        // The value -1 is neither TRUE nor FALSE. If GetItemState left an output unwritten, the
        // comparison would fail instead of matching by chance.
        BOOL enabled = -1, checked = -1;
        ASSERT_TRUE(m_frame->MenuBar().GetItemState(c.id, &enabled, &checked)) << c.id;
        EXPECT_EQ(enabled, c.enabled) << c.id;
        EXPECT_EQ(checked, c.checked) << c.id;
    }
    // The bar keeps its own copy of the states and refreshes it when asked. Without this call the
    // button states below might still be those from before the first update.
    m_frame->ToolBar().UpdateButtons();
    BOOL enabled = FALSE;
    ASSERT_TRUE(m_frame->ToolBar().GetButtonState(ID_FILE_OPEN, &enabled, nullptr));
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(m_frame->ToolBar().GetButtonState(ID_EDIT_UNDO, &enabled, nullptr));
    EXPECT_FALSE(enabled);
    // Hides the bar and then asks the menu again. The check mark has to follow the bar's real
    // state, so both sides are tested after one command.
    Command(ID_VIEW_TOOLBAR);
    EXPECT_FALSE(m_frame->IsPaneShown(&m_frame->ToolBar()));
    BOOL checked = TRUE;
    m_frame->MenuBar().GetItemState(ID_VIEW_TOOLBAR, nullptr, &checked);
    EXPECT_FALSE(checked);
}

TEST_F(MainFrameTest, LookCommandsChooseTheColourStyleAndItIsSaved) {
    // Aqua is not the style of a new record, which is black, so the saved value checked at the end
    // cannot be a default that was simply read back.
    Command(ID_VIEW_LOOK_AQUA);
    EXPECT_EQ(CMFCVisualManagerOffice2007::GetStyle(),
              CMFCVisualManagerOffice2007::Office2007_Aqua);
    BOOL checked = FALSE;
    m_frame->MenuBar().GetItemState(ID_VIEW_LOOK_AQUA, nullptr, &checked);
    EXPECT_TRUE(checked);
    // Closing writes the preferences and destroys the frame, so m_frame dangles from here on. The
    // null main window is asserted because the teardown would otherwise send WM_CLOSE a second
    // time.
    m_frame->SendMessage(WM_CLOSE);
    ASSERT_EQ(m_app->m_pMainWnd, nullptr);

    // The next start reads the style back from the preferences record.
    FramePreferences prefs = DefaultFramePreferences();
    ASSERT_TRUE(ReadSavedFramePreferences(&prefs));
    // The style is stored as a number, and 2 is the one that stands for aqua. Saved records depend
    // on this mapping, so changing it would give existing users another look.
    EXPECT_EQ(prefs.colorStyle, 2);
}

TEST_F(MainFrameTest, TheFileListKeepsItsOwnPartOfThePreferences) {
    CFileListCtrl& list = m_frame->GetFileListPane()->List();
    // A new profile has no part of its own yet: the list shows its four columns at their
    // default widths, sorted up by name.
    for (int c = 0; c < CFileListCtrl::kColumns; ++c)
        EXPECT_GT(list.GetColumnWidth(c), 40) << "column " << c;
    EXPECT_EQ(list.m_sortColumn, 0);
    EXPECT_EQ(list.m_sortAscending, 1);
    EXPECT_EQ(list.m_viewMode, 1);
    // The fields are set directly, with no click on a column header, because the test is about
    // what is saved and not about sorting. Both values differ from the defaults checked above, so
    // defaults read back cannot pass.
    list.m_sortColumn = 2;
    list.m_sortAscending = 0;
    m_frame->SendMessage(WM_CLOSE);
    ASSERT_EQ(m_app->m_pMainWnd, nullptr);

    FramePreferences prefs = DefaultFramePreferences();
    ASSERT_TRUE(ReadSavedFramePreferences(&prefs));
    // The list read its part back: a list that reads those bytes sorts as the closed one did.
    CFileListCtrl read;
    CMemoryByteStream stream;
    // The stream gets the list's bytes from inside the frame's record, with their fixed size. The
    // list that reads them has no window, so SerializeSettings must work on the members alone.
    stream.Attach(prefs.fileList, FILE_LIST_PREFERENCES_SIZE, GENERIC_READ, 0);
    ASSERT_TRUE(read.SerializeSettings(stream));
    EXPECT_EQ(read.m_sortColumn, 2);
    EXPECT_EQ(read.m_sortAscending, 0);
}

TEST_F(MainFrameTest, PictureOfTheWindowShowsItsBars) {
    QWidget* window = WidgetFromWindow(m_frame->m_hWnd);
    ASSERT_NE(window, nullptr);
    // Lets the pending layout and paint events run before the picture is taken; a grab made at
    // once could catch bars that have not reached their final places.
    QApplication::processEvents();
    QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    // Set this variable to a file name to keep the picture for looking at after a failure. It
    // changes nothing else in the test.
    if (const char* keep = std::getenv("ORVALIX_KEEP_SCREENSHOT"))
        picture.save(keep);

    // Dark pixels of text and pictures in a band of the window's rows (and columns).
    auto darkPixels = [&](int top, int bottom, int threshold = 110, int left = 0,
                          int right = INT_MAX) {
        // The bounds are clamped to the picture, so a band may run over its edge, and the default
        // right end of INT_MAX means the full width. The comparison is strict: a pixel exactly at
        // the threshold is not counted.
        int count = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, picture.height()); ++y)
            for (int x = std::max(left, 0); x < std::min(right, picture.width()); ++x)
                if (qGray(picture.pixel(x, y)) < threshold)
                    ++count;
        return count;
    };
    RECT menu, tools, status, view;
    m_frame->MenuBar().GetWindowRect(&menu);
    m_frame->ToolBar().GetWindowRect(&tools);
    m_frame->StatusBar().GetWindowRect(&status);
    CWnd* front = nullptr;
    m_frame->GetViewMode(&front);
    ASSERT_NE(front, nullptr);
    front->GetWindowRect(&view);
    RECT client;
    m_frame->GetClientRect(&client);
    m_frame->ClientToScreen(&client);
    // The bars' rectangles are in screen coordinates while the picture starts at row 0, so this
    // value is subtracted from every row. Columns are shifted by client.left in the same way.
    int origin = client.top;
    EXPECT_GT(menu.bottom - menu.top, 10);
    // These three equalities state that menu, tool bar, view and status bar are stacked without a
    // gap or an overlap. A wrong order or a hidden bar breaks at least one of them.
    EXPECT_EQ(tools.top, menu.bottom);
    EXPECT_EQ(view.top, tools.bottom);
    EXPECT_EQ(status.top, view.bottom);
    // The limits are far below what the text really draws, so another font or theme still passes,
    // while an unpainted bar, which counts 0, does not.
    EXPECT_GT(darkPixels(menu.top - origin, menu.bottom - origin), 100) << "menu titles";
    EXPECT_GT(darkPixels(tools.top - origin, tools.bottom - origin), 50) << "tool bar buttons";
    // The four panes' borders, darker than the bar's face.
    EXPECT_GT(darkPixels(status.top - origin, status.bottom - origin, 200), 4 * 10)
        << "status panes";
    // The empty window in the middle is plain.
    EXPECT_EQ(darkPixels(view.top - origin + 2, view.bottom - origin - 2, 200,
                         view.left - client.left + 2, view.right - client.left - 2),
              0);
}

TEST_F(MainFrameTest, OpenCommandsOpenTheChosenFileForEditing) {
    const std::string file = WriteTestPicture();
    ASSERT_FALSE(file.empty());
    std::string seenTitle;
    DWORD seenIndex = 0;
    size_t filterStrings = 0;
    QStringList shownFilters;
    // Builds a script step that answers the file dialog. The index is captured by value because
    // the parameter is gone when the step runs; the rest is captured by reference and outlives the
    // step, since the dialogs run inside this test. Index 0 leaves the dialog's filter as it is.
    auto choose = [&](DWORD index) {
        return [&, index](ModalRun& run) {
            auto* dialog = static_cast<CFileDialog*>(run.window);
            // Looks at the real Qt dialog, not only at the structure handed to it, because the
            // filter names are turned into another form on the way there.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* files = qobject_cast<QFileDialog*>(window); files && files->isVisible())
                    shownFilters = files->nameFilters();
            seenTitle = dialog->m_ofn.lpstrTitle;
            seenIndex = dialog->m_ofn.nFilterIndex;
            filterStrings = 0;
            // The filter is a run of strings, each ended by a zero, with an empty string at the
            // end. Each row takes two of them, a name and its patterns, so the 29 formats and 2
            // extra rows of Open give 62 strings and Open As gives 58.
            for (const char* f = dialog->m_ofn.lpstrFilter; *f != '\0'; f += std::strlen(f) + 1)
                ++filterStrings;
            if (index != 0)
                dialog->SelectFilter(index);
            dialog->SetFileNameBoxText(file.c_str());
            dialog->PressOK();
        };
    };

    // Open: every format that can be read, then "all images" and "all files".
    Script().Expect(MODAL_FILE_DIALOG, choose(0));
    // The step must be in the script before the command is sent, because the command does not
    // return until the dialog has been closed.
    Command(ID_FILE_OPEN);
    EXPECT_EQ(seenTitle, "Open");
    EXPECT_EQ(filterStrings, 2u * (29 + 2));
    // Each type shows its patterns once, in the form the dialog filters by.
    EXPECT_TRUE(shownFilters.contains("JPEG (*.jpg *.jpeg *.jpe *.jfif)"))
        << [&] { return shownFilters.join(" | ").toStdString(); }();
    // Exactly one bracket in each name: a second one would mean that the patterns had been added
    // to a name that already carried them.
    for (const QString& filter : shownFilters)
        EXPECT_EQ(filter.count('('), 1) << filter.toStdString();
    EXPECT_EQ(m_app->Trace().back(), "open " + file);
    EXPECT_EQ(m_frame->GetViewMode(), FRAME_MODE_EDIT);

    // Open As: the chosen row gives the format; the index is remembered for the next time.
    Script().Expect(MODAL_FILE_DIALOG, choose(17));
    Command(ID_FILE_OPEN_AS);
    EXPECT_EQ(seenTitle, "Open As");
    EXPECT_EQ(filterStrings, 2u * 29);
    EXPECT_EQ(m_app->Trace().back(), "open " + file + " as png");
    // The chosen format serves a single opening. It has to be cleared afterwards, or the next
    // plain Open would read its file as PNG too.
    EXPECT_EQ(m_app->m_chosenOpenFormat, nullptr);
    // The second run only records the row that was preselected and then cancels. The last trace
    // entry staying the same shows that a cancelled dialog opens nothing.
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        seenIndex = static_cast<CFileDialog*>(run.window)->m_ofn.nFilterIndex;
        static_cast<CFileDialog*>(run.window)->PressCancel();
    });
    Command(ID_FILE_OPEN_AS);
    EXPECT_EQ(seenIndex, 17u);
    EXPECT_EQ(m_app->Trace().back(), "open " + file + " as png");
}

TEST_F(MainFrameTest, AHandedOverFileWaitsUntilNoOtherOperationRuns) {
    const std::string file = WriteTestPicture();
    ASSERT_FALSE(file.empty());
    // Searches the whole trace, not just its last entry, because other steps may be traced after
    // the opening.
    auto opened = [&] {
        const auto& trace = m_app->Trace();
        return std::find(trace.begin(), trace.end(), "open " + file) != trace.end();
    };
    // The program's own loop is the outer one; the About box runs a loop inside it.
    QEventLoop outer;
    // The work is started from inside the outer loop, so that loop is already running when the
    // About box starts its own. The lambda refers to locals of this function, which stay alive
    // because exec does not return before quit is called.
    QTimer::singleShot(0, [&] {
        Script().ExpectDialog(IDD_ABOUTBOX, [&](ModalRun& run) {
            // The hand-over succeeds although the file cannot be opened yet: the sender learns
            // that it arrived, and the running program keeps it. The pump and the idle call then
            // give it every chance to open too early.
            EXPECT_TRUE(HandOverToRunningInstance(MAIN_WINDOW_CLASS, file.c_str(), 2000));
            PumpFor(200);
            m_app->OnIdle(0);
            EXPECT_FALSE(opened()) << "opened inside the About box's loop";
            ClickButton(run.handle, IDOK);
        });
        Command(ID_APP_ABOUT);
        // With the box closed only the outer loop is left, and one idle turn is enough to open the
        // waiting file.
        m_app->OnIdle(0);
        EXPECT_TRUE(opened());
        EXPECT_EQ(m_frame->GetViewMode(), FRAME_MODE_EDIT);
        // Without this the exec below would not return and the test would hang.
        outer.quit();
    });
    outer.exec();
}

// Pumps the windows until the check holds or the time is up.
bool WaitUntil(const std::function<bool()>& check, int milliseconds) {
    // The time is counted as 20 for each pump, so 5000 means at most 250 rounds, and the time the
    // check itself takes is not included. The check comes before the first pump, so a condition
    // that already holds costs nothing.
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (check())
            return true;
        PumpFor(20);
    }
    // One last look after the final pump, which may have brought the awaited change.
    return check();
}

// Pixels of the test picture's strong red (its rows are stored blue, green, red: its left
// columns and upper rows are nearly pure red) in a window's picture.
int TestPictureRedPixels(CWnd* window) {
    QImage picture = WidgetFromWindow(window->m_hWnd)->grab().toImage();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            QRgb pixel = picture.pixel(x, y);
            // The limits leave room for smooth scaling, which mixes neighbouring pixels, yet they
            // keep out white, grey and black, where the three channels are close together.
            if (qRed(pixel) >= 180 && qBlue(pixel) <= 100 && qGreen(pixel) <= 100)
                ++count;
        }
    return count;
}

TEST_F(MainFrameTest, TheTreeFillsTheListAndTheSelectedRowShowsInThePreview) {
    const std::filesystem::path folder = UniqueTestPath("-joined");
    std::filesystem::create_directories(folder);
    const std::string picture = WriteTestPicture();
    ASSERT_FALSE(picture.empty());
    // The picture is moved, not copied, so nothing is left at its first path. A rename works only
    // within one file system, so both test paths have to be on the same one.
    std::filesystem::rename(picture, folder / "picture.png");

    ASSERT_TRUE(m_frame->SetBrowseMode(TRUE) & FRAME_MODE_BROWSE);
    CFolderTreeCtrl& tree = m_frame->GetFolderTreePane()->Tree();
    CFileListCtrl& list = m_frame->GetFileListPane()->List();
    CPreviewWnd* preview = m_frame->GetPreviewWnd();
    HTREEITEM item = tree.FindItemByPidl(folder.c_str(), TRUE);
    ASSERT_NE(item, nullptr);
    tree.SelectItem(item);
    // The list is filled after the selection returns, hence the wait. GetItemCount is called on
    // the base class because the derived list has its own version with an argument, which the mode
    // test uses to count selected rows.
    ASSERT_TRUE(WaitUntil([&] { return list.CListCtrl::GetItemCount() == 1; }, 5000))
        << "the tree's folder fills the list";
    // Nothing is selected yet, so the preview has to be empty. This also makes the later count of
    // red pixels meaningful, since it starts from zero.
    EXPECT_EQ(TestPictureRedPixels(preview), 0);
    // Stands in for a menu item and records what the update handler decides. The other three
    // methods do nothing, so a handler that also sets a check or a text does not reach for a menu
    // that is not there.
    struct EnableProbe : CCmdUI {
        BOOL enabled = FALSE;
        void Enable(BOOL on) override { enabled = on; }
        void SetCheck(int) override {}
        void SetRadio(BOOL) override {}
        void SetText(LPCSTR) override {}
    } slideShow;
    slideShow.m_nID = ID_VIEW_FULL_SCREEN;
    m_frame->OnCmdMsg(ID_VIEW_FULL_SCREEN, CN_UPDATE_COMMAND_UI, &slideShow, nullptr);
    EXPECT_TRUE(slideShow.enabled) << "the list's rows are the slide show's";

    // The flags are given twice, as the new state and as the mask of bits to change. A flag
    // missing from the mask would be left as it was.
    list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_NE(list.GetShownItem(), nullptr);
    EXPECT_STREQ(list.GetShownItem()->name, "picture.png");
    EXPECT_TRUE(WaitUntil([&] { return TestPictureRedPixels(preview) > 0; }, 5000))
        << "the preview paints the picture";
    // A search from the back limited to position 0 tests whether the text begins with the
    // picture's size. What follows the size in the pane is left open.
    EXPECT_EQ(m_frame->StatusBar().GetPaneText(2).rfind("8x6", 0), 0u)
        << m_frame->StatusBar().GetPaneText(2);

    // Another folder empties the list and the preview, and the picture's size goes with them.
    const std::filesystem::path empty = folder / "empty";
    std::filesystem::create_directories(empty);
    tree.SelectItem(tree.FindItemByPidl(empty.c_str(), TRUE));
    ASSERT_TRUE(WaitUntil([&] { return list.CListCtrl::GetItemCount() == 0; }, 5000));
    EXPECT_EQ(list.GetShownItem(), nullptr);
    // The old picture must be gone as soon as the list is empty, without another wait: a preview
    // that kept painting a picture from the last folder would fail here.
    EXPECT_EQ(TestPictureRedPixels(preview), 0);
    EXPECT_EQ(m_frame->StatusBar().GetPaneText(2), "");
    std::filesystem::remove_all(folder);
}

TEST_F(MainFrameTest, APictureInAZipPreviewsAndOpensAndAZipInsideItOpens) {
    // outer.zip holds the picture and inner.zip, which holds it again.
    const std::filesystem::path folder = UniqueTestPath("-zipped");
    const std::filesystem::path stage = folder / "stage";
    // The stage folder holds the loose picture and the inner archive, and the disk folder only the
    // outer one. The list is pointed at disk, so a picture found later must have come out of an
    // archive.
    std::filesystem::create_directories(stage);
    std::filesystem::create_directories(folder / "disk");
    const std::string picture = WriteTestPicture();
    ASSERT_FALSE(picture.empty());
    std::filesystem::rename(picture, stage / "picture.png");
    // The commands run inside the stage folder, so the archives store bare names without a path.
    // The inner archive has to be written first, as it is an entry of the outer one.
    RunShellLineChecked("cd " + ShellQuote(stage.string()) +
                        " && zip -q inner.zip picture.png && zip -q ../disk/outer.zip "
                        "picture.png inner.zip");
    // A failure recorded while packing ends the test here; otherwise a missing zip program would
    // show up as puzzling timeouts further down.
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(m_frame->SetBrowseMode(TRUE) & FRAME_MODE_BROWSE);
    CFolderTreeCtrl& tree = m_frame->GetFolderTreePane()->Tree();
    CFileListCtrl& list = m_frame->GetFileListPane()->List();
    CPreviewWnd* preview = m_frame->GetPreviewWnd();
    // Finds a row by its name each time it is needed, since the row numbers change whenever the
    // list is filled again. It answers -1 when there is no such row and passes over rows that have
    // no data or no name.
    auto rowOf = [&](const char* name) {
        for (int row = 0; row < list.CListCtrl::GetItemCount(); ++row) {
            FileListItem* item = GetListItemData(list.m_hWnd, row);
            if (item != nullptr && item->name != nullptr && std::strcmp(item->name, name) == 0)
                return row;
        }
        return -1;
    };
    auto open = [&](const char* name) {
        const int row = rowOf(name);
        // A missing row is refused before the controller is asked, so an item that has not arrived
        // yet gives false and never an index of -1.
        return row >= 0 && list.GetController()->OpenItem(m_frame->m_hWnd, row);
    };
    auto shows = [&](const char* name) {
        const int row = rowOf(name);
        if (row < 0)
            return false;
        list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        return WaitUntil([&] { return TestPictureRedPixels(preview) > 0; }, 5000);
    };
    tree.SelectItem(tree.FindItemByPidl((folder / "disk").c_str(), TRUE));
    ASSERT_TRUE(WaitUntil([&] { return rowOf("outer.zip") >= 0; }, 5000));

    ASSERT_TRUE(open("outer.zip"));
    ASSERT_TRUE(
        WaitUntil([&] { return rowOf("picture.png") >= 0 && rowOf("inner.zip") >= 0; }, 5000));
    EXPECT_TRUE(shows("picture.png")) << "the picture inside the archive shows";
    EXPECT_EQ(m_frame->StatusBar().GetPaneText(2).rfind("8x6", 0), 0u)
        << m_frame->StatusBar().GetPaneText(2);

    ASSERT_TRUE(open("inner.zip"));
    // The inner archive holds one entry where the outer one holds two, so a count of 1 tells that
    // the list has really moved on to the inner one.
    ASSERT_TRUE(WaitUntil([&] { return list.CListCtrl::GetItemCount() == 1; }, 5000));
    EXPECT_TRUE(shows("picture.png")) << "the picture inside the nested archive shows";

    // Opened for editing: the document is the copy in the program's own temporary folder.
    ASSERT_TRUE(open("picture.png"));
    EXPECT_FALSE(m_frame->GetViewMode() & FRAME_MODE_BROWSE);
    CDocument* document = m_frame->GetActiveDocument();
    ASSERT_NE(document, nullptr);
    const std::string& temp = m_app->PrivateTempFolder();
    ASSERT_FALSE(temp.empty());
    // The slash is part of the compared prefix. Without it, a neighbouring folder whose name
    // merely begins with the same characters would pass as well.
    EXPECT_EQ(document->GetPathName().rfind(temp + "/", 0), 0u) << document->GetPathName();
    std::filesystem::remove_all(folder);
}

TEST_F(MainFrameTest, TheSlideShowTurnsBlackInTheFullWindowLayoutAndOffersItsOwnMenu) {
    const std::filesystem::path folder = UniqueTestPath("-show");
    std::filesystem::create_directories(folder);
    const std::string picture = WriteTestPicture();
    ASSERT_FALSE(picture.empty());
    std::filesystem::rename(picture, folder / "picture.png");
    ASSERT_TRUE(m_frame->SetBrowseMode(TRUE) & FRAME_MODE_BROWSE);
    CFolderTreeCtrl& tree = m_frame->GetFolderTreePane()->Tree();
    CFileListCtrl& list = m_frame->GetFileListPane()->List();
    tree.SelectItem(tree.FindItemByPidl(folder.c_str(), TRUE));
    ASSERT_TRUE(WaitUntil([&] { return list.CListCtrl::GetItemCount() == 1; }, 5000));
    EXPECT_TRUE(GetContextMenuManager()->IsMenuRegistered(IDR_VIEW_CONTEXT))
        << "registered as the frame was made";
    // Opens the viewer and returns its window. It uses EXPECT because the fatal assertions of
    // GoogleTest cannot be used in a function that returns a value; the callers assert on the null
    // they get when the window in front is of another type.
    auto openShow = [&]() -> CViewWnd* {
        Command(ID_VIEW_FULL_SCREEN);
        CWnd* front = nullptr;
        EXPECT_TRUE(m_frame->GetViewMode(&front) & FRAME_MODE_VIEWER);
        return dynamic_cast<CViewWnd*>(front);
    };
    CViewWnd* show = openShow();
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->GetBackgroundColor(), GetSysColor(COLOR_WINDOW));
    Command(ID_VIEW_FULL_WINDOW);
    // Lets the queued events run, as the viewer takes its new colour and size only after the frame
    // has finished changing its layout.
    PumpFor(0);
    EXPECT_EQ(show->GetBackgroundColor(), RGB(0, 0, 0));
    // The sizes the frame passes through are ignored; the one it ends with is taken.
    RECT client;
    show->GetClientRect(&client);
    // The context's size is what the show draws with. If it had kept a size from the middle of the
    // switch, it would differ from the window's client area here.
    EXPECT_EQ(show->GetContext().width, client.right);
    EXPECT_EQ(show->GetContext().height, client.bottom);
    Command(ID_VIEW_FULL_WINDOW);
    PumpFor(0);
    EXPECT_EQ(show->GetBackgroundColor(), GetSysColor(COLOR_WINDOW));

    // A right click opens the window's menu with the states of its own handlers; Pause is
    // chosen in it.
    ASSERT_EQ(show->GetPlayState(), 2);
    std::vector<std::pair<std::string, bool>> shown;
    // The message below blocks while the menu is open, so the timer must be started before it. Its
    // lambda then runs inside the menu's loop, notes the items, triggers one of them and closes
    // the menu.
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // If no menu has come up, there is nothing to close and the test goes on, to fail in the
        // comparisons below. The failure added here names the cause.
        if (menu == nullptr) {
            ADD_FAILURE() << "no menu";
            return;
        }
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                shown.emplace_back(action->text().toStdString(), action->isEnabled());
        // The command is found by the id kept in the action's data and not by its text, so
        // rewording a menu item does not break the choice.
        for (QAction* action : menu->actions())
            if (action->data().toUInt() == ID_VIEW_SLIDESHOW_PAUSE)
                action->trigger();
        menu->close();
    });
    show->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
    // The ampersands mark the access keys and are part of the text. Separators were left out
    // above, so the list counts only real items, and their order is compared too.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"&Play", false},         {"P&ause", true},
        {"Pre&vious", false},     {"&Next", false},
        {"&Whole Picture", true}, {"Fit W&idth", false},
        {"Fit &Height", false},   {"&Enlarge Small Pictures", true},
        {"N&o Rotation", true},   {"Rotate &Left", true},
        {"Rotate &180", true},    {"Rotate &Right", true}};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(show->GetPlayState(), 1) << "paused from the menu";
    // The menu took the focus while it was open. The show must get it back, or its keys would go
    // nowhere.
    EXPECT_EQ(CWnd::GetFocus(), show);

    // A show opened in the full-window layout starts black.
    Command(ID_VIEW_CLOSE_VIEWER);
    // The order is the other way round here: the layout changes first and the viewer opens into
    // it, so the colour has to come from the viewer's creation and not from a switch.
    Command(ID_VIEW_FULL_WINDOW);
    PumpFor(0);
    show = openShow();
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->GetBackgroundColor(), RGB(0, 0, 0));
    Command(ID_VIEW_CLOSE_VIEWER);
    std::filesystem::remove_all(folder);
}

// The commands of a menu resource and of the accelerator table of an id.
std::set<UINT> MenuCommands(UINT menuId) {
    // Takes the menu and the accelerator table stored under the same id and unites their commands.
    // A missing resource adds nothing, and entries with id 0 are left out because they are not
    // commands.
    std::set<UINT> ids;
    if (const ResMenu* menu = FindMenuResource(AfxGetResourceHandle(), menuId))
        for (uint16_t i = 0; i < menu->itemCount; ++i)
            if (menu->items[i].id != 0)
                ids.insert(menu->items[i].id);
    if (const ResAcceleratorTable* keys = FindAcceleratorResource(AfxGetResourceHandle(), menuId))
        for (uint16_t i = 0; i < keys->count; ++i)
            ids.insert(keys->entries[i].command);
    return ids;
}

// The commands that reach a handler through a target's routing (none is carried out).
std::set<UINT> HandledCommands(CCmdTarget* target) {
    std::set<UINT> ids;
    // Covers the command ids from 32000 up to 0xEFFF; those from 0xF000 on belong to the system's
    // own menu. An id below 32000 would escape the tests built on this, so new commands must be
    // numbered within the range.
    for (UINT id = 32000; id < 0xF000; ++id) {
        // Passing this structure turns the call into a question: the routing fills it in with the
        // handler it finds and answers true, and does not call the handler.
        AFX_CMDHANDLERINFO info = {nullptr, nullptr};
        if (target->OnCmdMsg(id, CN_COMMAND, nullptr, &info))
            ids.insert(id);
    }
    return ids;
}

// A folder of one picture, shown in the list and selected, with the preview in front.
struct ShownPictureFolder {
    std::filesystem::path folder;
    bool Show(CMainFrame* frame, const char* suffix) {
        folder = UniqueTestPath(suffix);
        std::filesystem::create_directories(folder);
        const std::string picture = WriteTestPicture();
        // Each step that can fail answers false, because a helper with a result cannot use the
        // fatal assertions. The caller has to assert on the result, or it would go on without a
        // selected row.
        if (picture.empty())
            return false;
        std::filesystem::rename(picture, folder / "picture.png");
        if (!(frame->SetBrowseMode(TRUE) & FRAME_MODE_BROWSE))
            return false;
        CFolderTreeCtrl& tree = frame->GetFolderTreePane()->Tree();
        CFileListCtrl& list = frame->GetFileListPane()->List();
        tree.SelectItem(tree.FindItemByPidl(folder.c_str(), TRUE));
        if (!WaitUntil([&] { return list.CListCtrl::GetItemCount() == 1; }, 5000))
            return false;
        list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        return list.GetShownItem() != nullptr;
    }
    ~ShownPictureFolder() {
        // Taking the error as an output keeps remove_all from throwing, and an exception that
        // leaves a destructor would end the whole test program.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

TEST_F(MainFrameTest, EveryCommandWithAHandlerIsOnTheMainMenuOrAKeyInEveryMode) {
    ShownPictureFolder shown;
    ASSERT_TRUE(shown.Show(m_frame, "-reach"));
    // Restore is offered where the frame is out of sight: on the tray icon's menu.
    std::set<UINT> offered = MenuCommands(IDR_MAINFRAME);
    offered.merge(MenuCommands(IDR_TRAY_MENU));
    auto expectOffered = [&](const char* mode) {
        // The handlers are collected anew for every mode, because the routing also asks the window
        // in front, and that changes with the mode. The mode's name goes into the message to tell
        // the rounds apart.
        for (UINT id : HandledCommands(m_frame)) {
            // The recent-file range is the framework's; the menu shows the list's four.
            if (id > ID_FILE_MRU_FILE4 && id <= AFX_ID_FILE_MRU_LAST)
                continue;
            EXPECT_EQ(offered.count(id), 1u) << "command " << id << " in " << mode << " mode";
        }
    };
    expectOffered("browse");
    Command(ID_VIEW_FULL_SCREEN);
    ASSERT_TRUE(m_frame->GetViewMode() & FRAME_MODE_VIEWER);
    expectOffered("viewer");
    Command(ID_VIEW_CLOSE_VIEWER);
    ASSERT_TRUE(m_frame->SetBrowseMode(FALSE) & FRAME_MODE_EDIT);
    expectOffered("edit");
    // The organizer's commands are those of its two context menus.
    std::set<UINT> menus = MenuCommands(IDR_CATEGORY_MENU);
    menus.merge(MenuCommands(IDR_RATING_MENU));
    for (UINT id : HandledCommands(&m_frame->GetOrganizerPane()->Tree()))
        EXPECT_EQ(menus.count(id), 1u) << "organizer command " << id;
}

// Records the commands that clicks and keys carry out, and holds them back: every key can then
// be pressed in every situation without its effects.
class HeldCommands : public CCommandWatch {
public:
    // The watch is one setting for the whole process, so just one of these objects may exist at a
    // time. The destructor clears it instead of restoring an earlier one, and its scope therefore
    // has to be as short as the key press it observes.
    HeldCommands() { AfxSetCommandWatch(this); }
    ~HeldCommands() override { AfxSetCommandWatch(nullptr); }
    bool Carry(UINT id, CCmdTarget*) override {
        carried.push_back(id);
        // The answer false is what holds the command back. Answering true would carry it out, and
        // a key such as Delete would then act on the test's files.
        return false;
    }
    std::vector<UINT> carried;
};

// The toolkit's key for a key of the accelerator table.
int QtKeyOf(UINT key) {
    // Letters and digits follow each other without gaps in both sets, so an offset is enough: 'C'
    // is 2 after 'A' and becomes Key_A + 2, which is Key_C. The function keys work the same way
    // for all 24.
    if (key >= 'A' && key <= 'Z')
        return Qt::Key_A + static_cast<int>(key - 'A');
    if (key >= '0' && key <= '9')
        return Qt::Key_0 + static_cast<int>(key - '0');
    if (key >= VK_F1 && key < VK_F1 + 24)
        return Qt::Key_F1 + static_cast<int>(key - VK_F1);
    switch (key) {
    case VK_INSERT:
        return Qt::Key_Insert;
    case VK_DELETE:
        return Qt::Key_Delete;
    case VK_LEFT:
        return Qt::Key_Left;
    case VK_RIGHT:
        return Qt::Key_Right;
    case VK_UP:
        return Qt::Key_Up;
    case VK_DOWN:
        return Qt::Key_Down;
    }
    // A key that is not listed becomes 0, which stands for no key. A new accelerator on such a key
    // would then do nothing in the test and fail wherever its item is enabled, so it has to be
    // added to the switch.
    return 0;
}

TEST_F(MainFrameTest, EveryKeyActsExactlyWhereItsMenuItemIsEnabledInEachModeAndFocus) {
    ShownPictureFolder shown;
    ASSERT_TRUE(shown.Show(m_frame, "-keys"));
    CFileListCtrl& list = m_frame->GetFileListPane()->List();
    // The list's picture is also the document's.
    ASSERT_NE(m_app->OpenDocumentFile((shown.folder / "picture.png").c_str()), nullptr);
    list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);

    // One key combination with every command that the table gives it. Ctrl+C, for example, stands
    // for both the list's copy and the picture's copy, and the mode and the focus decide which one
    // acts.
    struct Key {
        UINT key;
        bool shift, control, alt;
        std::vector<UINT> commands; // the menu items it stands for
    };
    std::vector<Key> keys;
    // The first call, with no buffer, returns the number of entries; the second one fills a buffer
    // of that size.
    const int count = CopyAcceleratorTable(m_frame->m_hAccelTable, nullptr, 0);
    ASSERT_GT(count, 0);
    std::vector<ACCEL> table(static_cast<size_t>(count));
    ASSERT_EQ(CopyAcceleratorTable(m_frame->m_hAccelTable, table.data(), count), count);
    for (const ACCEL& entry : table) {
        Key key = {entry.key,
                   (entry.fVirt & FSHIFT) != 0,
                   (entry.fVirt & FCONTROL) != 0,
                   (entry.fVirt & FALT) != 0,
                   {}};
        key.commands =
            AcceleratorCommands(m_frame->m_hAccelTable, key.key, key.shift, key.control, key.alt);
        // AcceleratorCommands already returns all commands of a combination, so a combination that
        // appears twice in the table is kept once. Otherwise it would only be pressed twice with
        // the same result.
        if (std::none_of(keys.begin(), keys.end(), [&](const Key& k) {
                return k.key == key.key && k.shift == key.shift && k.control == key.control &&
                       k.alt == key.alt;
            }))
            keys.push_back(key);
    }
    // The list's own Del, which its menu item names.
    keys.push_back({VK_DELETE, false, false, false, {ID_LIST_DELETE}});

    struct Situation {
        const char* name;
        bool browse;
        // A function and not a handle, because the window to focus is asked for only after the
        // mode has been switched, when the active view or the preview is the one that belongs to
        // that mode.
        std::function<HWND()> focus;
    };
    const Situation situations[] = {
        {"browse mode, the list focused", true, [&] { return list.m_hWnd; }},
        {"browse mode, the preview focused", true,
         [&] { return m_frame->GetPreviewWnd()->m_hWnd; }},
        {"edit mode, the list focused", false, [&] { return list.m_hWnd; }},
        {"edit mode, the view focused", false, [&] { return m_frame->GetActiveView()->m_hWnd; }},
    };
    for (const Situation& situation : situations) {
        ASSERT_NE(m_frame->SetBrowseMode(situation.browse ? TRUE : FALSE), 0);
        const HWND focus = situation.focus();
        for (const Key& key : keys) {
            // The list's own key is the list's alone.
            if (key.key == VK_DELETE && focus != list.m_hWnd)
                continue;
            ::SetFocus(focus);
            // Asserted for every key, since a press sent to a window without the focus would test
            // another situation than the one named.
            ASSERT_EQ(::GetFocus(), focus) << situation.name;
            std::vector<UINT> enabled;
            // Builds the expected answer from the menu: the commands of this key that are enabled
            // with this focus. The states are read anew for each key, because they depend on the
            // focus just set.
            for (UINT id : key.commands) {
                BOOL on = FALSE;
                ASSERT_TRUE(m_frame->MenuBar().GetItemState(id, &on, nullptr)) << id;
                if (on)
                    enabled.push_back(id);
            }
            // Made after the menu has been asked and destroyed at the end of the round, so it
            // holds only what this one key carried out.
            HeldCommands held;
            Qt::KeyboardModifiers modifiers;
            modifiers.setFlag(Qt::ShiftModifier, key.shift);
            modifiers.setFlag(Qt::ControlModifier, key.control);
            modifiers.setFlag(Qt::AltModifier, key.alt);
            QKeyEvent press(QEvent::KeyPress, QtKeyOf(key.key), modifiers);
            QApplication::sendEvent(WidgetFromWindow(focus), &press);
            QKeyEvent release(QEvent::KeyRelease, QtKeyOf(key.key), modifiers);
            // The release is sent too, so that no key seems to be held down when the next one is
            // pressed.
            QApplication::sendEvent(WidgetFromWindow(focus), &release);
            const std::string which = std::string(situation.name) + ": the key of command " +
                                      std::to_string(key.commands.front());
            if (enabled.empty()) {
                // The message reads the first carried command, which exists only if the check
                // fails. That is no problem, as GoogleTest evaluates the streamed text on failure
                // alone.
                EXPECT_TRUE(held.carried.empty())
                    << which << " carried out " << held.carried.front() << " greyed on the menu";
            } else {
                // Exactly one command must run, even if two items of the key are enabled at once.
                // Which of the enabled ones it is stays open here and is settled for Ctrl+C below.
                ASSERT_EQ(held.carried.size(), 1u)
                    << which << " did nothing, while its menu item is enabled";
                EXPECT_TRUE(std::find(enabled.begin(), enabled.end(), held.carried.front()) !=
                            enabled.end())
                    << which << " carried out " << held.carried.front();
            }
        }
    }
    // Where both keys of Ctrl+C act, the focused window's comes first.
    ASSERT_NE(m_frame->SetBrowseMode(FALSE), 0);
    // In edit mode both copy commands can act, so the same key is pressed twice with only the
    // focus changed: from the list it must give the list's command, from the view the picture's.
    for (const auto& [focus, expected] :
         {std::make_pair(list.m_hWnd, ID_LIST_COPY),
          std::make_pair(m_frame->GetActiveView()->m_hWnd, ID_EDIT_COPY)}) {
        ::SetFocus(focus);
        HeldCommands held;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
        QApplication::sendEvent(WidgetFromWindow(focus), &press);
        EXPECT_EQ(held.carried, std::vector<UINT>{expected});
    }
}

TEST_F(MainFrameTest, APictureThatDoesNotOpenNamesItsFileAndLeavesTheBrowserInFront) {
    ShownPictureFolder shown;
    ASSERT_TRUE(shown.Show(m_frame, "-cut"));
    // A picture cut short after its first chunk, listed before the whole one.
    const std::string whole = FileBytes((shown.folder / "picture.png").string());
    // A PNG begins with 8 bytes of signature and a header chunk of 25, together 33. Cutting at 60
    // keeps the header whole and breaks off in what follows, so the file is recognised as a
    // picture and fails only while it is being read.
    ASSERT_TRUE(WriteWholeFile((shown.folder / "a_cut.png").string(), whole.substr(0, 60)));
    CFileListCtrl& list = m_frame->GetFileListPane()->List();
    // No refresh is asked for: the list has to notice the new file in the shown folder by itself,
    // which may take a moment.
    ASSERT_TRUE(WaitUntil([&] { return list.CListCtrl::GetItemCount() == 2; }, 5000));
    auto rowOf = [&](const char* name) {
        // Goes through exactly two rows, which is correct because the wait above was asserted. The
        // rows' data is used without a null check for the same reason.
        for (int row = 0; row < 2; ++row)
            if (std::strcmp(GetListItemData(list.m_hWnd, row)->name, name) == 0)
                return row;
        return -1;
    };
    list.SetItemState(rowOf("a_cut.png"), LVIS_SELECTED | LVIS_FOCUSED,
                      LVIS_SELECTED | LVIS_FOCUSED);
    ::SetFocus(list.m_hWnd);
    // The answer is put in place before the key is sent, because the message box runs its loop
    // inside the key's handling.
    Script().ExpectMessageBox(IDOK);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(WidgetFromWindow(list.m_hWnd), &enter);
    // Checked here and not left to the teardown, so that a missing message is reported before the
    // comparison of its text.
    EXPECT_TRUE(Script().Done()) << "no message";
    EXPECT_EQ(Script().messageBoxTexts,
              std::vector<std::string>{
                  "An error occurred while reading the file \"a_cut.png\"\nThe end of the file "
                  "was reached."});
    // The whole value is compared, not just one bit, so neither the viewer nor the edit mode may
    // be left switched on after the failed attempt.
    EXPECT_EQ(m_frame->GetViewMode(), FRAME_MODE_BROWSE);
    // The preview follows the list again at once.
    list.SetItemState(rowOf("picture.png"), LVIS_SELECTED | LVIS_FOCUSED,
                      LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_NE(list.GetShownItem(), nullptr);
    EXPECT_STREQ(list.GetShownItem()->name, "picture.png");
    // Having a viewer means that the preview has taken up the second picture. No wait stands
    // before it, as following the selection again must not depend on a later event.
    EXPECT_NE(m_frame->GetPreviewWnd()->GetViewer(), nullptr);
}

TEST_F(MainFrameTest, TheModeSwitchAndTheListsRowCommandsFollowTheCentre) {
    ShownPictureFolder shown;
    ASSERT_TRUE(shown.Show(m_frame, "-modes"));
    CFileListCtrl& list = m_frame->GetFileListPane()->List();
    // Asks the menu for one item and returns enabled and checked as real booleans, so that a pair
    // can be compared in one line.
    auto state = [&](UINT id) {
        BOOL enabled = -1, checked = -1;
        EXPECT_TRUE(m_frame->MenuBar().GetItemState(id, &enabled, &checked)) << id;
        return std::make_pair(enabled != FALSE, checked != FALSE);
    };
    EXPECT_EQ(state(ID_VIEW_BROWSE_MODE), std::make_pair(true, true));
    // No picture of the view is shown: the zoom box is empty (and grey).
    HWND zoom = m_frame->ToolBar().GetComboBox(ID_VIEW_ZOOM);
    ASSERT_NE(zoom, nullptr);
    m_frame->ToolBar().UpdateButtons();
    EXPECT_EQ(WindowText(zoom), "");
    EXPECT_FALSE(::IsWindowEnabled(zoom));
    // The menu's file commands act on the list while the browser is in front.
    Command(ID_LIST_SELECT_NONE);
    // With TRUE the count covers the selected rows only. The folder has one picture, so selecting
    // none gives 0 and selecting all gives 1.
    EXPECT_EQ(list.GetItemCount(TRUE), 0);
    Command(ID_LIST_SELECT_ALL);
    EXPECT_EQ(list.GetItemCount(TRUE), 1);

    // The command switches back and forth, and the menu's check mark shows whether the browser is
    // in front.
    Command(ID_VIEW_BROWSE_MODE);
    EXPECT_TRUE(m_frame->GetViewMode() & FRAME_MODE_EDIT);
    EXPECT_EQ(state(ID_VIEW_BROWSE_MODE), std::make_pair(true, false));
    m_frame->ToolBar().UpdateButtons();
    EXPECT_EQ(WindowText(zoom), "") << "the view has no picture";
    EXPECT_FALSE(state(ID_LIST_SELECT_NONE).first) << "in edit mode the keys are the picture's";
    Command(ID_VIEW_BROWSE_MODE);
    EXPECT_TRUE(m_frame->GetViewMode() & FRAME_MODE_BROWSE);

    // Under the full-screen viewer the switch is off; Pause pauses and resumes the show.
    Command(ID_VIEW_FULL_SCREEN);
    CWnd* front = nullptr;
    ASSERT_TRUE(m_frame->GetViewMode(&front) & FRAME_MODE_VIEWER);
    auto* show = dynamic_cast<CViewWnd*>(front);
    ASSERT_NE(show, nullptr);
    EXPECT_FALSE(state(ID_VIEW_BROWSE_MODE).first);
    // The command is sent although its item is greyed. A message can arrive without the menu, so
    // the mode must hold then as well.
    Command(ID_VIEW_BROWSE_MODE);
    EXPECT_TRUE(m_frame->GetViewMode() & FRAME_MODE_VIEWER);
    ASSERT_EQ(show->GetPlayState(), 2);
    // The key goes to the frame's own key handling, since the viewer's menu is not involved. It
    // answers true when it has used the key; the first press pauses the show and the second starts
    // it again.
    EXPECT_TRUE(m_frame->HandleFrameKey(VK_PAUSE, 0));
    EXPECT_EQ(show->GetPlayState(), 1);
    EXPECT_TRUE(m_frame->HandleFrameKey(VK_PAUSE, 0));
    EXPECT_EQ(show->GetPlayState(), 2);
    Command(ID_VIEW_CLOSE_VIEWER);
}

TEST_F(MainFrameTest, TheFolderTreeKeepsItsPlaceAcrossTheFullWindowLayout) {
    CFolderTreeCtrl& tree = m_frame->GetFolderTreePane()->Tree();
    // The file system's root, opened, is longer than the pane.
    HTREEITEM root = tree.FindItemByPidl("/", TRUE);
    ASSERT_NE(root, nullptr);
    tree.Expand(root, TVE_EXPAND);
    PumpFor(0);
    auto* view = qobject_cast<QAbstractScrollArea*>(WidgetFromWindow(tree.m_hWnd));
    ASSERT_NE(view, nullptr);
    QScrollBar* bar = view->verticalScrollBar();
    // With a maximum above 2 the position chosen below is neither the top nor the very end. A tree
    // that jumped to either of them would be noticed.
    ASSERT_GT(bar->maximum(), 2);
    bar->setValue(bar->maximum() - 1);
    // The value is read back and not assumed, because the scroll bar may adjust what it is given.
    const int before = bar->value();
    Command(ID_VIEW_FULL_WINDOW);
    PumpFor(0);
    Command(ID_VIEW_FULL_WINDOW);
    PumpFor(0);
    EXPECT_EQ(bar->value(), before);
}

// The borders between docked areas that are shown, across (columns) or up and down (groups),
// from the left or the top.
std::vector<QWidget*> DockBorders(CWnd* frame, Qt::CursorShape shape) {
    std::vector<QWidget*> borders;
    // Borders have no class of their own to search for, so they are known by their cursor. The
    // attribute has to be tested as well: a child without its own cursor reports that of its
    // parent and would be counted wrongly.
    for (QWidget* child : WidgetFromWindow(frame->m_hWnd)->findChildren<QWidget*>())
        if (child->isVisible() && child->testAttribute(Qt::WA_SetCursor) &&
            child->cursor().shape() == shape)
            borders.push_back(child);
    // Borders of one direction differ in one coordinate only, so the sum of x and y puts them in
    // order either way: columns from the left and groups from the top.
    std::sort(borders.begin(), borders.end(),
              [](QWidget* a, QWidget* b) { return a->x() + a->y() < b->x() + b->y(); });
    return borders;
}

// Drags a border by the mouse's events, by so many pixels across and down.
void DragBorder(QWidget* border, QPoint by) {
    // The border follows the mouse as it goes: the screen's points tell where the mouse is.
    const QPoint from = border->mapToGlobal(border->rect().center());
    auto send = [&](QEvent::Type type, QPoint offset, Qt::MouseButtons held) {
        const QPoint at = from + offset;
        // The local position is worked out anew for each event, as the border may have moved since
        // the last one.
        QMouseEvent event(type, QPointF(border->mapFromGlobal(at)), QPointF(at), Qt::LeftButton,
                          held, Qt::NoModifier);
        QApplication::sendEvent(border, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(), Qt::LeftButton);
    // The drag comes in two moves, half way and then all the way. A border that added each offset
    // to the last would end at one and a half times the distance, so the exact widths checked by
    // the caller catch that.
    send(QEvent::MouseMove, by / 2, Qt::LeftButton);
    send(QEvent::MouseMove, by, Qt::LeftButton);
    // At the release no button is held any more, which is how Qt describes it: the button that
    // changed is named, and the list of held ones is empty.
    send(QEvent::MouseButtonRelease, by, Qt::NoButton);
}

TEST_F(MainFrameTest, PaneBordersDragAndTheWorkspaceComesBackAtTheNextStart) {
    // Reads m_frame at the time of the call, as the lambda captures the fixture and not the
    // pointer's value. It therefore still works after the restart, when the frame is a new one.
    auto paneRect = [&](UINT id) {
        RECT rect = {};
        m_frame->PaneById(id)->GetWindowRect(&rect);
        return rect;
    };
    const RECT listBefore = paneRect(ID_PANE_FILELIST);
    const std::vector<QWidget*> columns = DockBorders(m_frame, Qt::SplitHCursor);
    ASSERT_EQ(columns.size(), 2u) << "one border beside each side column";
    DragBorder(columns[0], QPoint(60, 0));
    const RECT listWider = paneRect(ID_PANE_FILELIST);
    // The border at the right of the left column moves by 60, so the column grows by exactly that.
    // Moving the group border up by 30 likewise takes 30 from the file list, the upper group.
    EXPECT_EQ(listWider.right - listWider.left, listBefore.right - listBefore.left + 60);
    const std::vector<QWidget*> groups = DockBorders(m_frame, Qt::SplitVCursor);
    ASSERT_EQ(groups.size(), 1u) << "between the file list and the folder tree";
    DragBorder(groups[0], QPoint(0, -30));
    const RECT listLower = paneRect(ID_PANE_FILELIST);
    EXPECT_EQ(listLower.bottom - listLower.top, listWider.bottom - listWider.top - 30);
    // A border cannot push a column past the centre's least width.
    DragBorder(columns[1], QPoint(-5000, 0));
    RECT client;
    m_frame->GetClientRect(&client);
    const RECT organizer = paneRect(ID_PANE_ORGANIZER);
    EXPECT_LT(organizer.right - organizer.left, client.right);
    DragBorder(columns[1], QPoint(5000, 0));
    // Hides the status bar, so that the saved state also contains a bar that is not shown. The
    // sizes to compare are read after this and after the frame has been resized, since both change
    // the panes.
    Command(ID_VIEW_STATUS_BAR);
    ::SetWindowPos(m_frame->m_hWnd, nullptr, 30, 40, 800, 500, SWP_NOZORDER);
    const RECT listSaved = paneRect(ID_PANE_FILELIST);
    RECT frameSaved;
    m_frame->GetWindowRect(&frameSaved);

    // The next start finds it all again. It makes the scan and capture folders the first start
    // saved, in the user's data folder and never beside the program, which the tests (run as
    // root) could write.
    const std::filesystem::path beside =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // Noted before the restart, because folders of these names might already be there. The end of
    // the test compares against this and does not demand that they are absent.
    const bool scanBeside = std::filesystem::exists(beside / "Scan");
    const bool snapBeside = std::filesystem::exists(beside / "Snap");
    // Does by hand what the teardown does, in the same order, including the turn of the loop that
    // takes the quit request. Left out, that request would end the first loop of the new
    // application at once.
    m_frame->SendMessage(WM_CLOSE);
    ASSERT_EQ(m_app->m_pMainWnd, nullptr);
    m_app->ExitInstance();
    m_app.reset();
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    // SetUp is not run again, so the configuration folder is still the same one. That is what
    // makes this a second start and not a first one.
    m_app = std::make_unique<CImagoroApp>();
    ASSERT_TRUE(m_app->InitInstance());
    // The old pointer went with the old application; every later use, the teardown's included,
    // needs the new frame.
    m_frame = GetMainFrame();
    ASSERT_NE(m_frame, nullptr);
    RECT frameNow;
    m_frame->GetWindowRect(&frameNow);
    EXPECT_EQ(frameNow.left, frameSaved.left);
    EXPECT_EQ(frameNow.top, frameSaved.top);
    EXPECT_EQ(frameNow.right - frameNow.left, 800);
    EXPECT_EQ(frameNow.bottom - frameNow.top, 500);
    const RECT listNow = paneRect(ID_PANE_FILELIST);
    EXPECT_EQ(listNow.right - listNow.left, listSaved.right - listSaved.left);
    EXPECT_EQ(listNow.bottom - listNow.top, listSaved.bottom - listSaved.top);
    // A hidden bar has to stay hidden and a shown one shown. The menu bar is checked as well,
    // because a restore that hid everything would otherwise pass.
    EXPECT_FALSE(m_frame->IsPaneShown(&m_frame->StatusBar()));
    EXPECT_TRUE(m_frame->IsPaneShown(&m_frame->MenuBar()));
    const std::filesystem::path data =
        std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Tessaro" / "Orvalix";
    EXPECT_TRUE(std::filesystem::is_directory(data / "Scan"));
    EXPECT_TRUE(std::filesystem::is_directory(data / "Snap"));
    EXPECT_EQ(std::filesystem::exists(beside / "Scan"), scanBeside);
    EXPECT_EQ(std::filesystem::exists(beside / "Snap"), snapBeside);
}

TEST_F(MainFrameTest, TheFrameAsksForAnArchivePasswordOverItself) {
    ArchivePasswordRequest request = {};
    // The request points to its own inline buffer, and the capacity tells the dialog how much it
    // may write. The frame fills in the text and the test reads it from the same place.
    request.buffer = request.inlineBuffer;
    request.capacity = sizeof request.inlineBuffer;
    Script().ExpectDialog(IDD_ARCHIVE_PASSWORD, [&](ModalRun& run) {
        // The dialog's parent must be the frame: that keeps it above the main window and blocks
        // that window while it is open.
        EXPECT_EQ(::GetParent(run.handle), m_frame->m_hWnd);
        TypeText(GetDlgItem(run.handle, IDC_ARCHIVE_PASSWORD), "secret");
        ClickButton(run.handle, IDOK);
    });
    // The request's address travels as a number. That works because SendMessage waits for the
    // dialog, so the local structure is still there when the password is written; the answer 1
    // means that the user confirmed.
    EXPECT_EQ(m_frame->SendMessage(UM_ASK_PASSWORD, 0, reinterpret_cast<LPARAM>(&request)), 1);
    EXPECT_STREQ(request.inlineBuffer, "secret");
}

// A file list dropped on a window as another program's drag brings it: the enter, then the drop.
void DropUriList(QWidget* widget, const QByteArray& list) {
    // The data lives on the stack and both events only point to it, which is enough because
    // sendEvent returns after the handler is done.
    QMimeData mime;
    mime.setData("text/uri-list", list);
    const QPoint at(widget->width() / 2, widget->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The enter event cannot be skipped: a target may use it to decide whether it accepts the data
    // at all.
    QCoreApplication::sendEvent(widget, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
}

QByteArray FileUri(const std::string& path) {
    // The path has to be absolute, which gives the usual three slashes, and is put in without
    // escaping. It must therefore not contain a percent sign or other characters that a URI has to
    // encode.
    return QByteArray::fromStdString("file://" + path + "\r\n");
}

TEST_F(MainFrameTest, ADroppedListOpensItsFirstEntryOnlyWhenThatIsARegularFile) {
    const std::filesystem::path folder = UniqueTestPath("-drops");
    std::filesystem::create_directories(folder / "sub");
    const std::string first = (folder / "first.png").string();
    const std::string second = (folder / "second.png").string();
    for (const std::string& path : {first, second}) {
        const std::string written = WriteTestPicture();
        ASSERT_FALSE(written.empty());
        std::filesystem::rename(written, path);
    }
    const std::string fifo = (folder / "pipe.png").string();
    // A named pipe with the name of a picture. An opening that judged by the ending alone would
    // block on it, since nobody writes to the other end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        QByteArray list;
        std::string opened; // empty: nothing opens
    } cases[] = {
        {"a folder", FileUri((folder / "sub").string()), ""},
        // Reading a FIFO would hang the window.
        {"a FIFO", FileUri(fifo), ""},
        {"a URL of another scheme", "http://localhost/first.png\r\n", ""},
        {"a malformed list", "file://%zz\r\nfile:relative.png\r\n\x01\x02", ""},
        {"a file", FileUri(first), first},
        {"two files: the second is ignored", FileUri(second) + FileUri(first), second},
    };
    QWidget* widget = WidgetFromWindow(m_frame->m_hWnd);
    ASSERT_NE(widget, nullptr);
    for (const Case& c : cases) {
        // The trace grows through the whole loop, so only the entries added by this drop are
        // looked at.
        const size_t before = m_app->Trace().size();
        DropUriList(widget, c.list);
        // All openings are collected and compared as a list. A drop of two files that opened both
        // would give two entries and fail, just like a refused one that opened something.
        std::vector<std::string> opens;
        for (size_t i = before; i < m_app->Trace().size(); ++i)
            if (m_app->Trace()[i].rfind("open ", 0) == 0)
                opens.push_back(m_app->Trace()[i]);
        EXPECT_EQ(opens, c.opened.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{"open " + c.opened})
            << c.name;
    }
    // Checked after the loop: the files that did open have brought the frame to the edit mode.
    EXPECT_EQ(m_frame->GetViewMode() & FRAME_MODE_EDIT, FRAME_MODE_EDIT);
}

TEST_F(MainFrameTest, ADisplayChangeSetsTheDepthClassUpTo32Bits) {
    const int bits[] = {1, 2, 4, 8, 15, 16, 24, 32};
    const uint16_t classes[] = {1, 4, 4, 8, 16, 16, 24, 32};
    for (size_t i = 0; i < std::size(bits); ++i) {
        // The message carries the new depth as its first argument and the screen's size in its
        // second. The size stays the same here, so that only the depth decides the class.
        m_frame->SendMessage(WM_DISPLAYCHANGE, static_cast<WPARAM>(bits[i]), MAKELPARAM(640, 480));
        EXPECT_EQ(m_app->m_colorDepthClass, classes[i]) << bits[i] << " bits";
    }
    // The display's own changes come through Qt's screen signals as the same message.
    ASSERT_EQ(AfxGetMainWnd(), m_frame);
    AfxWatchDisplayChanges();
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    // The class is set to 1 before each signal, so a screen whose real class was 1 could not show
    // whether the signal had done anything. The test stops here in that case.
    ASSERT_NE(ColorDepthClassOf(primary->depth()), 1);
    m_frame->SendMessage(WM_DISPLAYCHANGE, 1, MAKELPARAM(640, 480));
    // The signals are raised by hand, as no real screen changes during a test. Each one is
    // preceded by a message that spoils the class, so each has to restore it by itself.
    Q_EMIT qApp->screenAdded(primary);
    EXPECT_EQ(m_app->m_colorDepthClass, ColorDepthClassOf(primary->depth())) << "a screen added";
    m_frame->SendMessage(WM_DISPLAYCHANGE, 1, MAKELPARAM(640, 480));
    Q_EMIT qApp->primaryScreenChanged(primary);
    EXPECT_EQ(m_app->m_colorDepthClass, ColorDepthClassOf(primary->depth())) << "a new primary";
    m_frame->SendMessage(WM_DISPLAYCHANGE, 1, MAKELPARAM(640, 480));
    Q_EMIT primary->geometryChanged(primary->geometry());
    EXPECT_EQ(m_app->m_colorDepthClass, ColorDepthClassOf(primary->depth())) << "a new size";
}

TEST_F(MainFrameTest, HelpShowsTheFileBesideTheProgramInTheCompiledHelpPanes) {
    const std::string helpFile = m_app->HelpFilePath();
    ASSERT_EQ(std::filesystem::path(helpFile).parent_path(),
              std::filesystem::read_symlink("/proc/self/exe").parent_path());
    // Removes a file left by an earlier run, for two reasons: the first check needs it to be
    // absent, and copy_file further down fails if its target exists. Removing a file that is not
    // there is no error.
    std::filesystem::remove(helpFile);
    Command(ID_HELP);
    EXPECT_EQ(m_frame->GetHelpWindow(), nullptr) << "no help file, no window";

    const std::filesystem::path folder = UniqueTestPath("-help");
    std::filesystem::create_directories(folder);
    {
        // The two streams live in a block of their own, so they are closed and their text is on
        // the disk before the compiler reads the files.
        std::ofstream page(folder / "index.html");
        page << "<html><head><title>Start</title></head><body><p>Help marker 4711</p></body>"
                "</html>\n";
        std::ofstream project(folder / "help.hhp");
        project << "[OPTIONS]\nCompiled file=help.chm\nDefault topic=index.html\nTitle=Help\n\n"
                   "[FILES]\nindex.html\n";
    }
    ASSERT_TRUE(
        RunProgram({"sh", "-c",
                    "cd " + ShellQuote(folder.string()) + " && " + tool::kChmcmd + " help.hhp"})
            .Succeeded());
    // The file beside the test program stands for the one beside the program; it goes again.
    std::filesystem::copy_file(folder / "help.chm", helpFile);
    // Takes the copy away at the end of the test, also when an assertion leaves it early. It is
    // declared after the copy, so it has a file to remove.
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove(path); }
    } remove{helpFile};
    Command(ID_HELP);
    CWnd* help = m_frame->GetHelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(WindowText(help->m_hWnd), "Orvalix Help");
    QWidget* widget = WidgetFromWindow(help->m_hWnd);
    bool shown = false;
    // The help window may hold several text panes, and any of them may be the one with the topic.
    // The marker appears only in the page's body, so a title or a table of contents cannot match
    // it.
    for (QTextBrowser* browser : widget->findChildren<QTextBrowser*>())
        shown = shown || browser->toPlainText().contains("Help marker 4711");
    EXPECT_TRUE(shown) << "the default topic is not shown";
    // A second command must find the window that is already open. The pointers are compared, since
    // a new window with the same title would look alike.
    Command(ID_HELP);
    EXPECT_EQ(m_frame->GetHelpWindow(), help) << "one help window";
}

TEST_F(MainFrameTest, TheShutterSoundPlaysFromTheLibraryAndAMissingOneIsRefused) {
    // The test machine has no audio device: the sound still counts as started.
    const int before = GetPlaySoundCount();
    EXPECT_TRUE(PlayWaveResource(AfxGetResourceHandle(), IDR_SHUTTER_SOUND, SND_ASYNC));
    EXPECT_EQ(GetPlaySoundCount(), before + 1);
    // An id without a resource has to be refused before anything counts as started, so the counter
    // below still stands at one more than before.
    EXPECT_FALSE(PlayWaveResource(AfxGetResourceHandle(), 9999, SND_ASYNC));
    EXPECT_EQ(GetPlaySoundCount(), before + 1);
}

TEST_F(MainFrameTest, ASecondStartsFileIsIgnoredUnderTheFullScreenViewer) {
    const std::filesystem::path folder = UniqueTestPath("-show");
    std::filesystem::create_directories(folder);
    const std::string picture = WriteTestPicture();
    ASSERT_FALSE(picture.empty());
    std::filesystem::rename(picture, folder / "picture.png");
    ASSERT_TRUE(m_frame->SetBrowseMode(TRUE) & FRAME_MODE_BROWSE);
    CFolderTreeCtrl& tree = m_frame->GetFolderTreePane()->Tree();
    CFileListCtrl& list = m_frame->GetFileListPane()->List();
    tree.SelectItem(tree.FindItemByPidl(folder.c_str(), TRUE));
    ASSERT_TRUE(WaitUntil([&] { return list.CListCtrl::GetItemCount() == 1; }, 5000));
    Command(ID_VIEW_FULL_SCREEN);
    ASSERT_TRUE(m_frame->GetViewMode() & FRAME_MODE_VIEWER);

    const std::string other = WriteTestPicture();
    // The hand-over itself succeeds, since the message does arrive. Only what the program does
    // with it is different under the viewer, and for that the pump and the idle turn are needed,
    // as they would open the file in any other mode.
    ASSERT_TRUE(HandOverToRunningInstance(MAIN_WINDOW_CLASS, other.c_str(), 2000));
    PumpFor(200);
    m_app->OnIdle(0);
    // A reference and not a copy, so the search after the drop below also sees entries added
    // since.
    const auto& trace = m_app->Trace();
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "open " + other), trace.end());
    EXPECT_TRUE(m_frame->GetViewMode() & FRAME_MODE_VIEWER);
    // A drop is ignored there too.
    DropUriList(WidgetFromWindow(m_frame->m_hWnd), FileUri(other));
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "open " + other), trace.end());
}

} // namespace main_frame_test
} // namespace
