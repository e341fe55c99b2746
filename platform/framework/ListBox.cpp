// List boxes on a Qt list widget: a list of texts with the program's data, sorted with LBS_SORT.
// The program's own changes notify nobody; with LBS_NOTIFY the user's do.
#include "platform/framework/ControlsPrivate.h"

#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>

namespace {

// A message to the list box with what its handlers share. index is the message's wParam as an item;
// valid says whether it names one.
struct ListBoxCall : ControlMessage {
    QListWidget* list;
    DWORD style;
    int index;
    // Means something only where wParam is an item index; LB_INSERTSTRING may also name the
    // position just past the end, so OnAddString checks index itself.
    bool valid;
};

// Serves both adding messages. The text goes to the end unless LB_INSERTSTRING names a position or
// LB_ADDSTRING meets LBS_SORT. An insertion at a negative index therefore appends, even in a
// sorted list.
LRESULT OnAddString(const ListBoxCall& c) {
    QString text = ToQString(reinterpret_cast<const char*>(c.lParam));
    int at = c.list->count();
    if (c.message == LB_INSERTSTRING && c.index >= 0) {
        if (c.index > c.list->count())
            return LB_ERR;
        at = c.index;
    } else if (c.message == LB_ADDSTRING && (c.style & LBS_SORT) != 0) {
        QStringList items;
        for (int i = 0; i < c.list->count(); ++i)
            items << c.list->item(i)->text();
        at = SortedInsertIndex(items, text);
    }
    c.list->insertItem(at, text);
    return at;
}

LRESULT OnDeleteString(const ListBoxCall& c) {
    if (!c.valid)
        return LB_ERR;
    // A list box that loses its selected line has none, where Qt would select the next one.
    const bool wasSelected = c.list->currentRow() == c.index;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete c.list->takeItem(c.index);
    if (wasSelected) {
        c.list->clearSelection();
        c.list->setCurrentRow(-1);
    }
    return c.list->count();
}

LRESULT OnResetContent(const ListBoxCall& c) {
    c.list->clear();
    return 0;
}

LRESULT OnGetCount(const ListBoxCall& c) {
    return c.list->count();
}

// Qt can have a current row that is not selected, so both are tested before a row is reported.
LRESULT OnGetCurSel(const ListBoxCall& c) {
    return c.list->currentRow() >= 0 && c.list->currentItem()->isSelected() ? c.list->currentRow()
                                                                            : LB_ERR;
}

// An index that names no item clears the selection; -1 answers 0 for that, other such values
// LB_ERR.
LRESULT OnSetCurSel(const ListBoxCall& c) {
    if (!c.valid) {
        c.list->clearSelection();
        c.list->setCurrentRow(-1);
        return c.index == -1 ? 0 : LB_ERR;
    }
    c.list->setCurrentRow(c.index);
    return c.index;
}

// LB_GETTEXTLEN comes here too and skips the copy. The result is the length in bytes without the
// terminator, but LB_GETTEXT writes the terminator as well: for a length of 5 the caller's buffer
// needs 6 bytes.
LRESULT OnGetText(const ListBoxCall& c) {
    if (!c.valid)
        return LB_ERR;
    std::string text = FromQString(c.list->item(c.index)->text());
    if (c.message == LB_GETTEXT && c.lParam != 0)
        std::memcpy(reinterpret_cast<char*>(c.lParam), text.c_str(), text.size() + 1);
    return static_cast<LRESULT>(text.size());
}

// An item whose data was never set answers 0, since an empty QVariant converts to that.
LRESULT OnGetItemData(const ListBoxCall& c) {
    return c.valid ? static_cast<LRESULT>(c.list->item(c.index)->data(Qt::UserRole).toLongLong())
                   : LB_ERR;
}

LRESULT OnSetItemData(const ListBoxCall& c) {
    if (!c.valid)
        return LB_ERR;
    // The value is held by the item itself, so it stays with its text when rows are inserted or
    // removed before it.
    c.list->item(c.index)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(c.lParam));
    return TRUE;
}

// A list box scrolls itself when asked with WM_VSCROLL, as when its own bar is used.
LRESULT OnVScroll(const ListBoxCall& c) {
    QScrollBar* bar = c.list->verticalScrollBar();
    switch (LOWORD(c.wParam)) {
    case SB_LINEUP:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case SB_LINEDOWN:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case SB_PAGEUP:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case SB_PAGEDOWN:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case SB_TOP:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case SB_BOTTOM:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The position comes from the high word, so it cannot exceed 65535; Qt holds the value
        // within the bar's range.
        bar->setValue(HIWORD(c.wParam));
        break;
    default:
        break;
    }
    return 0;
}

LRESULT OnGetDlgCode(const ListBoxCall&) {
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

// The table is built on the first call and kept for the life of the process. Where two messages
// share a handler, the handler tells them apart by c.message.
const MessageTable<ListBoxCall>& ListBoxHandlers() {
    static const auto* table = new MessageTable<ListBoxCall>{
        {LB_ADDSTRING, OnAddString},       {LB_INSERTSTRING, OnAddString},
        {LB_DELETESTRING, OnDeleteString}, {LB_RESETCONTENT, OnResetContent},
        {LB_GETCOUNT, OnGetCount},         {LB_GETCURSEL, OnGetCurSel},
        {LB_SETCURSEL, OnSetCurSel},       {LB_GETTEXT, OnGetText},
        {LB_GETTEXTLEN, OnGetText},        {LB_GETITEMDATA, OnGetItemData},
        {LB_SETITEMDATA, OnSetItemData},   {WM_GETDLGCODE, OnGetDlgCode},
        {WM_VSCROLL, OnVScroll},
    };
    return *table;
}

} // namespace

// Messages in the table go to their handler, input goes to the widget's native handling, and the
// rest to DefWindowProc. The same default serves a window that has no list widget.
LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* list = qobject_cast<QListWidget*>(WidgetFromWindow(window));
    if (list == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    const int index = static_cast<int>(wParam);
    // The style is read anew for each message, and the range test uses the item count from before
    // the handler runs.
    const ListBoxCall call{{window, message, wParam, lParam},
                           list,
                           static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE)),
                           index,
                           index >= 0 && index < list->count()};
    if (auto handler = ListBoxHandlers().Find(message)) {
        // The program's own changes notify nobody; the user's input below does.
        QSignalBlocker blocker(list);
        return handler(call);
    }
    // The blocker above has gone out of scope by here, so selection changes made by the user still
    // emit the signals connected in CreateListBoxWidget.
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// Without LBS_NOTIFY no signal is connected, so the parent hears of neither selection changes nor
// double clicks. The lambdas capture the window handle by value, as they run long after this call
// has returned.
QWidget* CreateListBoxWidget(HWND window, DWORD style, QWidget* parent) {
    auto* list = new Bridged<QListWidget>(window, parent);
    if (style & LBS_NOTIFY) {
        QObject::connect(list, &QListWidget::itemSelectionChanged,
                         [window] { NotifyParent(window, LBN_SELCHANGE); });
        QObject::connect(list, &QListWidget::itemDoubleClicked,
                         [window](QListWidgetItem*) { NotifyParent(window, LBN_DBLCLK); });
    }
    return list;
}
