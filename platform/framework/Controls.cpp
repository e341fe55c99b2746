// The standard controls on Qt widgets. Each control class has a window procedure that gives
// the Win32 messages their meaning on its widget; Qt's input and paint events reach the
// widget only through that procedure (as the "default handling" of the message they became),
// so a framework object that subclasses a control sees them first.
#include "platform/framework/ControlsPrivate.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_set>
#include <vector>

// ---------------------------------------------------------------------------------------------
// What the controls share

bool IsDialogChild(HWND window) {
    HWND parent = GetParent(window);
    if (parent == nullptr || (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) == 0)
        return false;
    WindowRecord* record = FindWindowRecord(parent);
    return record != nullptr && record->windowClass->name == "#32770";
}

UINT MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    UINT flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

UINT CharFromKeyEvent(const QKeyEvent* event) {
    int key = event->key();
    if ((event->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<UINT>(key - Qt::Key_A + 1);
    QString text = event->text();
    if (text.isEmpty())
        return 0;
    if (text.size() >= 2 && text[0].isHighSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

// Hands the Qt event behind the message to the widget's own handling.
void RunNative(HWND window, UINT message) {
    QEvent* event = TakeNativeEvent(window, message);
    auto* bridge = dynamic_cast<WidgetBridge*>(WidgetFromWindow(window));
    if (event != nullptr && bridge != nullptr)
        bridge->CallBase(event);
}

// A list or tree view asks for its context menu when the right button comes up over it, at the
// pointer; the point came from its items' area. A request the control does not take goes to
// its parent through the default procedure.
void AskForContextMenu(HWND window, QAbstractScrollArea* view, LPARAM lParam) {
    const QPoint at =
        view->viewport()->mapToGlobal(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                MAKELPARAM(static_cast<WORD>(at.x()), static_cast<WORD>(at.y())));
}

bool IsInputMessage(UINT message) {
    switch (message) {
    case WM_PAINT:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_MOUSEMOVE:
    case WM_KEYDOWN:
    case WM_KEYUP:
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Buttons

namespace {

DWORD ButtonType(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE)) & BS_TYPEMASK;
}

// Windows decides how a click changes a button's state from its style, and auto radio
// buttons clear the others of their group (the buttons up to the next WS_GROUP).
void ApplyClick(HWND window) {
    QAbstractButton* button = qobject_cast<QAbstractButton*>(WidgetFromWindow(window));
    if (button == nullptr)
        return;
    switch (ButtonType(window)) {
    case BS_AUTOCHECKBOX:
        SendMessage(
            window, BM_SETCHECK,
            SendMessage(window, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
        break;
    case BS_AUTO3STATE:
        SendMessage(window, BM_SETCHECK, (SendMessage(window, BM_GETCHECK, 0, 0) + 1) % 3, 0);
        break;
    case BS_AUTORADIOBUTTON: {
        HWND first = window;
        while ((GetWindowLongPtr(first, GWL_STYLE) & WS_GROUP) == 0) {
            HWND previous = GetWindow(first, GW_HWNDPREV);
            if (previous == nullptr)
                break;
            first = previous;
        }
        for (HWND w = first; w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
            if (w != first && (GetWindowLongPtr(w, GWL_STYLE) & WS_GROUP) != 0)
                break;
            if (ButtonType(w) == BS_AUTORADIOBUTTON)
                SendMessage(w, BM_SETCHECK, w == window ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        break;
    }
    }
}

template <class Base> class WinButton : public Bridged<Base> {
public:
    using Bridged<Base>::Bridged;

protected:
    void nextCheckState() override {}
};

} // namespace

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QAbstractButton* button = qobject_cast<QAbstractButton*>(WidgetFromWindow(window));
    auto* checkBox = qobject_cast<QCheckBox*>(button);
    auto* group = qobject_cast<QGroupBox*>(WidgetFromWindow(window));
    switch (message) {
    case WM_SETTEXT:
        if (button != nullptr)
            button->setText(ToQString(reinterpret_cast<const char*>(lParam)));
        else if (group != nullptr)
            group->setTitle(ToQString(reinterpret_cast<const char*>(lParam)));
        return TRUE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        std::string text = FromQString(button != nullptr  ? button->text()
                                       : group != nullptr ? group->title()
                                                          : QString());
        if (message == WM_GETTEXTLENGTH)
            return static_cast<LRESULT>(text.size());
        return CopyTextToBuffer(text, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    }
    case BM_GETCHECK:
        if (checkBox != nullptr)
            return checkBox->checkState() == Qt::Checked            ? BST_CHECKED
                   : checkBox->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                                    : BST_UNCHECKED;
        return button != nullptr && button->isCheckable() && button->isChecked() ? BST_CHECKED
                                                                                 : BST_UNCHECKED;
    case BM_SETCHECK:
        if (checkBox != nullptr)
            checkBox->setCheckState(wParam == BST_CHECKED         ? Qt::Checked
                                    : wParam == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                                  : Qt::Unchecked);
        else if (button != nullptr && button->isCheckable())
            button->setChecked(wParam == BST_CHECKED);
        return 0;
    case BM_GETSTATE:
        return (button != nullptr && button->isDown() ? BST_PUSHED : 0) |
               ButtonProc(window, BM_GETCHECK, 0, 0);
    case BM_SETSTATE:
        if (button != nullptr)
            button->setDown(wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        DWORD style = static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
        SetWindowLongPtr(window, GWL_STYLE,
                         static_cast<LONG_PTR>((style & ~0xFFFFu) | (wParam & 0xFFFF)));
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setDefault((wParam & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        return 0;
    }
    case BM_CLICK:
        if (button != nullptr && button->isEnabled())
            button->click();
        return 0;
    case WM_GETDLGCODE:
        switch (ButtonType(window)) {
        case BS_PUSHBUTTON:
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON:
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX:
            return DLGC_STATIC;
        }
        return DLGC_BUTTON;
    case WM_NCHITTEST:
        return ButtonType(window) == BS_GROUPBOX ? -1 : HTCLIENT;
    }
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Statics

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD style = static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = wParam != 0 ? reinterpret_cast<HDC>(wParam) : BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        DWORD type = style & SS_TYPEMASK;
        switch (type) {
        case SS_LEFT:
        case SS_CENTER:
        case SS_RIGHT: {
            auto brush = reinterpret_cast<HBRUSH>(SendMessage(GetParent(window), WM_CTLCOLORSTATIC,
                                                              reinterpret_cast<WPARAM>(dc),
                                                              reinterpret_cast<LPARAM>(window)));
            if (brush != nullptr)
                FillRect(dc, &client, brush);
            WindowRecord* record = FindWindowRecord(window);
            if (record != nullptr) {
                if ((style & WS_DISABLED) != 0)
                    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
                UINT format = (type == SS_CENTER  ? DT_CENTER
                               : type == SS_RIGHT ? DT_RIGHT
                                                  : DT_LEFT) |
                              DT_WORDBREAK;
                DrawText(dc, record->text.c_str(), -1, &client, format);
            }
            break;
        }
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT:
            FillRect(dc, &client,
                     GetSysColorBrush(type == SS_BLACKRECT  ? COLOR_WINDOWFRAME
                                      : type == SS_GRAYRECT ? COLOR_BTNSHADOW
                                                            : COLOR_WINDOW));
            break;
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME:
            FrameRect(dc, &client,
                      GetSysColorBrush(type == SS_BLACKFRAME  ? COLOR_WINDOWFRAME
                                       : type == SS_GRAYFRAME ? COLOR_BTNSHADOW
                                                              : COLOR_WINDOW));
            break;
        case SS_ETCHEDFRAME:
            FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
            break;
        }
        if (wParam == 0)
            EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_NCHITTEST:
        return (style & SS_NOTIFY) != 0 ? HTCLIENT : -1;
    case WM_LBUTTONUP:
        if ((style & SS_NOTIFY) != 0)
            NotifyParent(window, STN_CLICKED);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Combo boxes and list boxes

namespace {

int SortedInsertIndex(const QStringList& items, const QString& text) {
    int index = 0;
    while (index < items.size() && QString::compare(items[index], text, Qt::CaseInsensitive) <= 0)
        ++index;
    return index;
}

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

} // namespace

LRESULT ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* combo = qobject_cast<QComboBox*>(WidgetFromWindow(window));
    if (combo == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    DWORD style = static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
    QSignalBlocker blocker(combo);
    auto keepSelection = [combo](int previous, const QString& editText) {
        // Adding an item selects nothing and leaves the box's own text, as a Windows combo box
        // does (the toolkit selects the first item added to an empty box).
        if (previous >= 0)
            return;
        combo->setCurrentIndex(-1);
        if (combo->isEditable())
            combo->setEditText(editText);
    };
    switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        int previous = combo->currentIndex();
        const QString editText = combo->isEditable() ? combo->currentText() : QString();
        QString text = ToQString(reinterpret_cast<const char*>(lParam));
        int index = combo->count();
        if (message == CB_INSERTSTRING && static_cast<int>(wParam) >= 0) {
            if (static_cast<int>(wParam) > combo->count())
                return CB_ERR;
            index = static_cast<int>(wParam);
        } else if (message == CB_ADDSTRING && (style & CBS_SORT) != 0) {
            index = SortedInsertIndex(ComboItems(combo), text);
        }
        combo->insertItem(index, text);
        keepSelection(previous, editText);
        return index;
    }
    case CB_DELETESTRING:
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= combo->count())
            return CB_ERR;
        combo->removeItem(static_cast<int>(wParam));
        return combo->count();
    case CB_RESETCONTENT:
        combo->clear();
        return 0;
    case CB_GETCOUNT:
        return combo->count();
    case CB_GETCURSEL:
        // Typing in a drop-down box's edit leaves no list entry chosen unless the text is the
        // entry's.
        if (combo->currentIndex() >= 0 && combo->isEditable() &&
            combo->currentText() != combo->itemText(combo->currentIndex()))
            return CB_ERR;
        return combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
    case CB_SETCURSEL: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= combo->count()) {
            combo->setCurrentIndex(-1);
            return CB_ERR;
        }
        combo->setCurrentIndex(index);
        return index;
    }
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= combo->count())
            return CB_ERR;
        std::string text = FromQString(combo->itemText(index));
        if (message == CB_GETLBTEXTLEN)
            return static_cast<LRESULT>(text.size());
        // As on Windows the buffer must hold the whole text: callers ask its length first.
        if (lParam != 0)
            std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
    }
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
        int found = FindString(
            combo->count(), [combo](int i) { return combo->itemText(i); }, static_cast<int>(wParam),
            ToQString(reinterpret_cast<const char*>(lParam)), message == CB_FINDSTRINGEXACT);
        if (message == CB_SELECTSTRING && found >= 0)
            combo->setCurrentIndex(found);
        return found >= 0 ? found : CB_ERR;
    }
    case CB_GETITEMDATA:
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= combo->count())
            return CB_ERR;
        return static_cast<LRESULT>(combo->itemData(static_cast<int>(wParam)).toLongLong());
    case CB_SETITEMDATA:
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= combo->count())
            return CB_ERR;
        combo->setItemData(static_cast<int>(wParam), QVariant::fromValue<qlonglong>(lParam));
        return TRUE;
    case CB_LIMITTEXT:
        if (combo->lineEdit() != nullptr)
            combo->lineEdit()->setMaxLength(
                wParam == 0 ? 32767 : static_cast<int>(std::min<WPARAM>(wParam, 32767)));
        return TRUE;
    case WM_SETTEXT:
        if (combo->isEditable()) {
            combo->setEditText(ToQString(reinterpret_cast<const char*>(lParam)));
            return TRUE;
        }
        return ComboBoxProc(window, CB_SELECTSTRING, static_cast<WPARAM>(-1), lParam) != CB_ERR;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        std::string text = FromQString(combo->currentText());
        if (message == WM_GETTEXTLENGTH)
            return static_cast<LRESULT>(text.size());
        return CopyTextToBuffer(text, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    }
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
    }
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* list = qobject_cast<QListWidget*>(WidgetFromWindow(window));
    if (list == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    DWORD style = static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
    QSignalBlocker blocker(list);
    int index = static_cast<int>(wParam);
    bool valid = index >= 0 && index < list->count();
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        QString text = ToQString(reinterpret_cast<const char*>(lParam));
        int at = list->count();
        if (message == LB_INSERTSTRING && index >= 0) {
            if (index > list->count())
                return LB_ERR;
            at = index;
        } else if (message == LB_ADDSTRING && (style & LBS_SORT) != 0) {
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << list->item(i)->text();
            at = SortedInsertIndex(items, text);
        }
        list->insertItem(at, text);
        return at;
    }
    case LB_DELETESTRING:
        if (!valid)
            return LB_ERR;
        delete list->takeItem(index);
        return list->count();
    case LB_RESETCONTENT:
        list->clear();
        return 0;
    case LB_GETCOUNT:
        return list->count();
    case LB_GETCURSEL:
        return list->currentRow() >= 0 && list->currentItem()->isSelected() ? list->currentRow()
                                                                            : LB_ERR;
    case LB_SETCURSEL:
        if (!valid) {
            list->clearSelection();
            list->setCurrentRow(-1);
            return index == -1 ? 0 : LB_ERR;
        }
        list->setCurrentRow(index);
        return index;
    case LB_GETTEXT:
    case LB_GETTEXTLEN: {
        if (!valid)
            return LB_ERR;
        std::string text = FromQString(list->item(index)->text());
        if (message == LB_GETTEXT && lParam != 0)
            std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
    }
    case LB_GETITEMDATA:
        return valid ? static_cast<LRESULT>(list->item(index)->data(Qt::UserRole).toLongLong())
                     : LB_ERR;
    case LB_SETITEMDATA:
        if (!valid)
            return LB_ERR;
        list->item(index)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(lParam));
        return TRUE;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    }
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Tooltip controls: a frameless tool window that never takes the activation. The tools' window
// relays its mouse messages; over a tool of an active tip the tip shows the tool's text, asked of
// the tool's window with TTN_GETDISPINFO for a callback text.

namespace {

struct ToolTipTool {
    HWND window = nullptr;
    UINT_PTR id = 0;
    RECT rect = {};
    bool callback = false;
    std::string text;
    LPARAM lParam = 0;
};

struct ToolTipState {
    std::vector<ToolTipTool> tools;
    bool active = true;
    // The tool the shown tip describes, by window and id.
    HWND shownWindow = nullptr;
    UINT_PTR shownId = 0;
};

std::map<HWND, ToolTipState>& ToolTipStates() {
    static std::map<HWND, ToolTipState> states;
    return states;
}

void HideTip(HWND tip, ToolTipState& state) {
    state.shownWindow = nullptr;
    state.shownId = 0;
    ShowWindow(tip, SW_HIDE);
}

std::string ToolText(HWND tip, const ToolTipTool& tool) {
    if (!tool.callback)
        return tool.text;
    NMTTDISPINFO info = {};
    info.hdr.hwndFrom = tip;
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_GETDISPINFO;
    info.lParam = tool.lParam;
    SendMessage(tool.window, WM_NOTIFY, static_cast<WPARAM>(tool.id),
                reinterpret_cast<LPARAM>(&info));
    if (info.lpszText != nullptr && info.lpszText != LPSTR_TEXTCALLBACK)
        return info.lpszText;
    return std::string(info.szText, strnlen(info.szText, sizeof info.szText));
}

void ShowTip(HWND tip, ToolTipState& state, const ToolTipTool& tool, POINT screen) {
    const std::string text = ToolText(tip, tool);
    if (text.empty()) {
        HideTip(tip, state);
        return;
    }
    state.shownWindow = tool.window;
    state.shownId = tool.id;
    SetWindowText(tip, text.c_str());
    QWidget* widget = WidgetFromWindow(tip);
    QSize size(80, 20);
    if (widget != nullptr) {
        QFontMetrics metrics(widget->font());
        size = QSize(metrics.horizontalAdvance(ToQString(text.c_str())) + 8, metrics.height() + 4);
    }
    // Below and to the right of the pointer, as the system places its tips.
    SetWindowPos(tip, nullptr, screen.x + 12, screen.y + 20, size.width(), size.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(tip, SW_SHOWNOACTIVATE);
    InvalidateRect(tip, nullptr, TRUE);
}

bool IsRelayedMouse(UINT message) {
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return true;
    default:
        return false;
    }
}

LRESULT ToolTipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& states = ToolTipStates();
    switch (message) {
    case WM_CREATE:
        states[window] = ToolTipState{};
        return 0;
    case WM_NCDESTROY:
        states.erase(window);
        return 0;
    default:
        break;
    }
    auto found = states.find(window);
    if (found == states.end())
        return DefWindowProc(window, message, wParam, lParam);
    ToolTipState& state = found->second;
    switch (message) {
    case TTM_ADDTOOL: {
        auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
        if (info == nullptr)
            return FALSE;
        ToolTipTool tool;
        tool.window = info->hwnd;
        tool.id = info->uId;
        tool.rect = info->rect;
        tool.callback = info->lpszText == LPSTR_TEXTCALLBACK;
        if (!tool.callback && info->lpszText != nullptr)
            tool.text = info->lpszText;
        tool.lParam = info->lParam;
        state.tools.push_back(tool);
        return TRUE;
    }
    case TTM_DELTOOL: {
        auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
        if (info == nullptr)
            return 0;
        std::erase_if(state.tools, [&](const ToolTipTool& tool) {
            return tool.window == info->hwnd && tool.id == info->uId;
        });
        if (state.shownWindow == info->hwnd && state.shownId == info->uId)
            HideTip(window, state);
        return 0;
    }
    case TTM_ACTIVATE:
        state.active = wParam != 0;
        if (!state.active)
            HideTip(window, state);
        return 0;
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(state.tools.size());
    case TTM_RELAYEVENT: {
        auto* relayed = reinterpret_cast<const MSG*>(lParam);
        if (relayed == nullptr || !IsRelayedMouse(relayed->message))
            return 0;
        POINT at = {GET_X_LPARAM(relayed->lParam), GET_Y_LPARAM(relayed->lParam)};
        const ToolTipTool* over = nullptr;
        for (const ToolTipTool& tool : state.tools)
            if (tool.window == relayed->hwnd && PtInRect(&tool.rect, at))
                over = &tool;
        // A press ends the tip, as on Windows; so does leaving every tool.
        if (!state.active || over == nullptr || relayed->message != WM_MOUSEMOVE) {
            HideTip(window, state);
            return 0;
        }
        if (state.shownWindow == over->window && state.shownId == over->id &&
            IsWindowVisible(window))
            return 0;
        POINT screen = at;
        ClientToScreen(relayed->hwnd, &screen);
        ShowTip(window, state, *over, screen);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client = {};
        GetClientRect(window, &client);
        HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        char text[1024] = "";
        GetWindowText(window, text, sizeof text);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        DrawText(dc, text, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, font);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_NCHITTEST:
        // The pointer passes through a tip to what lies under it.
        return -1;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

BOOL RegisterToolTipClass() {
    WNDCLASS existing;
    if (GetClassInfo(nullptr, TOOLTIPS_CLASS, &existing))
        return TRUE;
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = ToolTipProc;
    windowClass.lpszClassName = TOOLTIPS_CLASS;
    return RegisterClass(&windowClass);
}

// ---------------------------------------------------------------------------------------------
// Up-down controls: drawn here; a click on the upper half steps up, on the lower half down.

LRESULT UpDownProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return 0;
    DWORD style = record->style;
    auto updateBuddy = [&] {
        if ((style & UDS_SETBUDDYINT) != 0 && IsWindow(record->buddy))
            SetWindowText(record->buddy, std::to_string(record->upDownPos).c_str());
    };
    switch (message) {
    case WM_CREATE:
        if ((style & UDS_AUTOBUDDY) != 0)
            record->buddy = GetWindow(window, GW_HWNDPREV);
        return 0;
    case UDM_SETRANGE32:
        record->upDownLower = static_cast<int>(wParam);
        record->upDownUpper = static_cast<int>(lParam);
        return 0;
    case UDM_GETRANGE32:
        if (wParam != 0)
            *reinterpret_cast<int*>(wParam) = record->upDownLower;
        if (lParam != 0)
            *reinterpret_cast<int*>(lParam) = record->upDownUpper;
        return 0;
    case UDM_SETPOS32: {
        int previous = record->upDownPos;
        int low = std::min(record->upDownLower, record->upDownUpper);
        int high = std::max(record->upDownLower, record->upDownUpper);
        record->upDownPos = std::clamp(static_cast<int>(lParam), low, high);
        updateBuddy();
        return previous;
    }
    case UDM_GETPOS32:
        if (lParam != 0)
            *reinterpret_cast<BOOL*>(lParam) = FALSE;
        return record->upDownPos;
    case UDM_SETBUDDY: {
        HWND previous = record->buddy;
        record->buddy = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(record->buddy);
    case WM_LBUTTONDOWN: {
        RECT client;
        GetClientRect(window, &client);
        int delta = GET_Y_LPARAM(lParam) < client.bottom / 2 ? 1 : -1;
        if (record->upDownLower > record->upDownUpper)
            delta = -delta;
        NMUPDOWN change = {};
        change.hdr.code = UDN_DELTAPOS;
        change.iPos = record->upDownPos;
        change.iDelta = delta;
        if (NotifyParent(window, &change.hdr) != 0)
            return 0; // the owner refused the change
        record = FindWindowRecord(window);
        if (record == nullptr)
            return 0;
        int low = std::min(record->upDownLower, record->upDownUpper);
        int high = std::max(record->upDownLower, record->upDownUpper);
        int64_t next = static_cast<int64_t>(record->upDownPos) + change.iDelta;
        if ((style & UDS_WRAP) != 0)
            next = next > high ? low : next < low ? high : next;
        record->upDownPos = static_cast<int>(std::clamp<int64_t>(next, low, high));
        updateBuddy();
        SendMessage(GetParent(window), (style & 0x80) != 0 ? WM_HSCROLL : WM_VSCROLL,
                    MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(record->upDownPos)),
                    reinterpret_cast<LPARAM>(window));
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        RECT upper = {client.left, client.top, client.right, client.bottom / 2};
        RECT lower = {client.left, client.bottom / 2, client.right, client.bottom};
        FrameRect(dc, &upper, GetSysColorBrush(COLOR_BTNSHADOW));
        FrameRect(dc, &lower, GetSysColorBrush(COLOR_BTNSHADOW));
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Progress bars

LRESULT ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* bar = qobject_cast<QProgressBar*>(WidgetFromWindow(window));
    if (bar == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case PBM_SETRANGE32: {
        LRESULT previous =
            MAKELONG(static_cast<WORD>(bar->minimum()), static_cast<WORD>(bar->maximum()));
        bar->setRange(static_cast<int>(wParam),
                      std::max(static_cast<int>(wParam), static_cast<int>(lParam)));
        return previous;
    }
    case PBM_GETRANGE:
        return wParam != 0 ? bar->minimum() : bar->maximum();
    case PBM_SETPOS: {
        int previous = bar->value();
        bar->setValue(std::clamp(static_cast<int>(wParam), bar->minimum(), bar->maximum()));
        return previous;
    }
    case PBM_DELTAPOS: {
        int previous = bar->value();
        bar->setValue(
            std::clamp(previous + static_cast<int>(wParam), bar->minimum(), bar->maximum()));
        return previous;
    }
    case PBM_SETSTEP: {
        int previous = bar->property("orvxStep").isValid() ? bar->property("orvxStep").toInt() : 10;
        bar->setProperty("orvxStep", static_cast<int>(wParam));
        return previous;
    }
    case PBM_STEPIT: {
        int previous = bar->value();
        int step = bar->property("orvxStep").isValid() ? bar->property("orvxStep").toInt() : 10;
        int next = previous + step;
        // Stepping past the end starts again at the beginning, as the control does.
        if (next > bar->maximum())
            next = bar->minimum() + (next - bar->maximum());
        bar->setValue(std::clamp(next, bar->minimum(), bar->maximum()));
        return previous;
    }
    case PBM_GETPOS:
        return bar->value();
    }
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------

QWidget* CreateControlWidget(WidgetKind kind, HWND window, DWORD style, QWidget* parent) {
    QWidget* widget = nullptr;
    switch (kind) {
    case WidgetKind::Button: {
        DWORD type = style & BS_TYPEMASK;
        QAbstractButton* button = nullptr;
        if (type == BS_GROUPBOX) {
            widget = new Bridged<QGroupBox>(window, parent);
            break;
        }
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
            type == BS_AUTO3STATE) {
            auto* check = new WinButton<QCheckBox>(window, parent);
            check->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
            button = check;
        } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
            button = new WinButton<QRadioButton>(window, parent);
            button->setAutoExclusive(false);
        } else {
            auto* push = new WinButton<QPushButton>(window, parent);
            push->setAutoDefault(false);
            push->setDefault(type == BS_DEFPUSHBUTTON);
            button = push;
        }
        QObject::connect(button, &QAbstractButton::clicked, [window] {
            ApplyClick(window);
            NotifyParent(window, BN_CLICKED);
        });
        widget = button;
        break;
    }
    case WidgetKind::Edit:
        widget = CreateEditWidget(window, style, parent);
        break;
    case WidgetKind::ComboBox: {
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
        widget = combo;
        break;
    }
    case WidgetKind::ListBox: {
        auto* list = new Bridged<QListWidget>(window, parent);
        if (style & LBS_NOTIFY) {
            QObject::connect(list, &QListWidget::itemSelectionChanged,
                             [window] { NotifyParent(window, LBN_SELCHANGE); });
            QObject::connect(list, &QListWidget::itemDoubleClicked,
                             [window](QListWidgetItem*) { NotifyParent(window, LBN_DBLCLK); });
        }
        widget = list;
        break;
    }
    case WidgetKind::ListView:
        widget = CreateListViewWidget(window, style, parent);
        break;
    case WidgetKind::TreeView:
        widget = CreateTreeViewWidget(window, style, parent);
        break;
    case WidgetKind::Progress: {
        auto* bar = new Bridged<QProgressBar>(window, parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        widget = bar;
        break;
    }
    case WidgetKind::Static:
    case WidgetKind::UpDown:
    case WidgetKind::Generic: {
        auto* plain = new Bridged<QWidget>(window, parent);
        plain->setMouseTracking(true);
        plain->setFocusPolicy(kind != WidgetKind::Generic ? Qt::NoFocus
                              : (style & WS_CHILD) == 0   ? Qt::StrongFocus
                                                          : Qt::ClickFocus);
        widget = plain;
        break;
    }
    }
    if (kind != WidgetKind::Static && kind != WidgetKind::UpDown && kind != WidgetKind::Generic)
        widget->setFocusPolicy((style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
    return widget;
}
