// The user's input as the toolkit delivers it, turned into what Windows makes of it: the keys of
// the frame's accelerator table, the context menu of a right click or of the menu key, and the
// drag of a list row. The tests send the toolkit's own key and mouse events, not messages.
#include "platform/framework/FrameWnd.h"

#include "platform/framework/AcceleratorTables.h"

#include "platform/framework/StdControls.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeView>
#include <QTreeWidget>

#include <set>
#include <string>
#include <vector>

namespace {
namespace user_input_test {

// A frame that carries out a chosen set of commands (those not disabled) and records them, and
// the notifications and menu requests of its children.
class CommandFrame : public CFrameWnd {
public:
    std::set<UINT> handled;
    std::set<UINT> disabled;
    std::vector<UINT> commands;
    std::vector<UINT> notifications;
    std::vector<std::pair<HWND, LPARAM>> menuRequests;

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override {
        if (handled.count(id) == 0)
            return CFrameWnd::OnCmdMsg(id, code, extra, info);
        if (code == CN_UPDATE_COMMAND_UI) {
            static_cast<CCmdUI*>(extra)->Enable(disabled.count(id) == 0);
            return TRUE;
        }
        if (info == nullptr)
            commands.push_back(id);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CONTEXTMENU)
            menuRequests.emplace_back(reinterpret_cast<HWND>(wParam), lParam);
        if (message == WM_NOTIFY)
            notifications.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
};

class UserInputTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        frame = new CommandFrame; // deleted with its window
        frame->m_hAccelTable =
            LoadAccelerators(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
        ASSERT_NE(frame->m_hAccelTable, nullptr);
        ASSERT_TRUE(frame->CreateEx(0, nullptr, "frame", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400,
                                    nullptr, nullptr));
        edit = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, frame->m_hWnd,
                              reinterpret_cast<HMENU>(10), nullptr, nullptr);
        tree = CreateWindowEx(0, "SysTreeView32", "", WS_CHILD | WS_VISIBLE, 0, 30, 200, 150,
                              frame->m_hWnd, reinterpret_cast<HMENU>(11), nullptr, nullptr);
        list =
            CreateWindowEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 250, 30, 300,
                           200, frame->m_hWnd, reinterpret_cast<HMENU>(12), nullptr, nullptr);
        ASSERT_TRUE(edit != nullptr && tree != nullptr && list != nullptr);
        frame->ShowWindow(SW_SHOW);
        QApplication::processEvents();
    }
    void TearDown() override {
        frame->DestroyWindow();
        FrameworkTest::TearDown();
    }
    static void Key(HWND window, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(WidgetFromWindow(window), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(WidgetFromWindow(window), &release);
    }
    // A mouse event on the rows' area of a list or tree, at a point of that area.
    static void Mouse(HWND window, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                      QPoint at) {
        auto* view = qobject_cast<QAbstractItemView*>(WidgetFromWindow(window));
        ASSERT_NE(view, nullptr);
        QMouseEvent event(type, QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), button,
                          held, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }

    CommandFrame* frame = nullptr;
    HWND edit = nullptr;
    HWND tree = nullptr;
    HWND list = nullptr;
};

TEST_F(UserInputTest, KeysOfTheTableBecomeTheFramesCommandsButATextFieldKeepsItsEditingKeys) {
    frame->handled = {ID_EDIT_COPY, ID_LIST_COPY, ID_LIST_SELECT_ALL, ID_VIEW_FULL_WINDOW,
                      ID_VIEW_BROWSE_MODE};
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool inTextField;
        bool pictureCopyEnabled;
        UINT expected; // 0: no command
    };
    const Case kCases[] = {
        {"Ctrl+C copies the picture while it can", Qt::Key_C, Qt::ControlModifier, false, true,
         ID_EDIT_COPY},
        {"else the same key copies the files", Qt::Key_C, Qt::ControlModifier, false, false,
         ID_LIST_COPY},
        {"the modifiers must be those of the table", Qt::Key_C,
         Qt::ControlModifier | Qt::ShiftModifier, false, true, 0},
        {"a text field copies its own text", Qt::Key_C, Qt::ControlModifier, true, true, 0},
        {"and selects its own text", Qt::Key_A, Qt::ControlModifier, true, true, 0},
        {"outside it Ctrl+A selects the files", Qt::Key_A, Qt::ControlModifier, false, true,
         ID_LIST_SELECT_ALL},
        {"a function key reaches the frame from a text field", Qt::Key_F11, Qt::NoModifier, true,
         true, ID_VIEW_FULL_WINDOW},
        {"Ctrl+B switches the centre", Qt::Key_B, Qt::ControlModifier, false, true,
         ID_VIEW_BROWSE_MODE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        frame->commands.clear();
        frame->disabled.clear();
        if (!c.pictureCopyEnabled)
            frame->disabled.insert(ID_EDIT_COPY);
        Key(c.inTextField ? edit : frame->m_hWnd, c.key, c.modifiers);
        if (c.expected == 0)
            EXPECT_TRUE(frame->commands.empty());
        else
            EXPECT_EQ(frame->commands, std::vector<UINT>{c.expected});
    }
    // A key whose every command is disabled carries out none of them.
    frame->commands.clear();
    frame->disabled = {ID_EDIT_COPY, ID_LIST_COPY};
    Key(frame->m_hWnd, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(frame->commands.empty());
}

// A child window as the program's views are: it records the keys that reach it.
class CKeyRecordingChild : public CWnd {
public:
    std::vector<UINT> keys;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KEYDOWN || message == WM_CHAR)
            keys.push_back(static_cast<UINT>(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The toolkit's key for a key of the table; 0 for one this test does not know.
int QtKeyOf(UINT key) {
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
    case VK_HOME:
        return Qt::Key_Home;
    case VK_END:
        return Qt::Key_End;
    }
    return 0;
}

// What a key can change in a list or a tree: the current row, the selection, the rows shown
// (a branch opened or closed), an edit begun, the scrolling.
struct ViewState {
    QModelIndex current;
    QModelIndexList selected;
    std::vector<bool> expanded;
    int editors; // an edit begun is a widget over the rows
    int horizontal;
    int vertical;
    bool operator==(const ViewState&) const = default;
};

ViewState StateOf(HWND window) {
    auto* view = qobject_cast<QAbstractItemView*>(WidgetFromWindow(window));
    ViewState state{view->currentIndex(),
                    view->selectionModel()->selectedIndexes(),
                    {},
                    0,
                    view->horizontalScrollBar()->value(),
                    view->verticalScrollBar()->value()};
    for (const QWidget* child : view->viewport()->findChildren<QWidget*>())
        state.editors += child->isVisible() ? 1 : 0;
    if (auto* tree = qobject_cast<QTreeView*>(view))
        for (int row = 0; row < tree->model()->rowCount(); ++row)
            state.expanded.push_back(tree->isExpanded(tree->model()->index(row, 0)));
    return state;
}

// Every key of the frame's table, with all its commands greyed, changes nothing in the focused
// list, tree or view: on Windows a greyed command's accelerator is still the table's, and the
// focused control never sees it (Alt+Right would move the list's current row).
TEST_F(UserInputTest, AKeyOfGreyedCommandsChangesNothingInTheFocusedWindow) {
    const int count = CopyAcceleratorTable(frame->m_hAccelTable, nullptr, 0);
    std::vector<ACCEL> entries(static_cast<size_t>(count));
    ASSERT_EQ(CopyAcceleratorTable(frame->m_hAccelTable, entries.data(), count), count);
    for (const ACCEL& entry : entries)
        frame->handled.insert(entry.cmd);
    frame->disabled = frame->handled;

    // A report list of three rows with the middle one current and selected, its labels
    // editable; a tree of two closed branches with the first current.
    SetWindowLongPtr(list, GWL_STYLE, GetWindowLongPtr(list, GWL_STYLE) | LVS_EDITLABELS);
    LVCOLUMN column = {};
    column.mask = LVCF_WIDTH;
    column.cx = 400; // wider than the list: Right could scroll it
    SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    for (int row = 0; row < 3; ++row) {
        LVITEM item = {};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = const_cast<LPSTR>("row");
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    LVITEM selected = {};
    selected.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    selected.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&selected));
    auto insert = [&](HTREEITEM parent, const char* text) {
        TVINSERTSTRUCT item = {};
        item.hParent = parent;
        item.hInsertAfter = TVI_LAST;
        item.item.mask = TVIF_TEXT;
        item.item.pszText = const_cast<LPSTR>(text);
        return reinterpret_cast<HTREEITEM>(
            SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    };
    HTREEITEM first = insert(TVI_ROOT, "first");
    insert(first, "inside first");
    insert(insert(TVI_ROOT, "second"), "inside second");
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first));
    CKeyRecordingChild view;
    RECT area = {300, 250, 500, 350};
    ASSERT_TRUE(view.Create("#32770", "", WS_CHILD | WS_VISIBLE, area, frame, 14));
    QApplication::processEvents();

    for (const ACCEL& entry : entries) {
        const int key = QtKeyOf(entry.key);
        ASSERT_NE(key, 0) << "a key of the table this test cannot press: " << entry.key;
        Qt::KeyboardModifiers modifiers;
        if (entry.fVirt & FCONTROL)
            modifiers |= Qt::ControlModifier;
        if (entry.fVirt & FSHIFT)
            modifiers |= Qt::ShiftModifier;
        if (entry.fVirt & FALT)
            modifiers |= Qt::AltModifier;
        SCOPED_TRACE(AcceleratorText(frame->m_hAccelTable, entry.cmd));
        for (HWND focus : {list, tree}) {
            ::SetFocus(focus);
            const ViewState before = StateOf(focus);
            Key(focus, key, modifiers);
            QApplication::processEvents();
            EXPECT_TRUE(StateOf(focus) == before)
                << (focus == list ? "the list" : "the tree") << " took the key";
        }
        ::SetFocus(view.m_hWnd);
        view.keys.clear();
        Key(view.m_hWnd, key, modifiers);
        EXPECT_TRUE(view.keys.empty()) << "the view took the key";
        EXPECT_TRUE(frame->commands.empty()) << "a greyed command was carried out";
        frame->commands.clear();
    }
    view.DestroyWindow();
}

// A child with a command of its own, as the file list has its Copy.
class CCopyingChild : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    BOOL enabled = TRUE;

protected:
    void OnCopy() {}
    void OnUpdateCopy(CCmdUI* ui) { ui->Enable(enabled); }
};

BEGIN_MESSAGE_MAP(CCopyingChild, CWnd)
ON_COMMAND(ID_LIST_COPY, OnCopy)
ON_UPDATE_COMMAND_UI(ID_LIST_COPY, OnUpdateCopy)
END_MESSAGE_MAP()

TEST_F(UserInputTest, AKeyOfTwoCommandsServesTheWindowWithTheFocusFirst) {
    frame->handled = {ID_EDIT_COPY, ID_LIST_COPY};
    CCopyingChild child;
    RECT area = {0, 200, 100, 260};
    ASSERT_TRUE(child.Create("SysListView32", "", WS_CHILD | WS_VISIBLE, area, frame, 13));
    // The picture's copy comes first in the table and is enabled, but the focused window
    // copies itself.
    ::SetFocus(child.m_hWnd);
    Key(child.m_hWnd, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(frame->commands, std::vector<UINT>{ID_LIST_COPY});
    // A focused window whose own command is disabled leaves the key to the frame's first.
    frame->commands.clear();
    child.enabled = FALSE;
    Key(child.m_hWnd, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(frame->commands, std::vector<UINT>{ID_EDIT_COPY});
    // Elsewhere the table's order holds.
    frame->commands.clear();
    child.enabled = TRUE;
    ::SetFocus(tree);
    Key(tree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(frame->commands, std::vector<UINT>{ID_EDIT_COPY});
    child.DestroyWindow();
}

TEST_F(UserInputTest, MenuItemsShowTheKeysOfTheFramesTable) {
    CMFCMenuBar bar;
    ASSERT_TRUE(bar.Create(frame));
    ASSERT_TRUE(bar.LoadMenuResource(IDR_MAINFRAME));
    QMenuBar* menus = WidgetFromWindow(bar.m_hWnd)->findChild<QMenuBar*>();
    ASSERT_NE(menus, nullptr);
    auto textOf = [&](UINT id) {
        for (QMenu* menu : menus->findChildren<QMenu*>())
            for (QAction* action : menu->actions())
                if (action->menu() == nullptr && action->data().toUInt() == id)
                    return FromQString(action->text());
        return std::string("(none)");
    };
    EXPECT_EQ(textOf(ID_FILE_OPEN), "&Open...\tCtrl+O");
    EXPECT_EQ(textOf(ID_VIEW_FULL_WINDOW), "F&ull Window\tF11");
    EXPECT_EQ(textOf(ID_LIST_COPY), "&Copy\tCtrl+C") << "a key's second command shows it too";
    EXPECT_EQ(textOf(ID_LIST_DELETE), "&Delete\tDel") << "the item's own key text stands";
    EXPECT_EQ(textOf(ID_APP_EXIT), "E&xit") << "an item without a key shows none";
}

TEST_F(UserInputTest, ARightClickAsksATreeForItsMenuAndLeavesItsSelection) {
    auto insert = [&](const char* text) {
        TVINSERTSTRUCT item = {};
        item.hInsertAfter = TVI_LAST;
        item.item.mask = TVIF_TEXT;
        item.item.pszText = const_cast<LPSTR>(text);
        return reinterpret_cast<HTREEITEM>(
            SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    };
    HTREEITEM first = insert("first");
    insert("second");
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first));
    auto* view = qobject_cast<QTreeWidget*>(WidgetFromWindow(tree));
    ASSERT_NE(view, nullptr);
    const QPoint second = view->visualItemRect(view->topLevelItem(1)).center();
    frame->notifications.clear();

    Mouse(tree, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, second);
    Mouse(tree, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, second);
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)),
              first);
    EXPECT_EQ(frame->notifications, std::vector<UINT>{NM_RCLICK});
    ASSERT_EQ(frame->menuRequests.size(), 1u);
    EXPECT_EQ(frame->menuRequests[0].first, tree);
    const QPoint screen = view->viewport()->mapToGlobal(second);
    EXPECT_EQ(GET_X_LPARAM(frame->menuRequests[0].second), screen.x());
    EXPECT_EQ(GET_Y_LPARAM(frame->menuRequests[0].second), screen.y());

    // The menu key and Shift+F10 ask from the keyboard: the point is -1, -1.
    frame->menuRequests.clear();
    Key(tree, Qt::Key_Menu, Qt::NoModifier);
    Key(list, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(frame->menuRequests.size(), 2u);
    EXPECT_EQ(frame->menuRequests[0].first, tree);
    EXPECT_EQ(frame->menuRequests[1].first, list);
    for (const auto& request : frame->menuRequests) {
        EXPECT_EQ(GET_X_LPARAM(request.second), -1);
        EXPECT_EQ(GET_Y_LPARAM(request.second), -1);
    }
}

TEST_F(UserInputTest, ARowPressedAndMovedIsDraggedWhileEmptySpaceDrawsABand) {
    for (int c = 0; c < 2; ++c) {
        LVCOLUMN column = {};
        column.mask = LVCF_WIDTH;
        column.cx = 100;
        SendMessage(list, LVM_INSERTCOLUMN, c, reinterpret_cast<LPARAM>(&column));
    }
    for (int row = 0; row < 3; ++row) {
        LVITEM item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        std::string text = "row " + std::to_string(row);
        item.pszText = text.data();
        item.lParam = 100 + row;
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    QApplication::processEvents();
    auto* view = qobject_cast<QTreeView*>(WidgetFromWindow(list));
    ASSERT_NE(view, nullptr);
    const QPoint onRow = view->visualRect(view->model()->index(1, 0)).center();
    const QPoint below(onRow.x(), view->visualRect(view->model()->index(2, 0)).bottom() + 30);
    std::vector<NMLISTVIEW> drags;
    struct Watch : CWnd {
        std::vector<NMLISTVIEW>* drags;
        BOOL OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT*) override {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (message == WM_NOTIFY && header->code == LVN_BEGINDRAG)
                drags->push_back(*reinterpret_cast<NMLISTVIEW*>(lParam));
            return FALSE;
        }
    } watch;
    watch.drags = &drags;
    ASSERT_TRUE(watch.SubclassWindow(list));

    // A press on a row selects it; a small move is still a click (even onto the next row, which
    // it does not select), a longer one drags the row.
    const QPoint top(onRow.x(), view->visualRect(view->model()->index(1, 0)).top() + 1);
    Mouse(list, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, top);
    Mouse(list, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, top + QPoint(0, -3));
    EXPECT_TRUE(drags.empty());
    Mouse(list, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, top + QPoint(25, -3));
    Mouse(list, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, top + QPoint(40, -3));
    ASSERT_EQ(drags.size(), 1u) << "one drag per press";
    EXPECT_EQ(drags[0].iItem, 1);
    EXPECT_EQ(drags[0].lParam, 101);
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, 1, LVIS_SELECTED), LVIS_SELECTED);
    Mouse(list, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, top + QPoint(40, -3));

    // Pressed below the rows, the mouse selects with a band and drags nothing.
    Mouse(list, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, below);
    Mouse(list, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, below + QPoint(0, -40));
    Mouse(list, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, onRow);
    Mouse(list, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, onRow);
    EXPECT_EQ(drags.size(), 1u);
    watch.UnsubclassWindow();
}

// Records the mouse-button messages a control's window gets. Past a bound it swallows them, so
// that a control whose own handling keeps sending it the same click fails the test rather than
// overflowing the stack.
class ButtonMessages : public CWnd {
public:
    std::vector<UINT> seen;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_LBUTTONDBLCLK) {
            seen.push_back(message);
            if (seen.size() > 8)
                return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A double click on every control whose toolkit widget takes a double click as a press: the
// item views when the second click lands on another item than the first (the tree's own
// handling hands the double click to its press handler then), and the widgets that leave double
// clicks to the default (buttons, boxes, pickers). Each control hears of the clicks once, as a
// Windows control does: down, up, the double click (a second down for a class without
// CS_DBLCLKS), up.
TEST_F(UserInputTest, ADoubleClickReachesEachControlOnceAsOnWindows) {
    struct Case {
        const char* className;
        DWORD style;
        bool doubleClicks;
    };
    const Case cases[] = {
        {"SysTreeView32", 0, true},           {"SysListView32", LVS_REPORT, true},
        {"SysListView32", LVS_ICON, true},    {"ListBox", LBS_NOTIFY, true},
        {"Button", BS_PUSHBUTTON, true},      {"Button", BS_AUTOCHECKBOX, true},
        {"Button", BS_AUTORADIOBUTTON, true}, {"Edit", 0, true},
        {"ComboBox", CBS_DROPDOWNLIST, true}, {"SysDateTimePick32", 0, false},
        {"msctls_hotkey32", 0, false},        {"msctls_progress32", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " style " + std::to_string(c.style));
        HWND control =
            CreateWindowEx(0, c.className, "", WS_CHILD | WS_VISIBLE | c.style, 10, 10, 220, 160,
                           frame->m_hWnd, reinterpret_cast<HMENU>(20), nullptr, nullptr);
        ASSERT_NE(control, nullptr);
        QWidget* widget = WidgetFromWindow(control);
        QWidget* target = widget;
        // Two items, one below the other, in the views.
        QPoint first = widget->rect().center();
        QPoint second = first;
        if (std::string(c.className) == "SysTreeView32") {
            for (const char* text : {"first", "second"}) {
                TVINSERTSTRUCT item = {};
                item.hInsertAfter = TVI_LAST;
                item.item.mask = TVIF_TEXT;
                item.item.pszText = const_cast<LPSTR>(text);
                SendMessage(control, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
            }
        } else if (std::string(c.className) == "SysListView32") {
            LVCOLUMN column = {};
            column.mask = LVCF_WIDTH;
            column.cx = 100;
            SendMessage(control, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
            for (int row = 0; row < 2; ++row) {
                LVITEM item = {};
                item.mask = LVIF_TEXT;
                item.iItem = row;
                item.pszText = const_cast<LPSTR>(row == 0 ? "first" : "second");
                SendMessage(control, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
            }
        } else if (std::string(c.className) == "ListBox") {
            SendMessage(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("first"));
            SendMessage(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("second"));
        }
        QApplication::processEvents();
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            target = view->viewport();
            first = view->visualRect(view->model()->index(0, 0)).center();
            second = view->visualRect(view->model()->index(1, 0)).center();
            ASSERT_NE(first, second);
        }
        ButtonMessages messages;
        ASSERT_TRUE(messages.SubclassWindow(control));
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                              held, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        // As the toolkit delivers a double click: the second press comes as the double click.
        send(QEvent::MouseButtonPress, first, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, first, Qt::NoButton);
        send(QEvent::MouseButtonDblClick, second, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, second, Qt::NoButton);
        EXPECT_EQ(
            messages.seen,
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP,
                               c.doubleClicks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, WM_LBUTTONUP}));
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            combo->hidePopup();
        messages.UnsubclassWindow();
        DestroyWindow(control);
        QApplication::processEvents();
    }
}

} // namespace user_input_test
} // namespace
