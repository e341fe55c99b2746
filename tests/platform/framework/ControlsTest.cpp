// The standard controls driven through their messages, and drawing into memory bitmaps.
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"
#include "platform/framework/WindowWidgets.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>

#include <string>
#include <vector>

namespace {
namespace controls_test {

// Puts the standard controls into a small dialog built from an in-memory template, drives them
// with window messages and Qt events, and checks their state together with what the dialog hears.
// The dialog's handlers append a short text for each notification to one list, so a test can
// compare their number, order and position values. The fixture makes a new dialog for each test,
// which therefore starts with an empty list and untouched controls. A last test, without the
// dialog, draws into a memory bitmap and reads single pixels back.
constexpr int ID_EDIT = 10;
constexpr int ID_COMBO = 11;
constexpr int ID_LIST = 12;
constexpr int ID_VIEW = 13;
constexpr int ID_SPIN = 14;
constexpr int ID_EDIT_COMBO = 15;
constexpr int ID_SIMPLE_COMBO = 16;

// The last four numbers are place and size in dialog units, not pixels. The three combo boxes
// differ in style: a fixed drop list, an editable one that drops, and one whose list always shows.
const ResDialogItem kItems[] = {
    {"Edit", "", ID_EDIT, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 5, 5, 80, 12},
    {"ComboBox", "", ID_COMBO, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 5, 20, 80, 60},
    {"ListBox", "", ID_LIST, WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_SORT, 0, 90, 5, 60, 40},
    {"SysListView32", "", ID_VIEW, WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 5, 50, 150, 60},
    {"msctls_updown32", "", ID_SPIN, WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT, 0, 160, 5, 10, 14},
    {"ComboBox", "", ID_EDIT_COMBO, WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 90, 50, 60, 80},
    {"ComboBox", "", ID_SIMPLE_COMBO, WS_CHILD | WS_VISIBLE | CBS_SIMPLE, 0, 90, 70, 60, 40},
};
// The final number is the count of entries in kItems and has to follow when a control is added or
// removed.
const ResDialogTemplate kTemplate = {
    9100, WS_POPUP | WS_CAPTION, 0, 0, 0, 180, 120, "Controls", kItems, 7};

// Records the notifications of its controls and answers list-view text requests.
class CControlsDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // One entry for each notification handled, in order of arrival. Tests that care only about
    // later events clear it first.
    std::vector<std::string> notes;
    // Indexed by a list-view item's lParam. The strings must stay unchanged while a text request
    // is being answered, since a pointer into them is handed out; the second is long enough to
    // outgrow a small text buffer.
    std::vector<std::string> lines = {"first line", std::string(400, 'x')};

protected:
    void OnEditChange() { notes.push_back("change"); }
    void OnListChange() { notes.push_back("list"); }
    // Asks for the selection at the moment of the notice, so the entry also shows whether the new
    // index was already in place.
    void OnComboChange() {
        notes.push_back("combo " + std::to_string(SendDlgItemMessage(ID_COMBO, CB_GETCURSEL)));
    }
    // Only the position is noted; the letter tells a horizontal spin's message from a vertical
    // one's.
    void OnHScroll(UINT, UINT position, CWnd*) { notes.push_back("h " + std::to_string(position)); }
    void OnVScroll(UINT, UINT position, CWnd*) { notes.push_back("v " + std::to_string(position)); }
    // Answers for column 1 with the line chosen by lParam, and for column 0 with the row number
    // counted from 1, so item 0 gives "#1". The lParam must be a valid index into lines.
    void OnGetDispInfo(NMHDR* header, LRESULT* result) {
        auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
        // Long texts are handed over as the owner's own pointer, short ones copied.
        const std::string& line = lines[static_cast<size_t>(info->item.lParam)];
        // Here the pointer itself is replaced, so the asker has to read pszText after the call and
        // not its own buffer. The other branch writes into that buffer and keeps to cchTextMax.
        if (info->item.iSubItem == 1)
            info->item.pszText = const_cast<LPSTR>(line.c_str());
        else
            snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "#%d",
                     info->item.iItem + 1);
        *result = 0;
    }
};

// Edit, list and combo notices are mapped by control id: those of the editable and the simple
// combo are not recorded. The scroll entries carry no id, so spins that a test creates itself are
// heard as well.
BEGIN_MESSAGE_MAP(CControlsDialog, CDialog)
ON_EN_CHANGE(ID_EDIT, OnEditChange)
ON_LBN_SELCHANGE(ID_LIST, OnListChange)
ON_CBN_SELCHANGE(ID_COMBO, OnComboChange)
ON_NOTIFY(LVN_GETDISPINFO, ID_VIEW, OnGetDispInfo)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

class ControlsTest : public FrameworkTest {
protected:
    // Created modeless, so the call returns and the test can send messages to the controls itself.
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(dialog.CreateIndirect(&kTemplate));
    }
    void TearDown() override {
        dialog.DestroyWindow();
        FrameworkTest::TearDown();
    }
    HWND Item(int id) { return GetDlgItem(dialog, id); }
    CControlsDialog dialog;
};

TEST_F(ControlsTest, EditTypingHonoursTheLimitAndNotifiesEachChange) {
    HWND edit = Item(ID_EDIT);
    SendMessage(edit, EM_SETLIMITTEXT, 5, 0);
    TypeText(edit, "abcdefg");
    EXPECT_EQ(WindowText(edit), "abcde");
    EXPECT_EQ(dialog.notes.size(), 5u);
    // The refused "f" and "g" may have been counted already, so only the difference made by the
    // next character is checked.
    int beeps = GetMessageBeepCount();
    SendMessage(edit, WM_CHAR, 'z', 1);
    EXPECT_EQ(GetMessageBeepCount(), beeps + 1) << "a character that does not fit beeps";

    // Typing replaces the selection; Backspace and Delete remove text.
    SendMessage(edit, EM_SETSEL, 1, 3);
    DWORD start = 0, end = 0;
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 3u);
    // With "bc" of "abcde" selected, the full field has room again: Q takes their place and gives
    // "aQde". The caret then stands behind Q, so Backspace removes it, and Home with Delete
    // removes the "a".
    SendMessage(edit, WM_CHAR, 'Q', 1);
    EXPECT_EQ(WindowText(edit), "aQde");
    SendMessage(edit, WM_CHAR, VK_BACK, 1);
    EXPECT_EQ(WindowText(edit), "ade");
    SendMessage(edit, WM_KEYDOWN, VK_HOME, 1);
    SendMessage(edit, WM_KEYDOWN, VK_DELETE, 1);
    EXPECT_EQ(WindowText(edit), "de");

    // The program's own text is not held to the typing limit.
    SetWindowText(edit, "a longer text");
    EXPECT_EQ(WindowText(edit), "a longer text");
}

TEST_F(ControlsTest, EditPasteTakesWhatFitsOfTheFirstLine) {
    HWND edit = Item(ID_EDIT);
    SendMessage(edit, EM_SETLIMITTEXT, 6, 0);
    SetWindowText(edit, "ab");
    SendMessage(edit, EM_SETSEL, 2, 2);
    SetClipboardText("12345678\nsecond");
    // The limit of 6 less the 2 characters present leaves room for 4, so "1234" goes in at the
    // caret.
    SendMessage(edit, WM_CHAR, 0x16, 1); // Ctrl+V becomes WM_PASTE
    EXPECT_EQ(WindowText(edit), "ab1234");
}

TEST_F(ControlsTest, ComboAndListTextsAreReadAtTheirRealLength) {
    CComboBox combo;
    // Ties the C++ object to the control the dialog already has. It is released again before the
    // object goes out of scope, leaving the window to the dialog.
    ASSERT_TRUE(combo.SubclassWindow(Item(ID_COMBO)));
    std::string longText(700, 'k');
    combo.AddString("short");
    combo.AddString(longText.c_str());
    EXPECT_EQ(combo.GetCurSel(), CB_ERR) << "adding items selects none";
    std::string read;
    EXPECT_EQ(combo.GetLBText(1, read), 700);
    EXPECT_EQ(read, longText);
    // Two items were added, so index 2 is the first one outside the list.
    EXPECT_EQ(combo.GetLBText(2, read), CB_ERR);
    EXPECT_EQ(combo.SetCurSel(7), CB_ERR);
    EXPECT_EQ(combo.SetCurSel(1), 1);
    // Starting from -1 searches from the first item; the match is on the whole text but ignores
    // case.
    EXPECT_EQ(combo.FindStringExact(-1, "SHORT"), 0);
    combo.UnsubclassWindow();

    CListBox list;
    ASSERT_TRUE(list.SubclassWindow(Item(ID_LIST)));
    list.AddString("pear");
    list.AddString("Apple");
    list.AddString("fig");
    // "Apple" was added second yet stands at index 0; the 5 returned is its length.
    EXPECT_EQ(list.GetText(0, read), 5);
    EXPECT_EQ(read, "Apple") << "a sorted list box keeps its items in order";
    list.SetCurSel(2);
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_TRUE(dialog.notes.empty()) << "selections made by the program send no notification";
    // The user's click on an item does.
    auto* widget = qobject_cast<QListWidget*>(WidgetFromWindow(list.m_hWnd));
    ASSERT_NE(widget, nullptr);
    // The item's rectangle is in the viewport's coordinates, so the mouse events below go to the
    // viewport and not to the list widget.
    const QPointF at = widget->visualItemRect(widget->item(0)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, widget->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget->viewport(), &click);
    }
    EXPECT_EQ(list.GetCurSel(), 0);
    // Press and release together make one selection change and so one entry.
    EXPECT_EQ(dialog.notes, std::vector<std::string>{"list"});
    list.UnsubclassWindow();
}

TEST_F(ControlsTest, ADropDownComboIsOneLineHighAndAddingItemsLeavesItsText) {
    // The template's height is that of the box with its list dropped; the box is one line.
    RECT list = {}, edit = {}, simple = {}, field = {};
    GetWindowRect(Item(ID_COMBO), &list);
    GetWindowRect(Item(ID_EDIT_COMBO), &edit);
    GetWindowRect(Item(ID_SIMPLE_COMBO), &simple);
    GetWindowRect(Item(ID_EDIT), &field);
    // Twice the height of the edit control is the bound for "one line"; the template gives the two
    // dropping combos 60 and 80 units, which would be well above it.
    const int line = 2 * (field.bottom - field.top);
    EXPECT_LT(list.bottom - list.top, line);
    EXPECT_LT(edit.bottom - edit.top, line);
    EXPECT_EQ(list.bottom - list.top, edit.bottom - edit.top);
    // Eight vertical dialog units make one base unit, so the template's 40 become five times
    // DIALOG_BASE_UNIT_Y.
    EXPECT_EQ(simple.bottom - simple.top, MulDiv(40, DIALOG_BASE_UNIT_Y, 8))
        << "a box that always shows its list keeps its height";
    // Moved or sized with a dropped height, it stays one line.
    ::MoveWindow(Item(ID_COMBO), 0, 0, 100, 300, TRUE);
    GetWindowRect(Item(ID_COMBO), &list);
    // The other combo was not moved and serves as the measure; the 300 asked for must not show in
    // the box.
    EXPECT_EQ(list.bottom - list.top, edit.bottom - edit.top);

    // An editable box keeps its own (empty) text and selects nothing when items are added.
    CComboBox combo;
    ASSERT_TRUE(combo.SubclassWindow(Item(ID_EDIT_COMBO)));
    combo.AddString("1600.00%");
    combo.AddString("800.00%");
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    EXPECT_EQ(WindowText(combo.m_hWnd), "");
    // Set between two additions, to show that a later item does not overwrite a text already
    // there.
    combo.SetWindowText("50%");
    combo.AddString("400.00%");
    EXPECT_EQ(WindowText(combo.m_hWnd), "50%");
    combo.UnsubclassWindow();
}

TEST_F(ControlsTest, AClosedDropListTellsItsOwnerOfAChoiceByKey) {
    HWND combo = Item(ID_COMBO);
    for (const char* text : {"Apple", "Banana", "Cherry", "Blueberry"})
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The list is unsorted, so the indexes follow the order of adding: Apple 0, Banana 1, Cherry
    // 2, Blueberry 3. The steps below start from Apple.
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    ASSERT_TRUE(dialog.notes.empty()) << "the program's own choice notifies nobody";
    // Sends the release as well as the press, so a choice reported on both would show up as two
    // entries.
    auto key = [&](int qtKey, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(WidgetFromWindow(combo), &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(WidgetFromWindow(combo), &release);
    };
    // A letter picks the next item it begins, the arrows step; each choice is heard once, with
    // the new selection already in place. A key that changes nothing says nothing.
    struct Step {
        const char* name;
        int key;
        const char* text;
        std::vector<std::string> heard;
    };
    // Each step goes on from the selection the one before left: 0, then 2, 1, 2, 3, and 3 again
    // for the last two. Reordering them changes what is heard.
    const Step steps[] = {
        {"a letter jumps to the next item it begins", Qt::Key_C, "c", {"combo 2"}},
        {"up steps back", Qt::Key_Up, "", {"combo 1"}},
        {"down steps on", Qt::Key_Down, "", {"combo 2"}},
        {"down steps to the last item", Qt::Key_Down, "", {"combo 3"}},
        {"down at the last item changes nothing", Qt::Key_Down, "", {}},
        {"a letter no item begins changes nothing", Qt::Key_Z, "z", {}},
    };
    for (const Step& step : steps) {
        dialog.notes.clear();
        key(step.key, QString::fromLatin1(step.text));
        EXPECT_EQ(dialog.notes, step.heard) << step.name;
    }
}

TEST_F(ControlsTest, ListViewAsksItsOwnerForCallbackTexts) {
    CListCtrl view;
    ASSERT_TRUE(view.SubclassWindow(Item(ID_VIEW)));
    EXPECT_EQ(view.InsertColumn(0, "", LVCFMT_LEFT, 24), 0);
    EXPECT_EQ(view.InsertColumn(1, "", LVCFMT_LEFT, 200), 1);
    for (int i = 0; i < 2; ++i) {
        LVITEM item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        // Stores no text; the control asks its parent for it by LVN_GETDISPINFO whenever it is
        // needed. The lParam set next is what the dialog uses to find the line.
        item.pszText = LPSTR_TEXTCALLBACK;
        item.lParam = i;
        EXPECT_EQ(view.InsertItem(&item), i);
    }
    EXPECT_EQ(view.GetItemCount(), 2);
    EXPECT_EQ(view.GetColumnWidth(0), 24);
    EXPECT_EQ(view.GetItemText(0, 0), "#1");
    EXPECT_EQ(view.GetItemText(0, 1), "first line");
    EXPECT_EQ(view.GetItemText(1, 1), dialog.lines[1])
        << "a text longer than the first buffer is read whole";
    EXPECT_EQ(view.GetItemData(1), 1u);
    // Gives this one cell a text of its own, so it is no longer asked for; the owner would still
    // answer "first line".
    view.SetItemText(0, 1, "own text");
    EXPECT_EQ(view.GetItemText(0, 1), "own text");
    view.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(view.GetNextItem(-1, LVNI_SELECTED), 1);
    view.UnsubclassWindow();
}

TEST_F(ControlsTest, SpinStepsWithinItsRangeAndWritesItsBuddy) {
    HWND spin = Item(ID_SPIN);
    // The buddy comes first, because setting the position is what writes the number into it.
    SendMessage(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(ID_EDIT)), 0);
    SendMessage(spin, UDM_SETRANGE32, 0, 3);
    SendMessage(spin, UDM_SETPOS32, 0, 2);
    EXPECT_EQ(WindowText(Item(ID_EDIT)), "2");
    // From 2 the first press reaches 3, the top of the range; the other two must leave it there
    // and not wrap round to 0.
    for (int i = 0; i < 3; ++i)
        SendMessage(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 1)); // the upper half
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 3);
    EXPECT_EQ(WindowText(Item(ID_EDIT)), "3");
}

// Spins as the dialogs make them: a click on an arrow, or the buddy's Up or Down key, steps the
// position and tells the owner by the scroll message of the spin's direction; the arrows show.
TEST_F(ControlsTest, SpinsStepByTheirArrowsAndTheBuddysKeysAndDrawTheArrows) {
    struct Case {
        const char* name;
        DWORD style;
        const char* scroll;
    };
    // Neither style has UDS_SETBUDDYINT, so the edit's text is not rewritten and no "change"
    // entries mix with the scroll ones.
    const Case cases[] = {
        {"vertical, no thousands' commas", UDS_ARROWKEYS | UDS_NOTHOUSANDS, "v "},
        {"horizontal", UDS_ARROWKEYS | UDS_HORZ, "h "},
    };
    for (const Case& c : cases) {
        HWND spin = CreateWindowEx(0, "msctls_updown32", "", WS_CHILD | WS_VISIBLE | c.style, 200,
                                   5, 16, 24, dialog.m_hWnd, nullptr, nullptr, nullptr);
        ASSERT_NE(spin, nullptr) << c.name;
        HWND edit = Item(ID_EDIT);
        SendMessage(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
        SendMessage(spin, UDM_SETRANGE32, 0, 10);
        SendMessage(spin, UDM_SETPOS32, 0, 5);
        dialog.notes.clear();
        QWidget* widget = WidgetFromWindow(spin);
        // The spin is 16 wide and 24 high, so its halves meet at x = 8 or y = 12. The point (12,
        // 12) lies in the right half and (8, 4) in the upper one.
        const bool horizontal = (c.style & UDS_HORZ) != 0;
        // The up arrow: the upper half, or the right half of a horizontal spin.
        const QPointF up = horizontal ? QPointF(12, 12) : QPointF(8, 4);
        // Qt delivers a quick second click as a double-click event in place of the second press;
        // it has to step like any other press. From 5 the two clicks give 6 and 7.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, up, widget->mapToGlobal(up), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(widget, &click);
        }
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        // The key goes to the edit, not to the spin: UDS_ARROWKEYS makes the spin act on its
        // buddy's arrow keys, here from 7 back to 6.
        QApplication::sendEvent(WidgetFromWindow(edit), &down);
        const std::string v = c.scroll;
        EXPECT_EQ(dialog.notes, (std::vector<std::string>{v + "6", v + "7", v + "6"}))
            << c.name << ": a click, a quick second one and the buddy's Down key";
        EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 6) << c.name;

        // Each half holds a dark arrow, pointing away from the other half.
        const QImage shown = widget->grab().toImage();
        // Counts the pixels with a grey value below 80 in a rectangle whose right and bottom edges
        // are left out.
        auto darkIn = [&](int left, int top, int right, int bottom) {
            int dark = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    dark += qGray(shown.pixel(x, y)) < 80;
            return dark;
        };
        const int w = shown.width(), h = shown.height();
        // The outermost pixels and those next to the middle are skipped, so that borders do not
        // count as an arrow. In a picture 24 high, the upper area is rows 1 to 10 and the lower
        // one rows 13 to 22.
        const int upper =
            horizontal ? darkIn(w / 2 + 1, 1, w - 1, h - 1) : darkIn(1, 1, w - 1, h / 2 - 1);
        const int lower =
            horizontal ? darkIn(1, 1, w / 2 - 1, h - 1) : darkIn(1, h / 2 + 1, w - 1, h - 1);
        EXPECT_GE(upper, 4) << c.name << ": no up arrow";
        EXPECT_GE(lower, 4) << c.name << ": no down arrow";
        // Removed before the next case, which makes the same edit the buddy of a new spin.
        DestroyWindow(spin);
    }
}

TEST(GdiTest, MemoryBitmapsReceiveWhatIsDrawn) {
    EnsureFrameworkTestApp();
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 20, 10));
    // The former bitmap is kept to be selected again at the end, because the new one is destroyed
    // before the device context and must not be selected in it then.
    HGDIOBJ old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 20, 10, RGB(10, 20, 30));
    dc.Draw3dRect(2, 2, 6, 5, RGB(255, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetBkColor(), RGB(255, 255, 255)) << "FillSolidRect keeps the background colour";
    struct Case {
        int x, y;
        COLORREF color;
    };
    // The frame starts at (2, 2) and is 6 wide and 5 high, so it covers x 2 to 7 and y 2 to 6. Red
    // takes the top and left edges, blue the right column 7 and bottom row 6; (4, 4) inside and
    // (8, 3) outside keep the fill.
    const Case cases[] = {
        {0, 0, RGB(10, 20, 30)}, {2, 2, RGB(255, 0, 0)},  {6, 2, RGB(255, 0, 0)},
        {2, 5, RGB(255, 0, 0)},  {7, 3, RGB(0, 0, 255)},  {3, 6, RGB(0, 0, 255)},
        {4, 4, RGB(10, 20, 30)}, {8, 3, RGB(10, 20, 30)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dc.GetPixel(c.x, c.y), c.color) << c.x << "," << c.y;
    CBrush brush(RGB(1, 2, 3));
    // Right and bottom are exclusive: columns 10 and 11 of rows 0 and 1 are painted.
    RECT rect = {10, 0, 12, 2};
    dc.FillRect(&rect, &brush);
    EXPECT_EQ(dc.GetPixel(11, 1), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(12, 1), RGB(10, 20, 30)) << "the right edge is outside the rectangle";
    dc.SelectObject(old);
}

} // namespace controls_test
} // namespace
