// Combo boxes on a Qt combo box: a drop-down list, editable unless CBS_DROPDOWNLIST, whose items
// carry the program's data. The program's own changes notify nobody; the user's choices do
// (CBN_SELCHANGE, CBN_SELENDOK, CBN_EDITCHANGE).
#include "platform/framework/ControlsPrivate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include <functional>

namespace {

int FindString(int count, const std::function<QString(int)>& itemText, int start,
               const QString& text, bool exact) {
    for (int n = 0; n < count; ++n) {
        int i = (start + 1 + n) % count;
        QString item = itemText(i);
        bool match = exact ? QString::compare(item, text, Qt::CaseInsensitive) == 0
                           : item.startsWith(text, Qt::CaseInsensitive);
        if (match)
            return i;
    }
    return -1;
}

QStringList ComboItems(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Adding an item selects nothing and leaves the box's own text, as a Windows combo box
// does (the toolkit selects the first item added to an empty box).
void KeepSelection(QComboBox* combo, int previous, const QString& editText) {
    if (previous >= 0)
        return;
    combo->setCurrentIndex(-1);
    if (combo->isEditable())
        combo->setEditText(editText);
}

// A message to the combo box with what its handlers share.
struct ComboBoxCall : ControlMessage {
    QComboBox* combo;
    DWORD style;
};

LRESULT OnAddString(const ComboBoxCall& c) {
    int previous = c.combo->currentIndex();
    const QString editText = c.combo->isEditable() ? c.combo->currentText() : QString();
    QString text = ToQString(reinterpret_cast<const char*>(c.lParam));
    int index = c.combo->count();
    if (c.message == CB_INSERTSTRING && static_cast<int>(c.wParam) >= 0) {
        if (static_cast<int>(c.wParam) > c.combo->count())
            return CB_ERR;
        index = static_cast<int>(c.wParam);
    } else if (c.message == CB_ADDSTRING && (c.style & CBS_SORT) != 0) {
        index = SortedInsertIndex(ComboItems(c.combo), text);
    }
    c.combo->insertItem(index, text);
    KeepSelection(c.combo, previous, editText);
    return index;
}

LRESULT OnDeleteString(const ComboBoxCall& c) {
    if (static_cast<int>(c.wParam) < 0 || static_cast<int>(c.wParam) >= c.combo->count())
        return CB_ERR;
    c.combo->removeItem(static_cast<int>(c.wParam));
    return c.combo->count();
}

LRESULT OnResetContent(const ComboBoxCall& c) {
    c.combo->clear();
    return 0;
}

LRESULT OnGetCount(const ComboBoxCall& c) {
    return c.combo->count();
}

LRESULT OnGetCurSel(const ComboBoxCall& c) {
    // Typing in a drop-down box's edit leaves no list entry chosen unless the text is the
    // entry's.
    if (c.combo->currentIndex() >= 0 && c.combo->isEditable() &&
        c.combo->currentText() != c.combo->itemText(c.combo->currentIndex()))
        return CB_ERR;
    return c.combo->currentIndex() >= 0 ? c.combo->currentIndex() : CB_ERR;
}

LRESULT OnSetCurSel(const ComboBoxCall& c) {
    int index = static_cast<int>(c.wParam);
    if (index < 0 || index >= c.combo->count()) {
        c.combo->setCurrentIndex(-1);
        return CB_ERR;
    }
    c.combo->setCurrentIndex(index);
    return index;
}

LRESULT OnGetLbText(const ComboBoxCall& c) {
    int index = static_cast<int>(c.wParam);
    if (index < 0 || index >= c.combo->count())
        return CB_ERR;
    std::string text = FromQString(c.combo->itemText(index));
    if (c.message == CB_GETLBTEXTLEN)
        return static_cast<LRESULT>(text.size());
    // As on Windows the buffer must hold the whole text: callers ask its length first.
    if (c.lParam != 0)
        std::memcpy(reinterpret_cast<char*>(c.lParam), text.c_str(), text.size() + 1);
    return static_cast<LRESULT>(text.size());
}

LRESULT OnFindString(const ComboBoxCall& c) {
    int found = FindString(
        c.combo->count(), [combo = c.combo](int i) { return combo->itemText(i); },
        static_cast<int>(c.wParam), ToQString(reinterpret_cast<const char*>(c.lParam)),
        c.message == CB_FINDSTRINGEXACT);
    if (c.message == CB_SELECTSTRING && found >= 0)
        c.combo->setCurrentIndex(found);
    return found >= 0 ? found : CB_ERR;
}

LRESULT OnGetItemData(const ComboBoxCall& c) {
    if (static_cast<int>(c.wParam) < 0 || static_cast<int>(c.wParam) >= c.combo->count())
        return CB_ERR;
    return static_cast<LRESULT>(c.combo->itemData(static_cast<int>(c.wParam)).toLongLong());
}

LRESULT OnSetItemData(const ComboBoxCall& c) {
    if (static_cast<int>(c.wParam) < 0 || static_cast<int>(c.wParam) >= c.combo->count())
        return CB_ERR;
    c.combo->setItemData(static_cast<int>(c.wParam), QVariant::fromValue<qlonglong>(c.lParam));
    return TRUE;
}

LRESULT OnLimitText(const ComboBoxCall& c) {
    if (c.combo->lineEdit() != nullptr)
        c.combo->lineEdit()->setMaxLength(
            c.wParam == 0 ? 32767 : static_cast<int>(std::min<WPARAM>(c.wParam, 32767)));
    return TRUE;
}

LRESULT OnComboSetText(const ComboBoxCall& c) {
    if (c.combo->isEditable()) {
        c.combo->setEditText(ToQString(reinterpret_cast<const char*>(c.lParam)));
        return TRUE;
    }
    return ComboBoxProc(c.window, CB_SELECTSTRING, static_cast<WPARAM>(-1), c.lParam) != CB_ERR;
}

LRESULT OnComboGetText(const ComboBoxCall& c) {
    std::string text = FromQString(c.combo->currentText());
    if (c.message == WM_GETTEXTLENGTH)
        return static_cast<LRESULT>(text.size());
    return CopyTextToBuffer(text, reinterpret_cast<LPSTR>(c.lParam), static_cast<int>(c.wParam));
}

LRESULT OnComboGetDlgCode(const ComboBoxCall&) {
    return DLGC_WANTCHARS | DLGC_WANTARROWS;
}

// Keeps a list dropped while the left button is down open when that button comes up, as a
// Windows combo box's list stays: the press went to whatever dropped the list (the button of a
// property grid's row), and the toolkit's list closes on a release it saw no press for. Only a
// release beside the list is held back: one over its rows picks a row, as a drag into a Windows
// list does. The hold ends with that release, or with the list.
class ReleaseHold : public QObject {
public:
    explicit ReleaseHold(QWidget* popup) : QObject(popup), m_popup(popup) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (!m_popup->isVisible() || event->type() == QEvent::MouseButtonPress) {
            End();
            return false;
        }
        if (event->type() != QEvent::MouseButtonRelease || !target->isWidgetType() ||
            static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        End();
        return target == m_popup;
    }

private:
    void End() {
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
    }

    QWidget* m_popup;
};

LRESULT OnShowDropDown(const ComboBoxCall& c) {
    QAbstractItemView* list = c.combo->view();
    if (c.wParam == 0) {
        c.combo->hidePopup();
        return TRUE;
    }
    if (list->isVisible())
        return TRUE;
    c.combo->showPopup();
    if (list->isVisible() && GetKeyState(VK_LBUTTON) < 0)
        new ReleaseHold(list->window());
    return TRUE;
}

LRESULT OnGetDroppedState(const ComboBoxCall& c) {
    return c.combo->view()->isVisible() ? TRUE : FALSE;
}

const MessageTable<ComboBoxCall>& ComboBoxHandlers() {
    static const auto* table = new MessageTable<ComboBoxCall>{
        {CB_ADDSTRING, OnAddString},        {CB_INSERTSTRING, OnAddString},
        {CB_DELETESTRING, OnDeleteString},  {CB_RESETCONTENT, OnResetContent},
        {CB_GETCOUNT, OnGetCount},          {CB_GETCURSEL, OnGetCurSel},
        {CB_SETCURSEL, OnSetCurSel},        {CB_GETLBTEXT, OnGetLbText},
        {CB_GETLBTEXTLEN, OnGetLbText},     {CB_FINDSTRING, OnFindString},
        {CB_FINDSTRINGEXACT, OnFindString}, {CB_SELECTSTRING, OnFindString},
        {CB_GETITEMDATA, OnGetItemData},    {CB_SETITEMDATA, OnSetItemData},
        {CB_LIMITTEXT, OnLimitText},        {WM_SETTEXT, OnComboSetText},
        {WM_GETTEXT, OnComboGetText},       {WM_GETTEXTLENGTH, OnComboGetText},
        {CB_SHOWDROPDOWN, OnShowDropDown},  {CB_GETDROPPEDSTATE, OnGetDroppedState},
        {WM_GETDLGCODE, OnComboGetDlgCode},
    };
    return *table;
}

} // namespace

LRESULT ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* combo = qobject_cast<QComboBox*>(WidgetFromWindow(window));
    if (combo == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    const ComboBoxCall call{{window, message, wParam, lParam},
                            combo,
                            static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE))};
    // The user's keys and clicks are choices the owner hears of: a letter or an arrow in a
    // closed list picks an item as a click in the open list does.
    if (IsInputMessage(message) && ComboBoxHandlers().Find(message) == nullptr) {
        RunNative(window, message);
        return 0;
    }
    QSignalBlocker blocker(combo);
    if (auto handler = ComboBoxHandlers().Find(message))
        return handler(call);
    return DefWindowProc(window, message, wParam, lParam);
}

QWidget* CreateComboBoxWidget(HWND window, DWORD style, QWidget* parent) {
    auto* combo = new Bridged<QComboBox>(window, parent);
    combo->setEditable((style & 3) != CBS_DROPDOWNLIST);
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [window](int) {
        NotifyParent(window, CBN_SELCHANGE);
        // The choice is final: the list closes on it.
        if (FindWindowRecord(window) != nullptr)
            NotifyParent(window, CBN_SELENDOK);
    });
    if (combo->lineEdit() != nullptr)
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited,
                         [window](const QString&) { NotifyParent(window, CBN_EDITCHANGE); });
    return combo;
}
