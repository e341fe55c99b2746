// The list view's growth for file lists: batched filling, callback icons, label editing, column
// order and sort mark, hit testing, custom-drawn cells and the drop highlight; and the icon view.
#include "platform/framework/Dialog.h"
#include "platform/framework/ImageList.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/StdControls.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace list_view_test {

// The dialog child's id, shared by the templates, GetDlgItem and CListOwner::OnNotify. The last
// records and answers only notifications whose idFrom is this value, so a list created under
// another id would leave codes empty and its handlers uncalled.
constexpr int ID_VIEW = 20;
constexpr COLORREF kShade = RGB(200, 210, 220);

// The fixture's one control. LVS_REPORT makes WidgetFromWindow yield the QTreeView that SetUp
// casts to, and LVS_EDITLABELS is what lets EditLabel open an edit on a row.
const ResDialogItem kItems[] = {
    {"SysListView32", "", ID_VIEW, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_EDITLABELS, 0, 5, 5,
     200, 150},
};
const ResDialogTemplate kTemplate = {9101, WS_POPUP | WS_CAPTION, 0, 0, 0, 220, 170, "List", kItems,
                                     1};

// Records every notification of its list and answers them through replaceable handlers.
class CListOwner : public CDialog {
public:
    // Notification codes from ID_VIEW in the order they arrive. It grows for the whole life of the
    // owner, so a test that looks at positions, not at totals, clears it first.
    std::vector<UINT> codes;
    // Called with the raw header, and its return value becomes the answer the list sees; while
    // empty, the answer is 0. Handlers capture a test's locals by reference, so assigning nullptr
    // at a test's end keeps later notifications, such as those of TearDown, from reaching locals
    // that are gone.
    std::function<LRESULT(NMHDR*)> answer;
    // The wParam and lParam of each WM_CONTEXTMENU that reached the dialog, in order.
    std::vector<std::pair<WPARAM, LPARAM>> menuRequests;

    // Notes the context menu request and still passes it on, so recording does not alter how the
    // dialog handles the message.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CONTEXTMENU)
            menuRequests.emplace_back(wParam, lParam);
        return CDialog::WindowProc(message, wParam, lParam);
    }

protected:
    // Returns TRUE for the list's notifications so that the value in *result counts as the answer.
    // Notifications of other controls go to the base class and are not recorded.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->idFrom != ID_VIEW)
            return CDialog::OnNotify(wParam, lParam, result);
        // Recorded before the handler runs: a handler may cause further notifications, and those
        // must come after the one that caused them.
        codes.push_back(header->code);
        *result = answer ? answer(header) : 0;
        return TRUE;
    }
};

// Pairs the two sides the tests compare: list speaks to the control through messages, while view
// is the Qt widget behind the same window. A test changes one side and reads the other, with owner
// hearing the notifications in between.
class ListViewTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // The steps depend on each other: the dialog creates the control, SubclassWindow attaches
        // list to its window, and only then does list lead to the widget. An ASSERT here ends
        // SetUp, so a test body does not run with a null view.
        ASSERT_TRUE(owner.CreateIndirect(&kTemplate));
        ASSERT_TRUE(list.SubclassWindow(GetDlgItem(owner, ID_VIEW)));
        view = qobject_cast<QTreeView*>(WidgetFromWindow(list));
        ASSERT_NE(view, nullptr);
        // Four columns, 60 pixels wide, with indexes 0 to 3. Tests rely on both figures: the
        // column order arrays have four entries, column 4 must be refused, and the header test
        // measures a width of 60.
        for (int c = 0; c < 4; ++c)
            list.InsertColumn(c, "", LVCFMT_LEFT, 60);
    }
    // Undoes SetUp in reverse: list lets go of the window while it still exists, then the dialog
    // is destroyed together with the control. After this view points to nothing usable.
    void TearDown() override {
        list.UnsubclassWindow();
        owner.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // Inserts one row and checks that it landed at the index asked for, so at must not exceed the
    // current count. The text may be LPSTR_TEXTCALLBACK, which passes through unchanged. The
    // ASSERT leaves only this helper; the calling test goes on, marked as failed.
    void Add(int at, LPCSTR text, LPARAM data, UINT state = 0) {
        LVITEM item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        item.iItem = at;
        item.pszText = const_cast<LPSTR>(text);
        item.lParam = data;
        item.state = state;
        // Only the selection bit is taken from state, so focus cannot be given here; tests set it
        // afterwards with SetItemState.
        item.stateMask = LVIS_SELECTED;
        ASSERT_EQ(list.InsertItem(&item), at);
    }
    // Reads the selection from the Qt view and not from the list, so it can differ from
    // GetSelectedCount while redrawing is off. Qt promises no order for selectedRows, hence the
    // sort before tests compare with fixed vectors.
    std::vector<int> ViewSelectedRows() const {
        std::vector<int> rows;
        for (const QModelIndex& index : view->selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Asks the model directly, as the view does when it paints, so texts, icons and colours can be
    // checked without showing the window. Row numbers are those the view knows, which excludes
    // rows still waiting.
    QVariant Cell(int row, int column, int role) const {
        return view->model()->data(view->model()->index(row, column), role);
    }

    CListOwner owner;
    CListCtrl list;
    // Belongs to the control, not to the fixture; usable from SetUp until TearDown destroys the
    // dialog.
    QTreeView* view = nullptr;
};

// A positive result puts the second row first: for data 3 and 10 it gives 7, so 10 comes before 3.
// The difference must fit an int, which the small row numbers used here do. The third parameter is
// the value passed to SortItems, always 0 in these tests.
int CompareDescending(LPARAM first, LPARAM second, LPARAM) {
    return static_cast<int>(second - first);
}

TEST_F(ListViewTest, RowsInsertedWithRedrawOffReachTheViewAsOneChange) {
    QAbstractItemModel* model = view->model();
    int changes = 0;
    auto count = [&] { ++changes; };
    // One counter serves three signals because the test does not prescribe how a batch is
    // announced: as an insertion, a reset or a new layout. What matters is that they add up to
    // one.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, count);
    QObject::connect(model, &QAbstractItemModel::modelReset, count);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, count);

    constexpr int kRows = 3000;
    list.SendMessage(WM_SETREDRAW, FALSE);
    // The remainder 7 occurs for rows 7, 1007 and 2007, which gives the three selected rows
    // expected below.
    for (int i = 0; i < kRows; ++i)
        Add(i, LPSTR_TEXTCALLBACK, i, i % 1000 == 7 ? LVIS_SELECTED : 0);
    // Reading and sorting the waiting rows needs no view.
    EXPECT_EQ(list.GetItemCount(), kRows);
    EXPECT_EQ(list.GetSelectedCount(), 3u);
    EXPECT_TRUE(list.SortItems(CompareDescending, 0));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model->rowCount(), 0) << "the view still sees the rows it was shown";
    list.SendMessage(WM_SETREDRAW, TRUE);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model->rowCount(), kRows);
    // The sort done while the rows were waiting must survive the handover: data 2999 is on top, so
    // a row with data d sits at 2999 - d.
    EXPECT_EQ(list.GetItemData(0), static_cast<DWORD_PTR>(kRows - 1));
    // Sorted descending, rows 7, 1007 and 2007 sit at kRows-1 minus their data.
    EXPECT_EQ(ViewSelectedRows(),
              (std::vector<int>{kRows - 1 - 2007, kRows - 1 - 1007, kRows - 8}));

    // With redraw on each row is one change, and a selected row inserted above others moves
    // their selection down with them.
    changes = 0;
    // The rows below move by one: the selected rows at 992, 1992 and 2992 become 993, 1993 and
    // 2993, and the new row adds index 0.
    Add(0, "new", -1, LVIS_SELECTED);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ViewSelectedRows(), (std::vector<int>{0, kRows - 2007, kRows - 1007, kRows - 7}));
    EXPECT_EQ(list.GetSelectedCount(), 4u);
    // Batching holds back the view only. The owner is told of each inserted row, 3000 from the
    // loop and one from the single insertion.
    EXPECT_EQ(std::count(owner.codes.begin(), owner.codes.end(), LVN_INSERTITEM), kRows + 1);
}

// Selecting all of a long list is one change of the whole list (index -1): every row selected
// and told to the owner once, the view's selection following at once; rows changed one by one
// with redrawing off are followed once when it comes back on. Neither takes long.
TEST_F(ListViewTest, ManyRowsChangeTheirStateInOneSelectionUpdate) {
    constexpr int kRows = 3000;
    list.SendMessage(WM_SETREDRAW, FALSE);
    for (int i = 0; i < kRows; ++i)
        Add(i, LPSTR_TEXTCALLBACK, i);
    list.SendMessage(WM_SETREDRAW, TRUE);
    // Focus is given before the handler is installed, so its notice is not among those collected.
    // Row 5 is then the one row whose new state carries two bits.
    list.SetItemState(5, LVIS_FOCUSED, LVIS_FOCUSED);
    std::vector<int> told;
    owner.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code == LVN_ITEMCHANGED) {
            auto* change = reinterpret_cast<NMLISTVIEW*>(header);
            // The old state must lack the selection. A second notice for a row already selected
            // would fail here, which together with the size check below shows one notice to a row.
            EXPECT_EQ(change->uOldState & LVIS_SELECTED, 0u);
            EXPECT_EQ(change->uNewState,
                      change->iItem == 5 ? LVIS_SELECTED | LVIS_FOCUSED : UINT(LVIS_SELECTED));
            told.push_back(change->iItem);
        }
        return 0;
    };
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_LT(timer.elapsed(), ScaledTestTime(1000));
    EXPECT_EQ(list.GetSelectedCount(), UINT(kRows));
    EXPECT_EQ(ViewSelectedRows().size(), size_t(kRows)) << "the view follows at once";
    ASSERT_EQ(told.size(), size_t(kRows)) << "each row is told of once";
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 5) << "the focus stays where it was";
    EXPECT_EQ(view->currentIndex().row(), 5);

    // Every other row deselected one by one: the view keeps what it had until redrawing is on.
    owner.answer = nullptr;
    timer.restart();
    list.SendMessage(WM_SETREDRAW, FALSE);
    for (int row = 0; row < kRows; row += 2)
        list.SetItemState(row, 0, LVIS_SELECTED);
    // Rows 0, 2, up to 2998 were let go, so the list already counts 1500 while the view, checked
    // next, still shows 3000 selected.
    EXPECT_EQ(list.GetSelectedCount(), UINT(kRows / 2));
    EXPECT_EQ(ViewSelectedRows().size(), size_t(kRows));
    list.SendMessage(WM_SETREDRAW, TRUE);
    EXPECT_LT(timer.elapsed(), ScaledTestTime(1000));
    const std::vector<int> selected = ViewSelectedRows();
    // An ASSERT because front and back must not be called on an empty vector. The odd rows remain,
    // from 1 to 2999.
    ASSERT_EQ(selected.size(), size_t(kRows / 2));
    EXPECT_EQ(selected.front(), 1);
    EXPECT_EQ(selected.back(), kRows - 1);

    // Focusing a row takes the focus from the one that had it; a single row's change reaches
    // the view at once.
    list.SetItemState(7, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    EXPECT_EQ(list.GetItemState(5, LVIS_FOCUSED), 0u);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 7);
    // Row 7 is odd and so was selected already; only the focus moved, and the total stays at 1500.
    EXPECT_EQ(ViewSelectedRows().size(), size_t(kRows / 2));
    list.SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    EXPECT_TRUE(ViewSelectedRows().empty());
}

// Shift+Down, Down and a Ctrl+click change the rows they name and no others: the owner hears of
// each row whose focus or selection changed, with its old and new state.
TEST_F(ListViewTest, TheUsersSelectionStepsTellTheRowsTheyChange) {
    owner.ShowWindow(SW_SHOW);
    // The data is the row number plus 100, which lets the handler check that a notice's iItem and
    // lParam speak of the same row.
    for (int i = 0; i < 40; ++i)
        Add(i, "row", 100 + i);
    QApplication::processEvents();
    // One state change as the owner hears it. The defaulted comparison lets whole sequences be
    // compared, so the order of the notices is tested as well as their content.
    struct Told {
        int row;
        UINT oldState, newState;
        bool operator==(const Told&) const = default;
    };
    std::vector<Told> told;
    owner.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code == LVN_ITEMCHANGED) {
            auto* change = reinterpret_cast<NMLISTVIEW*>(header);
            EXPECT_EQ(static_cast<LPARAM>(100 + change->iItem), change->lParam);
            told.push_back({change->iItem, change->uOldState, change->uNewState});
        }
        return 0;
    };
    // sendEvent delivers at once and returns after the view has handled the key, so told is
    // complete when this returns and no event loop is needed.
    auto key = [&](int code, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        QApplication::sendEvent(view, &release);
    };
    // Aims at the middle of the row's first cell. Qt item views take mouse events on their
    // viewport, in its coordinates, so the events go there and not to the view. The last argument
    // but one is the set of buttons held: on release the left one is up already.
    auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(
                type, QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, modifiers);
            QApplication::sendEvent(view->viewport(), &event);
        }
    };
    constexpr UINT kBoth = LVIS_SELECTED | LVIS_FOCUSED;
    // Gives row 3 the focus and the selection, the starting point from which the Shift steps
    // extend. Its own notices are dropped.
    click(3, Qt::NoModifier);
    told.clear();

    // The view moves the focus, then the selection: the owner hears of both as they come.
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(told,
              (std::vector<Told>{
                  {3, kBoth, LVIS_SELECTED}, {4, 0, LVIS_FOCUSED}, {4, LVIS_FOCUSED, kBoth}}));
    told.clear();
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(told,
              (std::vector<Told>{
                  {4, kBoth, LVIS_SELECTED}, {5, 0, LVIS_FOCUSED}, {5, LVIS_FOCUSED, kBoth}}));
    // The rows are 3, 4 and 5: the two Shift steps extended the selection from row 3 without
    // letting it go.
    EXPECT_EQ(list.GetSelectedCount(), 3u);

    // A plain step lets the three go and selects the next row alone.
    told.clear();
    key(Qt::Key_Down, Qt::NoModifier);
    // Here the selection moves before the focus, the reverse of the Shift steps. Row 5 therefore
    // passes through focused only and then nothing, and row 6 through selected only and then both.
    // Each old state equals the new state of the notice before it for that row.
    EXPECT_EQ(told, (std::vector<Told>{{3, LVIS_SELECTED, 0},
                                       {4, LVIS_SELECTED, 0},
                                       {5, kBoth, LVIS_FOCUSED},
                                       {6, 0, LVIS_SELECTED},
                                       {5, LVIS_FOCUSED, 0},
                                       {6, LVIS_SELECTED, kBoth}}));
    // Ctrl+click adds a row further down and takes the focus to it.
    told.clear();
    click(9, Qt::ControlModifier);
    // Row 6 gives up the focus but keeps its selection, which is why two rows are selected
    // afterwards.
    EXPECT_EQ(told,
              (std::vector<Told>{
                  {6, kBoth, LVIS_SELECTED}, {9, 0, LVIS_FOCUSED}, {9, LVIS_FOCUSED, kBoth}}));
    EXPECT_EQ(ViewSelectedRows(), (std::vector<int>{6, 9}));
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 9);
    // The search starts after the given row, so looking on from 9 finds a second focused row below
    // if there were one. The call before it, starting at -1, has covered the rows above.
    EXPECT_EQ(list.GetNextItem(9, LVNI_FOCUSED), -1) << "one row has the focus";
    owner.answer = nullptr;
}

// The count of selected rows is kept as the rows change, not counted over them, and the focused
// row is the view's current one, not looked for: both follow every way a row's state, or the
// rows, change.
TEST_F(ListViewTest, TheCountOfSelectedRowsFollowsEveryChangeOfTheRows) {
    owner.ShowWindow(SW_SHOW);
    // Works out the number the slow way, asking each row for its state, as the reference for the
    // count the list keeps.
    auto recount = [&] {
        UINT selected = 0;
        for (int row = 0; row < list.GetItemCount(); ++row)
            selected += list.GetItemState(row, LVIS_SELECTED) != 0 ? 1 : 0;
        return selected;
    };
    auto key = [&](int code, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        QApplication::sendEvent(view, &release);
    };
    // The steps run in order on one list, and each starts from the rows and states the last one
    // left, so moving or removing a step changes what later ones test. After the first two, for
    // example, there are 16 rows with 2, 5, 10, 12 and 14 selected.
    std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"rows inserted, two selected",
         [&] {
             for (int i = 0; i < 10; ++i)
                 Add(i, "row", 100 + i, i == 2 || i == 5 ? LVIS_SELECTED : 0);
         }},
        {"rows inserted while redrawing is off",
         [&] {
             list.SendMessage(WM_SETREDRAW, FALSE);
             for (int i = 10; i < 16; ++i)
                 Add(i, "row", 100 + i, i % 2 == 0 ? LVIS_SELECTED : 0);
             list.SendMessage(WM_SETREDRAW, TRUE);
         }},
        {"every row selected", [&] { list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED); }},
        {"every row let go", [&] { list.SetItemState(-1, 0, LVIS_SELECTED); }},
        {"one row selected, one focused",
         [&] {
             list.SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);
             list.SetItemState(7, LVIS_FOCUSED, LVIS_FOCUSED);
         }},
        {"a row's state set with its item",
         [&] {
             // Sets the state through the general item message instead of SetItemState: a second
             // way in that must keep the count right too.
             LVITEM item = {};
             item.mask = LVIF_STATE;
             item.iItem = 9;
             item.state = LVIS_SELECTED;
             item.stateMask = LVIS_SELECTED;
             list.SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
         }},
        {"the user's Shift+Down",
         [&] {
             key(Qt::Key_Down, Qt::ShiftModifier);
             key(Qt::Key_Down, Qt::ShiftModifier);
         }},
        {"the user's plain Down", [&] { key(Qt::Key_Down, Qt::NoModifier); }},
        {"the focused row let go", [&] { key(Qt::Key_Space, Qt::ControlModifier); }},
        {"the user's Ctrl+A", [&] { key(Qt::Key_A, Qt::ControlModifier); }},
        {"the rows sorted", [&] { list.SortItems(CompareDescending, 0); }},
        {"a selected row deleted", [&] { list.SendMessage(LVM_DELETEITEM, 3); }},
        {"rows deleted at once",
         [&] {
             // The values name rows by data, not by index. After the sort and the deletion of row
             // 3 (data 112), 113 is row 2 while 101 and 100 are the last two rows, so the deletion
             // takes rows from both ends.
             const LPARAM going[] = {100, 101, 113};
             list.SendMessage(LVM_DELETEITEMS, std::size(going), reinterpret_cast<LPARAM>(going));
         }},
        {"every row deleted", [&] { list.DeleteAllItems(); }},
        {"a selected row inserted into the empty list", [&] { Add(0, "row", 200, LVIS_SELECTED); }},
    };
    // The reference for GetNextItem: the first row having all the wanted bits, or -1. Comparing
    // with wanted, and not with zero, matters for focus and selection together, where a row with
    // just one of the two must not match.
    auto firstWith = [&](UINT wanted) {
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (list.GetItemState(row, wanted) == wanted)
                return row;
        return -1;
    };
    // After each step the kept values are compared with those found by going over the rows; the
    // step's name in the message tells which kind of change lost track. Events are processed first
    // so that work the step left queued has been done.
    for (const auto& [what, step] : steps) {
        step();
        QApplication::processEvents();
        EXPECT_EQ(list.GetSelectedCount(), recount()) << what;
        EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), firstWith(LVIS_FOCUSED)) << what;
        EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED | LVNI_SELECTED),
                  firstWith(LVIS_FOCUSED | LVIS_SELECTED))
            << what;
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), firstWith(LVIS_SELECTED)) << what;
    }
    // Deleting all rows must have brought the count back to zero, or this single selected row
    // would not give exactly 1.
    EXPECT_EQ(list.GetSelectedCount(), 1u);
}

// The rows' data in one message: every row's or the selected rows', in the rows' order, rows
// waiting for the view among them; the count even where the room is short.
TEST_F(ListViewTest, TheRowsDataComeInOneMessage) {
    for (int i = 0; i < 6; ++i)
        Add(i, "row", 100 + i, i == 1 || i == 4 ? LVIS_SELECTED : 0);
    // A state of 0 puts no condition on the rows, so all six are returned.
    EXPECT_EQ(list.GetItemsData(0), (std::vector<LPARAM>{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(list.GetItemsData(LVIS_SELECTED), (std::vector<LPARAM>{101, 104}));
    list.SortItems(CompareDescending, 0);
    EXPECT_EQ(list.GetItemsData(LVIS_SELECTED), (std::vector<LPARAM>{104, 101}));
    LPARAM one = 0;
    // Room for one value only. The answer is still 6, so a caller can learn the size it needs, and
    // just the first row's data is written: 105, as the rows are sorted descending by now.
    LVITEMSDATA shortRoom = {0, &one, 1};
    EXPECT_EQ(list.SendMessage(LVM_GETITEMSDATA, 0, reinterpret_cast<LPARAM>(&shortRoom)), 6);
    EXPECT_EQ(one, 105);
    list.SendMessage(WM_SETREDRAW, FALSE);
    Add(6, "waiting", 200, LVIS_SELECTED);
    // The selection set by data survived the sort, giving 104 before 101, and the row not yet
    // handed to the view comes last, at its place in the list.
    EXPECT_EQ(list.GetItemsData(LVIS_SELECTED), (std::vector<LPARAM>{104, 101, 200}));
    list.SendMessage(WM_SETREDRAW, TRUE);
    list.SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_TRUE(list.GetItemsData(LVIS_SELECTED).empty());
}

// Rows named by their data go in one change of the view: the list keeps the others in order with
// their states, tells the owner of each row that went from the bottom up (with its place before
// the change), and answers how many went. A focused row takes the focus with it.
TEST_F(ListViewTest, ManyRowsDeletedAtOnceAreOneChangeAndEachIsTold) {
    QAbstractItemModel* model = view->model();
    // Counts removals, resets and layout changes alike, so a deletion carried out row by row would
    // show up as more than one.
    int changes = 0;
    auto count = [&] { ++changes; };
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, count);
    QObject::connect(model, &QAbstractItemModel::modelReset, count);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, count);
    for (int i = 0; i < 10; ++i)
        Add(i, "row", 100 + i, i == 2 || i == 3 || i == 4 || i == 7 ? LVIS_SELECTED : 0);
    list.SetItemState(3, LVIS_FOCUSED, LVIS_FOCUSED);
    std::vector<std::pair<int, LPARAM>> deleted;
    int stateNotices = 0;
    owner.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code == LVN_DELETEITEM) {
            auto* row = reinterpret_cast<NMLISTVIEW*>(header);
            // Three of ten rows go, leaving 7. The later deletion with this same handler starts
            // from 7 rows plus 2 waiting and removes 2, so 7 holds there as well.
            deleted.emplace_back(row->iItem, row->lParam);
            // The rows have left the list by the time their owner hears of them.
            EXPECT_EQ(list.GetItemCount(), 7);
        }
        stateNotices += header->code == LVN_ITEMCHANGED ? 1 : 0;
        return 0;
    };
    // The values are out of order and 999 belongs to no row. The unknown one is passed over and
    // not counted, hence 3, and the notices follow the rows' places and not the order given here.
    const LPARAM going[] = {107, 103, 999, 102};
    EXPECT_EQ(list.SendMessage(LVM_DELETEITEMS, std::size(going), reinterpret_cast<LPARAM>(going)),
              3);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(deleted, (std::vector<std::pair<int, LPARAM>>{{7, 107}, {3, 103}, {2, 102}}));
    // Rows 2, 3 and 7 were selected and row 3 had the focus, yet their going is told by
    // LVN_DELETEITEM alone, not as a change of state as well.
    EXPECT_EQ(stateNotices, 0);
    std::vector<DWORD_PTR> rows;
    for (int row = 0; row < list.GetItemCount(); ++row)
        rows.push_back(list.GetItemData(row));
    EXPECT_EQ(rows, (std::vector<DWORD_PTR>{100, 101, 104, 105, 106, 108, 109}));
    // Of the selected rows 2, 3, 4 and 7 only data 104 is left. It was row 4 and, with two rows
    // gone above it, is now row 2. The focus went with row 3 and passes to no other row.
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    EXPECT_EQ(ViewSelectedRows(), std::vector<int>{2});
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), -1);
    // The count alone decides how much of the array is read: with 0 nothing goes, though the
    // pointer leads to values.
    EXPECT_EQ(list.SendMessage(LVM_DELETEITEMS, 0, reinterpret_cast<LPARAM>(going)), 0);

    // With redrawing off, rows waiting for the view go or reach it in the same change, and the
    // view's selection follows when redrawing is back on.
    list.SendMessage(WM_SETREDRAW, FALSE);
    Add(7, "waiting", 200, LVIS_SELECTED);
    Add(8, "waiting", 201, LVIS_SELECTED);
    changes = 0;
    deleted.clear();
    // One value names a row still waiting and one a row the view already shows. Both are reported
    // with their places in the full list of nine rows, 7 and 0.
    const LPARAM more[] = {200, 100};
    EXPECT_EQ(list.SendMessage(LVM_DELETEITEMS, std::size(more), reinterpret_cast<LPARAM>(more)),
              2);
    EXPECT_EQ(deleted, (std::vector<std::pair<int, LPARAM>>{{7, 200}, {0, 100}}));
    // Redrawing is still off here. The deletion has already brought the model up to date: 7 + 2 -
    // 2 rows.
    EXPECT_EQ(model->rowCount(), 7);
    list.SendMessage(WM_SETREDRAW, TRUE);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list.GetItemData(6), 201u);
    // The rows are now 101, 104, 105, 106, 108, 109 and 201, so the selected 104 and 201 stand at
    // 1 and 6.
    EXPECT_EQ(ViewSelectedRows(), (std::vector<int>{1, 6}));

    // A row whose label is being edited goes: the edit ends, cancelled, before the row goes.
    std::vector<UINT> order;
    // Replaces the handler above and notes only the order of the two notices. A null pszText in
    // LVN_ENDLABELEDIT means that the edit was cancelled and there is no text to take over.
    owner.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code == LVN_ENDLABELEDIT || header->code == LVN_DELETEITEM)
            order.push_back(header->code);
        if (header->code == LVN_ENDLABELEDIT) {
            EXPECT_EQ(reinterpret_cast<NMLVDISPINFO*>(header)->item.pszText, nullptr);
        }
        return 0;
    };
    ASSERT_NE(list.EditLabel(1), nullptr);
    const LPARAM edited[] = {104};
    EXPECT_EQ(list.SendMessage(LVM_DELETEITEMS, 1, reinterpret_cast<LPARAM>(edited)), 1);
    EXPECT_EQ(order, (std::vector<UINT>{LVN_ENDLABELEDIT, LVN_DELETEITEM}));
    EXPECT_EQ(list.GetEditControl(), nullptr);
    owner.answer = nullptr;
}

// Redrawing stays off during the deletion, and the view is checked before it is turned on again,
// so the handover must come from the deletion itself. The row deleted, "b", is one the view had
// not seen yet.
TEST_F(ListViewTest, RowsWaitingForTheViewAreHandedOverBeforeOtherWork) {
    Add(0, "a", 0);
    list.SendMessage(WM_SETREDRAW, FALSE);
    Add(1, "b", 1);
    Add(2, "c", 2);
    // Deleting works on the view's rows: the waiting rows reach it first.
    ASSERT_TRUE(list.SendMessage(LVM_DELETEITEM, 1));
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(list.GetItemText(1, 0), "c");
    EXPECT_EQ(Cell(1, 0, Qt::DisplayRole).toString(), QString("c"));
    list.SendMessage(WM_SETREDRAW, TRUE);
}

// The owner frees a row's data when it hears that the row goes, and may paint the window while it
// does (a status pane's text drawn at once paints every part of the window that waits for
// paint): the list never asks it about a row it was told of, for one row or all of them.
TEST_F(ListViewTest, AnOwnerPaintingAsItFreesRowsIsNeverAskedAboutThem) {
    // The values stand in for freed memory: nothing is really released, so a late question shows
    // up as an entry in askedAfterFree instead of a crash.
    std::vector<LPARAM> freed;
    std::vector<LPARAM> askedAfterFree;
    std::vector<std::pair<int, LPARAM>> deleted;
    owner.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code == LVN_GETDISPINFO) {
            auto* disp = reinterpret_cast<NMLVDISPINFO*>(header);
            // The row is looked up by its data and not by its index, because the indexes shift as
            // rows go.
            if (std::find(freed.begin(), freed.end(), disp->item.lParam) != freed.end())
                askedAfterFree.push_back(disp->item.lParam);
            snprintf(disp->item.pszText, static_cast<size_t>(disp->item.cchTextMax), "item %d",
                     static_cast<int>(disp->item.lParam));
        } else if (header->code == LVN_DELETEITEM) {
            auto* row = reinterpret_cast<NMLISTVIEW*>(header);
            deleted.emplace_back(row->iItem, row->lParam);
            freed.push_back(row->lParam);
            // Invalidate marks the list for painting and repaint carries it out before returning,
            // so the view is drawn in the middle of the notification. The rows have callback
            // texts, so drawing a row means asking this same handler.
            list.Invalidate();
            view->viewport()->repaint();
        }
        return 0;
    };
    owner.ShowWindow(SW_SHOW);
    for (int i = 0; i < 4; ++i)
        Add(i, LPSTR_TEXTCALLBACK, 100 + i);
    QApplication::processEvents();

    ASSERT_TRUE(list.SendMessage(LVM_DELETEITEM, 1));
    EXPECT_EQ(deleted, (std::vector<std::pair<int, LPARAM>>{{1, 101}}));
    ASSERT_TRUE(list.DeleteAllItems());
    // Deleting all rows reports them from the top down with the places they had, after the earlier
    // deletion had moved 102 and 103 up to 1 and 2. LVM_DELETEITEMS, in contrast, reports from the
    // bottom up.
    EXPECT_EQ(deleted,
              (std::vector<std::pair<int, LPARAM>>{{1, 101}, {0, 100}, {1, 102}, {2, 103}}));
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_TRUE(askedAfterFree.empty()) << "asked about " << askedAfterFree.size() << " freed rows";
    owner.answer = nullptr;
}

// A row given new data is announced with the old data before and the new after, so that an owner
// showing the old elsewhere can follow before freeing it; an owner answering TRUE keeps the old.
TEST_F(ListViewTest, ARowGivenNewDataTellsItsOwnerTheOldAndTheNew) {
    // One notice with the data it carried. The data is copied out when the notice comes, since the
    // notification structure is the sender's.
    struct Heard {
        UINT code;
        int row;
        UINT changed;
        LPARAM data;
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> heard;
    bool refuse = false;
    owner.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code != LVN_ITEMCHANGING && header->code != LVN_ITEMCHANGED)
            return 0;
        const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        heard.push_back({header->code, change->iItem, change->uChanged, change->lParam});
        // TRUE to LVN_ITEMCHANGING forbids the change. The answer to LVN_ITEMCHANGED comes too
        // late to forbid anything, so it stays 0 even while refuse is set.
        return header->code == LVN_ITEMCHANGING && refuse ? TRUE : 0;
    };
    for (int i = 0; i < 3; ++i)
        Add(i, "row", 100 + i);
    heard.clear();

    LVITEM data = {};
    data.mask = LVIF_PARAM;
    data.iItem = 1;
    data.lParam = 201;
    EXPECT_TRUE(list.SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&data)));
    // The two notices differ in which data they carry: 101 while the row still has it, 201 once it
    // has been replaced. The owner needs both to match the old with the new.
    EXPECT_EQ(heard, (std::vector<Heard>{{LVN_ITEMCHANGING, 1, LVIF_PARAM, 101},
                                         {LVN_ITEMCHANGED, 1, LVIF_PARAM, 201}}));
    EXPECT_EQ(list.GetItemData(1), 201u);

    heard.clear();
    EXPECT_TRUE(list.SendMessage(
        LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&data))); // the same data again changes nothing
    EXPECT_TRUE(heard.empty());

    refuse = true;
    data.lParam = 301;
    // A refusal reaches the caller as FALSE, and the row keeps 201 from the change before.
    EXPECT_FALSE(list.SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&data)));
    EXPECT_EQ(list.GetItemData(1), 201u);
    owner.answer = nullptr;
}

// A click on the empty rows clears the selection and leaves the focus where it was; a move key
// then selects the row it leaves the focus on, even the same row, as on Windows.
TEST_F(ListViewTest, AMoveKeySelectsTheFocusedRowAfterAClickClearedTheSelection) {
    owner.ShowWindow(SW_SHOW);
    Add(0, "only", 1);
    QApplication::processEvents();
    // Sends one left button event to the viewport. The buttons held are passed separately because
    // they differ between press and release.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(view->viewport()->mapToGlobal(at)),
                          Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    };
    const QPoint row = view->visualRect(view->model()->index(0, 0)).center();
    // A point 5 pixels above the viewport's lower edge. With a single row at the top, there is no
    // row under it.
    const QPoint below(row.x(), view->viewport()->height() - 5);
    send(QEvent::MouseButtonPress, row, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, row, Qt::NoButton);
    // The test means something only if the row has both states first; the click below must then
    // take away the selection alone.
    ASSERT_EQ(list.GetItemState(0, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    send(QEvent::MouseButtonPress, below, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, below, Qt::NoButton);
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    // With one row, none of the keys can move the focus, so selecting only when the current row
    // changes would leave the row unselected. The clicks inside the loop clear the selection
    // again, so each key starts from the same state.
    for (int key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Down}) {
        send(QEvent::MouseButtonPress, below, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, below, Qt::NoButton);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        EXPECT_EQ(list.GetItemState(0, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED)) << key;
        EXPECT_EQ(ViewSelectedRows(), std::vector<int>{0}) << key;
    }
}

// Follows the callback route for both kinds of content: nothing is stored in the row but the
// callback marks, and reading a cell sends LVN_GETDISPINFO to the owner.
TEST_F(ListViewTest, IconsAndTextsComeFromTheOwnerWhenAskedFor) {
    SHFILEINFO info = {};
    // With SHGFI_SYSICONINDEX the return value is the system image list and info.iIcon the index
    // in it. The list belongs to the system, so the test does not destroy it.
    auto small = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfo("/", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    ASSERT_NE(small, nullptr);
    list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
    int asked = 0;
    owner.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code != LVN_GETDISPINFO)
            return 0;
        auto* disp = reinterpret_cast<NMLVDISPINFO*>(header);
        // The mask says what is being asked for. Text and image are tested separately because one
        // request may want either or both.
        if (disp->item.mask & LVIF_IMAGE) {
            ++asked;
            disp->item.iImage = info.iIcon;
        }
        if (disp->item.mask & LVIF_TEXT)
            snprintf(disp->item.pszText, static_cast<size_t>(disp->item.cchTextMax), "row %d/%d",
                     disp->item.iItem, disp->item.iSubItem);
        return 0;
    };
    LVITEM item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.pszText = LPSTR_TEXTCALLBACK;
    item.iImage = I_IMAGECALLBACK;
    ASSERT_EQ(list.InsertItem(&item), 0);
    EXPECT_FALSE(Cell(0, 0, Qt::DecorationRole).value<QIcon>().isNull());
    // Inserting the row asked for no icon and reading the cell once asked once.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(Cell(0, 1, Qt::DecorationRole).isValid()) << "only the first column has an icon";
    // Column 3 was never given a text of its own, yet the owner is asked for it, with iSubItem
    // telling the columns apart.
    EXPECT_EQ(Cell(0, 3, Qt::DisplayRole).toString(), QString("row 0/3"));
}

// A list of the program's own pictures (cut from a bitmap strip) shows them as the system
// lists' icons are shown.
TEST_F(ListViewTest, RowsShowPicturesOfTheProgramsOwnList) {
    // A packed 24-bit DIB of two 16-pixel pictures: red, then blue.
    std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + 32 * 3 * 16);
    // 32 by 16 pixels at 24 bits, uncompressed. A line takes 32 * 3 = 96 bytes, a multiple of
    // four, so the lines need no padding and the size computed above, header plus 1536 bytes, is
    // exact.
    BITMAPINFOHEADER header = {sizeof header, 32, 16, 1, 24, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &header, sizeof header);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* pixel = dib.data() + sizeof header + (y * 32 + x) * 3;
            // DIB pixels are stored blue, green, red. The left half gets byte 2 and turns red, the
            // right half byte 0 and turns blue; green keeps the vector's zero.
            pixel[0] = x < 16 ? 0 : 255;
            pixel[2] = x < 16 ? 255 : 0;
        }
    CImageList pictures;
    ASSERT_TRUE(pictures.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0));
    // The mask colour, magenta, occurs nowhere in the strip, so no pixel becomes transparent. A
    // width of 32 cut at 16 gives the 2 expected.
    ASSERT_EQ(pictures.AddStrip(dib.data(), dib.size(), RGB(255, 0, 255)), 2);
    list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL,
                     reinterpret_cast<LPARAM>(pictures.GetSafeHandle()));
    for (int row = 0; row < 2; ++row) {
        LVITEM item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = row;
        item.pszText = const_cast<LPSTR>("entry");
        // The pictures are assigned crosswise: row 0 shows picture 1, blue, and row 1 picture 0,
        // red. Using the row number in place of the image index would show the wrong colours.
        item.iImage = 1 - row;
        ASSERT_EQ(list.InsertItem(&item), row);
    }
    for (int row = 0; row < 2; ++row) {
        const QIcon icon = Cell(row, 0, Qt::DecorationRole).value<QIcon>();
        ASSERT_FALSE(icon.isNull()) << row;
        const QColor centre = icon.pixmap(16, 16).toImage().pixelColor(8, 8);
        EXPECT_EQ(centre, row == 0 ? QColor(0, 0, 255) : QColor(255, 0, 0)) << row;
    }
    // Takes the pictures away from the list before the local image list goes out of scope, since
    // the window lives on until TearDown and must not be left with a handle to a destroyed list.
    list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, 0);
}

// Runs a label edit through its outcomes. The two notifications read TRUE in opposite ways: for
// LVN_BEGINLABELEDIT it refuses the edit, for LVN_ENDLABELEDIT it accepts the text.
TEST_F(ListViewTest, LabelEditEndsWithTheOwnersVerdict) {
    Add(0, "old", 10);
    // One course of an edit. In the Esc case endAnswer is TRUE on purpose: cancelling must win
    // over an owner that would accept. textHandedOver tells a refused text, which the owner did
    // see, from a cancelled edit, where it gets a null pointer.
    struct Case {
        const char* name;
        bool refuseBegin;
        UINT endKey;
        LRESULT endAnswer;
        const char* expectedLabel;
        bool textHandedOver;
    };
    const Case kCases[] = {
        {"refused at the start", true, 0, 0, "old", false},
        {"Enter, owner accepts", false, VK_RETURN, TRUE, "typed", true},
        {"Enter, owner refuses", false, VK_RETURN, FALSE, "old", true},
        {"Esc cancels", false, VK_ESCAPE, TRUE, "old", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The case where the owner accepts leaves "typed" behind, so the label is put back before
        // each case.
        list.SetItemText(0, 0, "old");
        int ends = 0;
        bool handedOver = false;
        std::string handedText;
        owner.answer = [&](NMHDR* header) -> LRESULT {
            // The cast is made for whatever notification comes, but disp is read only under the
            // label codes, where the structure really is an NMLVDISPINFO.
            auto* disp = reinterpret_cast<NMLVDISPINFO*>(header);
            if (header->code == LVN_BEGINLABELEDIT) {
                EXPECT_NE(list.GetEditControl(), nullptr) << "the edit exists for the owner";
                EXPECT_EQ(disp->item.lParam, 10);
                return c.refuseBegin;
            }
            if (header->code == LVN_ENDLABELEDIT) {
                ++ends;
                handedOver = disp->item.pszText != nullptr;
                if (handedOver)
                    handedText = disp->item.pszText;
                return c.endAnswer;
            }
            return 0;
        };
        HWND edit = list.EditLabel(0);
        if (c.refuseBegin) {
            EXPECT_EQ(edit, nullptr);
            EXPECT_EQ(list.GetEditControl(), nullptr);
            // A refused edit has no window to type into and sends no end notice, so the rest of
            // the loop does not apply.
            continue;
        }
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(WindowText(edit), "old");
        // Emptied first so that the typed characters make up the whole text and are not added to
        // "old".
        SetWindowText(edit, "");
        TypeText(edit, "typed");
        SendMessage(edit, WM_KEYDOWN, c.endKey, 1);
        PumpFor(20);
        // Exactly one end notice: closing the edit after the key must not report the end a second
        // time.
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(list.GetEditControl(), nullptr);
        EXPECT_EQ(handedOver, c.textHandedOver);
        if (handedOver) {
            EXPECT_EQ(handedText, "typed");
        }
        EXPECT_EQ(list.GetItemText(0, 0), c.expectedLabel);
    }

    // Editing -1 cancels a running edit at once.
    owner.answer = nullptr;
    HWND edit = list.EditLabel(0);
    ASSERT_NE(edit, nullptr);
    list.EditLabel(-1);
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(list.GetItemText(0, 0), "old");
}

TEST_F(ListViewTest, ColumnOrderSortMarkClicksAndHitTests) {
    // Entry i names the column shown at place i from the left: column 2 comes first, then 0, 3 and
    // 1.
    const int order[4] = {2, 0, 3, 1};
    EXPECT_TRUE(list.SetColumnOrderArray(4, order));
    int read[4] = {};
    EXPECT_TRUE(list.GetColumnOrderArray(read, 4));
    EXPECT_EQ(std::vector<int>(read, read + 4), std::vector<int>(order, order + 4));
    // Column 0 appears twice and column 3 is missing, so no arrangement of the four columns fits
    // it.
    const int notPermutation[4] = {0, 0, 1, 2};
    EXPECT_FALSE(list.SetColumnOrderArray(4, notPermutation));
    EXPECT_FALSE(list.SetColumnOrderArray(3, order)) << "the count must be the column count";
    EXPECT_TRUE(list.GetColumnOrderArray(read, 4));
    EXPECT_EQ(read[0], 2) << "a refused order changes nothing";

    list.SetSortMark(3, FALSE);
    EXPECT_TRUE(view->header()->isSortIndicatorShown());
    EXPECT_EQ(view->header()->sortIndicatorSection(), 3);
    EXPECT_EQ(view->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    list.SetSortMark(-1, TRUE);
    EXPECT_FALSE(view->header()->isSortIndicatorShown());

    int clicked = -1;
    owner.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code == LVN_COLUMNCLICK)
            clicked = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
        return 0;
    };
    // Emits the header's own signal in place of a mouse click. The 3 is the column's index, not
    // its place: under the order set above, column 3 stands third from the left, and the owner
    // must still hear 3.
    Q_EMIT view->header()->sectionClicked(3);
    EXPECT_EQ(clicked, 3);

    Add(0, "a", 0);
    Add(1, "b", 1);
    view->resize(400, 300);
    QRect second = view->visualRect(view->model()->index(1, 0));
    // HitTest takes the list's client coordinates, which include the header, while visualRect
    // speaks of the viewport below it; mapTo adds the difference.
    QPoint inList = view->viewport()->mapTo(view, second.center());
    LVHITTESTINFO hit = {{inList.x(), inList.y()}, 0, 0, 0, 0};
    EXPECT_EQ(list.HitTest(&hit), 1);
    EXPECT_TRUE(hit.flags & LVHT_ONITEM);
    // 60 pixels below the last of the two rows, a place with no row in it.
    QPoint below = view->viewport()->mapTo(view, QPoint(second.center().x(), second.bottom() + 60));
    hit = {{below.x(), below.y()}, 0, 0, 0, 0};
    EXPECT_EQ(list.HitTest(&hit), -1);
    EXPECT_EQ(hit.flags, LVHT_NOWHERE);
    // The header is not a row, though the first row lies just under it.
    hit = {{inList.x(), 1}, 0, 0, 0, 0};
    // One pixel from the top lies in the header. Were the point taken as a viewport position, it
    // would hit row 0.
    EXPECT_EQ(list.HitTest(&hit), -1);
}

TEST_F(ListViewTest, OwnerDrawnCellsAndTheDropHighlightColourTheRows) {
    Add(0, "a", 0);
    owner.answer = [](NMHDR* header) -> LRESULT {
        if (header->code != NM_CUSTOMDRAW)
            return 0;
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        // Custom drawing goes down in stages, and each must be asked for by the answer to the one
        // above: the whole list, then the row, then the cell. Without both requests the cell
        // stage, the only place where the colour is set, would not come.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT)
            return CDRF_NOTIFYSUBITEMDRAW;
        if (draw->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && draw->iSubItem == 2)
            draw->clrTextBk = kShade;
        return CDRF_NEWFONT;
    };
    // The shade set for column 2 stays with that cell: for column 1 the handler left the colour as
    // it came, and the model then gives no background at all.
    EXPECT_EQ(Cell(0, 2, Qt::BackgroundRole).value<QColor>(), QColor(200, 210, 220));
    EXPECT_FALSE(Cell(0, 1, Qt::BackgroundRole).isValid());

    list.SetItemState(0, LVIS_DROPHILITED, LVIS_DROPHILITED);
    // The drop highlight belongs to the row, so it shows in column 1, which the owner does not
    // colour, and it goes again when the state is cleared.
    EXPECT_EQ(Cell(0, 1, Qt::BackgroundRole).value<QBrush>(),
              QApplication::palette().brush(QPalette::Highlight));
    list.SetItemState(0, 0, LVIS_DROPHILITED);
    EXPECT_FALSE(Cell(0, 1, Qt::BackgroundRole).isValid());
}

TEST_F(ListViewTest, TheHeaderAnswersForItsItemsMarksAndPictures) {
    view->resize(400, 300);
    // A thin object around the same window handle as the list: there is no separate header window,
    // and header messages go to the list.
    CHeaderCtrl header = list.GetHeaderCtrl();
    ASSERT_EQ(header.m_hWnd, list.m_hWnd) << "the list answers for its header";
    EXPECT_EQ(header.GetItemCount(), 4);
    RECT second = {};
    ASSERT_TRUE(header.GetItemRect(1, &second));
    EXPECT_EQ(second.right - second.left, 60);
    // The item's rectangle and the rows' cells share the list's client coordinates.
    Add(0, "a", 0);
    QRect cell = view->visualRect(view->model()->index(0, 1));
    EXPECT_EQ(second.left, view->viewport()->mapTo(view, cell.topLeft()).x());
    // The header ends exactly where the rows begin: the item's bottom is the viewport's top in the
    // list's coordinates.
    EXPECT_EQ(second.bottom, view->viewport()->y());
    EXPECT_FALSE(header.GetItemRect(4, &second));

    HDITEM item = {};
    item.mask = HDI_FORMAT;
    // Reads the format before changing it, so that SetItem gets the existing flags back along with
    // the sort flag.
    ASSERT_TRUE(header.GetItem(2, &item));
    item.fmt |= HDF_SORTDOWN;
    ASSERT_TRUE(header.SetItem(2, &item));
    EXPECT_EQ(view->header()->sortIndicatorSection(), 2);
    EXPECT_EQ(view->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    HDITEM read = {};
    read.mask = HDI_FORMAT;
    ASSERT_TRUE(header.GetItem(2, &read));
    EXPECT_EQ(read.fmt & (HDF_SORTUP | HDF_SORTDOWN), HDF_SORTDOWN);
    read.fmt &= ~HDF_SORTDOWN;
    ASSERT_TRUE(header.SetItem(2, &read));
    EXPECT_FALSE(view->header()->isSortIndicatorShown()) << "cleared on its own column";

    // A picture instead: it shows in the section until it is cleared.
    HDC screen = GetDC(nullptr);
    HBITMAP mark = CreateCompatibleBitmap(screen, 9, 8);
    ReleaseDC(nullptr, screen);
    item = {};
    item.mask = HDI_FORMAT | HDI_BITMAP;
    item.fmt = HDF_STRING | HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
    item.hbm = mark;
    ASSERT_TRUE(header.SetItem(3, &item));
    const QVariant picture = view->model()->headerData(3, Qt::Horizontal, Qt::DecorationRole);
    ASSERT_TRUE(picture.canConvert<QPixmap>());
    EXPECT_EQ(picture.value<QPixmap>().size(), QSize(9, 8));
    read = {};
    read.mask = HDI_FORMAT | HDI_BITMAP;
    ASSERT_TRUE(header.GetItem(3, &read));
    EXPECT_EQ(read.hbm, mark);
    EXPECT_TRUE(read.fmt & HDF_BITMAP_ON_RIGHT);
    // Sent with the mask still naming format and bitmap, so the null handle is taken as "no
    // picture" and not ignored.
    item.fmt = HDF_STRING;
    item.hbm = nullptr;
    ASSERT_TRUE(header.SetItem(3, &item));
    EXPECT_FALSE(view->model()->headerData(3, Qt::Horizontal, Qt::DecorationRole).isValid());
    // The test made the bitmap and deletes it, after the header has been told to stop showing it.
    DeleteObject(mark);
    EXPECT_EQ(header.SetBitmapMargin(0), 0);
}

TEST_F(ListViewTest, InfoTipsComeFromTheOwnerOfferedTheFoldedText) {
    // Shows that the columns cannot be dragged by default, so the check after the style is set
    // proves that the style makes the difference.
    EXPECT_FALSE(view->header()->sectionsMovable());
    list.SetExtendedStyle(LVS_EX_HEADERDRAGDROP | LVS_EX_INFOTIP);
    EXPECT_EQ(list.GetExtendedStyle(), LVS_EX_HEADERDRAGDROP | LVS_EX_INFOTIP);
    EXPECT_TRUE(view->header()->sectionsMovable());
    owner.ShowWindow(SW_SHOW);
    view->resize(400, 300);
    Add(0, "a name far too long to show in a column of sixty pixels", 7);
    Add(1, "b", 8);
    // Copies what a tip request carried. The text is held as a string because pszText is a buffer
    // that the owner may overwrite, as the handler below does, and that need not outlast the
    // notification.
    struct Asked {
        DWORD flags;
        std::string text;
        int row;
        LPARAM data;
    };
    std::vector<Asked> asked;
    std::string answer;
    owner.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code != LVN_GETINFOTIP)
            return 0;
        auto* tip = reinterpret_cast<NMLVGETINFOTIP*>(header);
        asked.push_back({tip->dwFlags, tip->pszText, tip->iItem, tip->lParam});
        // With an empty answer the buffer is left as offered, which is how an owner accepts the
        // proposed text.
        if (!answer.empty())
            std::snprintf(tip->pszText, static_cast<size_t>(tip->cchTextMax), "%s", answer.c_str());
        return 0;
    };
    // Sends the tool tip event itself, so the test need not wait for the delay of a resting mouse.
    auto hover = [&](int row) {
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
    };
    hover(0);
    ASSERT_EQ(asked.size(), 1u);
    // No LVGIT_UNFOLDED flag: the label is cut off in its 60 pixel column, and the full text is
    // offered for the tip.
    EXPECT_EQ(asked[0].flags, 0u);
    EXPECT_EQ(asked[0].text, "a name far too long to show in a column of sixty pixels");
    EXPECT_EQ(asked[0].data, 7);
    EXPECT_EQ(QToolTip::text().toStdString(), asked[0].text) << "the folded text is the tip";
    hover(1);
    ASSERT_EQ(asked.size(), 2u);
    // "b" fits its column, so the flag says that nothing is hidden and the offered text is empty.
    // A tip then appears only if the owner writes one.
    EXPECT_EQ(asked[1].flags, LVGIT_UNFOLDED);
    EXPECT_EQ(asked[1].text, "");
    EXPECT_EQ(asked[1].row, 1);
    answer = "the owner's own tip";
    hover(1);
    EXPECT_EQ(QToolTip::text().toStdString(), answer);
    QToolTip::hideText();
}

// The answers carry a running number, so a stored text can be told from a fresh one. Column 0 is
// asked once and keeps "0:1", column 1 is asked twice and gives "1:2" and "1:3", which makes three
// requests for four reads.
TEST_F(ListViewTest, AnAnswerTheOwnerWantsKeptIsNotAskedAgain) {
    int asks = 0;
    owner.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code != LVN_GETDISPINFO)
            return 0;
        auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
        ++asks;
        if (info->item.mask & LVIF_TEXT) {
            std::snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "%d:%d",
                          info->item.iSubItem, asks);
            // LVIF_DI_SETITEM tells the list to store this answer as the item's own text in place
            // of the callback. It is given for column 0 alone, leaving column 1 for comparison.
            if (info->item.iSubItem == 0)
                info->item.mask |= LVIF_DI_SETITEM;
        }
        return 0;
    };
    Add(0, LPSTR_TEXTCALLBACK, 0);
    EXPECT_EQ(list.GetItemText(0, 0), "0:1");
    EXPECT_EQ(list.GetItemText(0, 0), "0:1") << "kept";
    EXPECT_EQ(list.GetItemText(0, 1), "1:2");
    EXPECT_EQ(list.GetItemText(0, 1), "1:3") << "asked each time";
    EXPECT_EQ(asks, 3);
}

TEST_F(ListViewTest, BackgroundAndARightClickGoAsOnWindows) {
    owner.ShowWindow(SW_SHOW);
    view->resize(300, 200);
    Add(0, "a", 0);
    list.SendMessage(LVM_SETBKCOLOR, 0, RGB(0, 128, 0));
    EXPECT_EQ(list.GetBkColor(), RGB(0, 128, 0));
    // The area below the rows is the list's background: erased before the rows are drawn.
    const QImage shown = view->grab().toImage();
    // A point 5 pixels above the viewport's lower edge, well under the single row, mapped to the
    // view's coordinates because grab pictures the whole view with its header.
    const QPoint below = view->viewport()->mapTo(view, QPoint(30, view->viewport()->height() - 5));
    EXPECT_EQ(shown.pixelColor(below), QColor(0, 128, 0));

    // A right button's release asks for the context menu; unhandled, the parent hears it.
    list.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(10, 5));
    const auto& requests = owner.menuRequests;
    ASSERT_EQ(requests.size(), 1u);
    // WM_CONTEXTMENU names the window that was clicked in wParam and the place in screen
    // coordinates in lParam, so the client point (10, 5) must have been converted on the way.
    EXPECT_EQ(requests[0].first, reinterpret_cast<WPARAM>(list.m_hWnd));
    const QPoint screen = view->viewport()->mapToGlobal(QPoint(10, 5));
    EXPECT_EQ(GET_X_LPARAM(requests[0].second), screen.x());
    EXPECT_EQ(GET_Y_LPARAM(requests[0].second), screen.y());
}

// A list that reads its first column's rectangle as it erases, as the file list does to
// shade its sort column.
class CErasingList : public CListCtrl {
public:
    int erases = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_ERASEBKGND) {
            ++erases;
            RECT first = {};
            // The call is what matters here, not the rectangle: were reading the header to mark
            // the list for painting again, each erase would bring on the next.
            GetHeaderCtrl().GetItemRect(0, &first);
        }
        return CListCtrl::WindowProc(message, wParam, lParam);
    }
};

// Built on FrameworkTest and not on ListViewTest, because the window has to be subclassed by
// CErasingList, whose WindowProc must see the erase messages. It therefore does the fixture's
// setting up and taking down itself.
TEST_F(FrameworkTest, AnEmptyListThatReadsItsHeaderAsItErasesIsPaintedOnlyWhenAsked) {
    CListOwner owner;
    ASSERT_TRUE(owner.CreateIndirect(&kTemplate));
    CErasingList list;
    ASSERT_TRUE(list.SubclassWindow(GetDlgItem(owner, ID_VIEW)));
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 60);
    owner.ShowWindow(SW_SHOW);
    PumpFor(200);
    // Shown and settled; idle from here on, an empty list must not paint itself again and again.
    const int settled = list.erases;
    EXPECT_GE(settled, 1) << "the list was never painted";
    PumpFor(400);
    // Up to two more paints in 400 milliseconds are let pass, as something outside the list may
    // cause one; a list that repaints itself would go far beyond that.
    EXPECT_LE(list.erases - settled, 2);
    // A change still reaches the screen.
    list.InsertItem(0, "a");
    PumpFor(100);
    EXPECT_GT(list.erases, settled);
    list.UnsubclassWindow();
    owner.DestroyWindow();
}

// An icon view: the items as the normal list's icons with their labels below, flowing in rows
// that wrap at the window's width; no header or columns; Enter told after its key.
TEST_F(FrameworkTest, AnIconViewArrangesLargeIconsInRowsThatWrap) {
    const ResDialogItem items[] = {
        {"SysListView32", "", ID_VIEW, WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_AUTOARRANGE, 0, 0, 0,
         200, 150},
    };
    // Points to the local items, which therefore have to stay in scope while the dialog is
    // created.
    const ResDialogTemplate dialog = {9102, WS_POPUP, 0, 0, 0, 200, 150, "Icons", items, 1};
    CListOwner owner;
    ASSERT_TRUE(owner.CreateIndirect(&dialog));
    owner.ShowWindow(SW_SHOW);
    HWND list = GetDlgItem(owner, ID_VIEW);
    // LVS_ICON yields a QListView where report style yields a QTreeView, so the cast itself tells
    // which kind of view was made.
    auto* view = qobject_cast<QListView*>(WidgetFromWindow(list));
    ASSERT_NE(view, nullptr) << "an icon view, not report rows";
    view->resize(260, 300);
    SHFILEINFO info = {};
    auto large = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfo("/", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_LARGEICON));
    ASSERT_NE(large, nullptr);
    SendMessage(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(large));
    // The icon size follows from the image list just set, here the system's large icons.
    EXPECT_EQ(view->iconSize(), QSize(32, 32));
    owner.answer = [&](NMHDR* header) -> LRESULT {
        auto* disp = reinterpret_cast<NMLVDISPINFO*>(header);
        if (header->code == LVN_GETDISPINFO && (disp->item.mask & LVIF_TEXT))
            snprintf(disp->item.pszText, static_cast<size_t>(disp->item.cchTextMax), "item %d",
                     disp->item.iItem);
        if (header->code == LVN_GETDISPINFO && (disp->item.mask & LVIF_IMAGE))
            disp->item.iImage = info.iIcon;
        return 0;
    };
    for (int i = 0; i < 5; ++i) {
        LVITEM item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = i;
        item.pszText = LPSTR_TEXTCALLBACK;
        item.iImage = I_IMAGECALLBACK;
        item.lParam = i;
        ASSERT_EQ(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)), i);
    }
    QAbstractItemModel* model = view->model();
    EXPECT_EQ(model->data(model->index(2, 0), Qt::DisplayRole).toString(), QString("item 2"));
    EXPECT_FALSE(model->data(model->index(2, 0), Qt::DecorationRole).value<QIcon>().isNull());
    // Three cells of the system's spacing fit across 260 pixels: the fourth starts a new row.
    view->doItemsLayout();
    // doItemsLayout has arranged the items at once, so these rectangles are current. For three
    // cells but not four to fit into 260 pixels, a cell has to be wider than 65 and at most about
    // 86 pixels; a changed spacing outside that range breaks the expectations below.
    const QRect first = view->visualRect(model->index(0, 0));
    const QRect third = view->visualRect(model->index(2, 0));
    const QRect fourth = view->visualRect(model->index(3, 0));
    EXPECT_EQ(third.top(), first.top());
    EXPECT_GT(third.left(), first.left());
    // The - 1 allows the two cells to share one line of pixels, while still requiring the fourth
    // to be in a lower row.
    EXPECT_GT(fourth.top(), first.bottom() - 1);
    EXPECT_EQ(fourth.left(), first.left());
    // Narrower, the rows are arranged again: two to a row.
    view->resize(170, 300);
    view->doItemsLayout();
    // first was measured before the narrowing and still serves, since the first item stays in the
    // top left corner. The third item, beside it before, must now be below it.
    EXPECT_GT(view->visualRect(model->index(2, 0)).top(), first.bottom() - 1);

    // Without columns, header and column messages are answered with 0 and FALSE, so a caller can
    // tell that nothing was done.
    EXPECT_EQ(SendMessage(list, LVM_GETHEADER, 0, 0), 0);
    EXPECT_EQ(SendMessage(list, LVM_SETCOLUMNWIDTH, 0, 50), FALSE);
    // Inserting the items has left its own codes; cleared, positions 0 and 1 are those of the key
    // press.
    owner.codes.clear();
    SendMessage(list, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_GE(owner.codes.size(), 2u);
    EXPECT_EQ(owner.codes[0], LVN_KEYDOWN);
    EXPECT_EQ(owner.codes[1], NM_RETURN);
    owner.DestroyWindow();
}

} // namespace list_view_test
} // namespace
