// The standard controls on Qt widgets. Each control class has a window procedure that gives
// the Win32 messages their meaning on its widget; Qt's input and paint events reach the
// widget only through that procedure (as the "default handling" of the message they became),
// so a framework object that subclasses a control sees them first.
#include "platform/framework/WindowSystem.h"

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

namespace {

class WidgetBridge {
public:
    virtual ~WidgetBridge() = default;
    virtual void CallBase(QEvent* event) = 0;
};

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

// The menu key and F10 (VK_APPS, VK_F10), which open context menus from the keyboard.
constexpr UINT kMenuKey = 0x5D;
constexpr UINT kF10 = 0x79;

template <class Base> class Bridged : public Base, public WidgetBridge {
public:
    template <class... Args>
    explicit Bridged(HWND handle, Args&&... args)
        : Base(std::forward<Args>(args)...), m_handle(handle) {}

    void CallBase(QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
            Base::paintEvent(static_cast<QPaintEvent*>(event));
            break;
        case QEvent::MouseButtonPress:
            Base::mousePressEvent(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            Base::mouseReleaseEvent(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonDblClick:
            Base::mouseDoubleClickEvent(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            Base::mouseMoveEvent(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::KeyPress:
            Base::keyPressEvent(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::KeyRelease:
            Base::keyReleaseEvent(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::Wheel:
            Base::wheelEvent(static_cast<QWheelEvent*>(event));
            break;
        default:
            break;
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        WindowRecord* record = FindWindowRecord(m_handle);
        if (record == nullptr)
            return;
        // Nothing was painted beneath a window that paints its own area, the corner between
        // its scroll bars included.
        if (this->testAttribute(Qt::WA_OpaquePaintEvent))
            PaintScrollBarCorner(record, this);
        QPaintEvent* savedEvent = record->paintEvent;
        HDC savedDC = record->paintDC;
        record->paintEvent = event;
        record->paintDC = nullptr;
        DispatchNativeEvent(m_handle, WM_PAINT, 0, 0, event);
        record = FindWindowRecord(m_handle);
        if (record != nullptr) {
            if (record->paintDC != nullptr)
                DeletePainterDC(record->paintDC);
            record->paintEvent = savedEvent;
            record->paintDC = savedDC;
            record->eraseNeeded = true;
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        Mouse(event, event->button() == Qt::LeftButton     ? WM_LBUTTONDOWN
                     : event->button() == Qt::RightButton  ? WM_RBUTTONDOWN
                     : event->button() == Qt::MiddleButton ? WM_MBUTTONDOWN
                                                           : 0);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        WindowRecord* record = FindWindowRecord(m_handle);
        bool doubleClicks = record != nullptr && (record->windowClass->style & CS_DBLCLKS) != 0;
        if (event->button() == Qt::LeftButton)
            Mouse(event, doubleClicks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
        else if (event->button() == Qt::MiddleButton)
            Mouse(event, doubleClicks ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN);
        else
            Mouse(event, event->button() == Qt::RightButton ? WM_RBUTTONDOWN : 0);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        Mouse(event, event->button() == Qt::LeftButton     ? WM_LBUTTONUP
                     : event->button() == Qt::RightButton  ? WM_RBUTTONUP
                     : event->button() == Qt::MiddleButton ? WM_MBUTTONUP
                                                           : 0);
    }
    void mouseMoveEvent(QMouseEvent* event) override { Mouse(event, WM_MOUSEMOVE); }

    void keyPressEvent(QKeyEvent* event) override {
        SetKeyboardModifiers(event->modifiers(), QGuiApplication::mouseButtons());
        UINT key = VirtualKeyFromQt(event->key());
        if ((key == VK_RETURN || key == VK_ESCAPE) && IsDialogChild(m_handle)) {
            UINT code = static_cast<UINT>(SendMessage(m_handle, WM_GETDLGCODE, key, 0));
            if ((code & DLGC_WANTALLKEYS) == 0) {
                // The dialog manager's keys: the dialog's window gets them.
                event->ignore();
                return;
            }
        }
        LPARAM flags = 1 | (event->isAutoRepeat() ? (1 << 30) : 0);
        if (key != 0 && PreTranslated(WM_KEYDOWN, key, flags, QCursor::pos())) {
            event->accept();
            return;
        }
        if (key != 0)
            DispatchNativeEvent(m_handle, WM_KEYDOWN, key, flags, event);
        // The menu key and Shift+F10 ask the window for its context menu, from the keyboard
        // (the point -1, -1), as the default window procedure does.
        const bool menuKey =
            key == kMenuKey || (key == kF10 && (event->modifiers() & Qt::ShiftModifier) != 0);
        if (menuKey && FindWindowRecord(m_handle) != nullptr) {
            SendMessage(m_handle, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_handle),
                        MAKELPARAM(0xFFFF, 0xFFFF));
            event->accept();
            return;
        }
        UINT character = CharFromKeyEvent(event);
        if (character != 0 && FindWindowRecord(m_handle) != nullptr)
            SendMessage(m_handle, WM_CHAR, character, flags);
        event->accept();
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        UINT key = VirtualKeyFromQt(event->key());
        event->accept();
        if (key != 0 &&
            PreTranslated(WM_KEYUP, key, static_cast<LPARAM>(0xC0000001), QCursor::pos()))
            return;
        if (key != 0)
            DispatchNativeEvent(m_handle, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001), event);
    }
    void focusInEvent(QFocusEvent* event) override {
        Base::focusInEvent(event);
        NoteQtFocusIn(m_handle);
    }
    void resizeEvent(QResizeEvent* event) override {
        Base::resizeEvent(event);
        WindowRecord* record = FindWindowRecord(m_handle);
        if (record == nullptr)
            return;
        LayoutScrollBars(record);
        QSize client = ClientAreaSize(record);
        SendMessage(
            m_handle, WM_SIZE, 0,
            MAKELPARAM(static_cast<WORD>(client.width()), static_cast<WORD>(client.height())));
    }
    void wheelEvent(QWheelEvent* event) override {
        event->accept();
        SetKeyboardModifiers(event->modifiers(), event->buttons());
        const QPoint global = event->globalPosition().toPoint();
        const int delta =
            event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        if (delta == 0)
            return;
        const WPARAM wParam =
            MAKEWPARAM(static_cast<WORD>(MouseKeyFlags(event->buttons(), event->modifiers())),
                       static_cast<WORD>(static_cast<int16_t>(delta)));
        const LPARAM lParam =
            MAKELPARAM(static_cast<WORD>(global.x()), static_cast<WORD>(global.y()));
        if (PreTranslated(WM_MOUSEWHEEL, wParam, lParam, global))
            return;
        WindowRecord* record = FindWindowRecord(m_handle);
        if (record != nullptr && record->windowClass->kind != WidgetKind::Generic) {
            // A control's own wheel handling is its default.
            DispatchNativeEvent(m_handle, WM_MOUSEWHEEL, wParam, lParam, event);
            return;
        }
        // A window that does not take the wheel hands it to its parent, as the default
        // procedure does.
        for (HWND w = m_handle; w != nullptr && FindWindowRecord(w) != nullptr; w = GetParent(w)) {
            if (SendMessage(w, WM_MOUSEWHEEL, wParam, lParam) != 0)
                return;
            if ((GetWindowLongPtr(w, GWL_STYLE) & WS_CHILD) == 0)
                return;
        }
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (FindWindowRecord(m_handle) != nullptr)
            SendMessage(m_handle, WM_CLOSE, 0, 0);
    }

private:
    void Mouse(QMouseEvent* event, UINT message) {
        event->accept();
        if (message == 0)
            return;
        SetKeyboardModifiers(event->modifiers(), event->buttons());
        QPoint global = event->globalPosition().toPoint();
        HWND target = GetCapture();
        if (target != nullptr && target != m_handle) {
            // The window holding the capture gets the mouse wherever it is.
            POINT p = {global.x(), global.y()};
            ScreenToClient(target, &p);
            const WPARAM keys = MouseKeyFlags(event->buttons(), event->modifiers());
            const LPARAM point = MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
            MSG msg = {target, message, keys, point, 0, POINT{global.x(), global.y()}};
            if (!AfxPreTranslateInput(&msg))
                SendMessage(target, message, keys, point);
            return;
        }
        if (target == nullptr && SendMessage(m_handle, WM_NCHITTEST, 0,
                                             MAKELPARAM(static_cast<WORD>(global.x()),
                                                        static_cast<WORD>(global.y()))) == -1) {
            // A transparent window (a static without SS_NOTIFY) lets its parent have the mouse.
            event->ignore();
            return;
        }
        QPoint p = event->position().toPoint();
        const LPARAM point = MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()));
        const WPARAM keys = MouseKeyFlags(event->buttons(), event->modifiers());
        if (message != WM_MOUSEMOVE && PreTranslated(message, keys, point, global))
            return;
        DispatchNativeEvent(m_handle, message, keys, point, event);
    }

    // Offers the message to the PreTranslateMessage chain; true when it was taken there.
    bool PreTranslated(UINT message, WPARAM wParam, LPARAM lParam, QPoint global) {
        MSG msg = {m_handle, message, wParam, lParam, 0, POINT{global.x(), global.y()}};
        return AfxPreTranslateInput(&msg) != FALSE;
    }

    HWND m_handle;
};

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
// Edits

namespace {

QLineEdit* EditOf(HWND window) {
    return qobject_cast<QLineEdit*>(WidgetFromWindow(window));
}

int EditLimit(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    return record != nullptr ? record->editLimit : 0;
}

// Inserts text over the selection, cut to what the limit leaves room for. False when nothing
// fits.
bool InsertIntoEdit(HWND window, QLineEdit* edit, QString text) {
    qsizetype room = EditLimit(window) - (edit->text().size() - edit->selectedText().size());
    if (room <= 0 && !text.isEmpty()) {
        NotifyParent(window, EN_MAXTEXT);
        return false;
    }
    if (text.size() > room) {
        text.truncate(room);
        NotifyParent(window, EN_MAXTEXT);
    }
    edit->insert(text);
    NotifyParent(window, EN_CHANGE);
    return true;
}

} // namespace

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QLineEdit* edit = EditOf(window);
    if (edit == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    DWORD style = static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
    switch (message) {
    case WM_SETTEXT:
        edit->setText(ToQString(reinterpret_cast<const char*>(lParam)));
        edit->setCursorPosition(0);
        NotifyParent(window, EN_CHANGE);
        return TRUE;
    case WM_GETTEXT:
        return CopyTextToBuffer(FromQString(edit->text()), reinterpret_cast<LPSTR>(lParam),
                                static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(FromQString(edit->text()).size());
    case WM_CHAR: {
        UINT character = static_cast<UINT>(wParam);
        int repeat = std::max(1, static_cast<int>(LOWORD(static_cast<uintptr_t>(lParam))));
        switch (character) {
        case 0x01:
            edit->selectAll();
            return 0;
        case 0x03:
            return SendMessage(window, WM_COPY, 0, 0);
        case 0x16:
            return SendMessage(window, WM_PASTE, 0, 0);
        case 0x18:
            return SendMessage(window, WM_CUT, 0, 0);
        case 0x1A:
            if (!edit->isReadOnly()) {
                edit->undo();
                NotifyParent(window, EN_CHANGE);
            }
            return 0;
        case VK_BACK:
            if (edit->isReadOnly()) {
                MessageBeep(MB_OK);
                return 0;
            }
            for (int i = 0; i < repeat; ++i)
                edit->backspace();
            NotifyParent(window, EN_CHANGE);
            return 0;
        }
        if (character < 0x20)
            return 0;
        if (edit->isReadOnly() ||
            ((style & ES_NUMBER) != 0 && (character < '0' || character > '9'))) {
            MessageBeep(MB_OK);
            return 0;
        }
        QString text =
            QString::fromUcs4(reinterpret_cast<const char32_t*>(&character), 1).repeated(repeat);
        if (!InsertIntoEdit(window, edit, text))
            MessageBeep(MB_OK);
        return 0;
    }
    case WM_KEYDOWN: {
        bool shift = GetKeyState(VK_SHIFT) < 0;
        switch (wParam) {
        case VK_LEFT:
            edit->cursorBackward(shift);
            return 0;
        case VK_RIGHT:
            edit->cursorForward(shift);
            return 0;
        case VK_HOME:
            edit->home(shift);
            return 0;
        case VK_END:
            edit->end(shift);
            return 0;
        case VK_DELETE:
            if (edit->isReadOnly()) {
                MessageBeep(MB_OK);
                return 0;
            }
            if (shift)
                return SendMessage(window, WM_CUT, 0, 0);
            edit->del();
            NotifyParent(window, EN_CHANGE);
            return 0;
        }
        return 0;
    }
    case WM_KEYUP:
        return 0;
    case WM_COPY:
        if (edit->hasSelectedText() && edit->echoMode() == QLineEdit::Normal)
            QGuiApplication::clipboard()->setText(edit->selectedText());
        return 0;
    case WM_CUT:
    case WM_CLEAR:
        if (edit->isReadOnly() || !edit->hasSelectedText())
            return 0;
        if (message == WM_CUT)
            SendMessage(window, WM_COPY, 0, 0);
        edit->del();
        NotifyParent(window, EN_CHANGE);
        return 0;
    case WM_PASTE: {
        std::string clip;
        if (edit->isReadOnly() || !GetClipboardText(&clip))
            return 0;
        // A single-line edit takes the text up to the first line break.
        QString text = ToQString(clip.c_str());
        qsizetype lineEnd = text.indexOf(QRegularExpression("[\r\n]"));
        if (lineEnd >= 0)
            text.truncate(lineEnd);
        if (!InsertIntoEdit(window, edit, text))
            MessageBeep(MB_OK);
        return 0;
    }
    case EM_GETSEL: {
        QString text = edit->text();
        int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        int end = edit->hasSelectedText() ? edit->selectionEnd() : start;
        DWORD startBytes = static_cast<DWORD>(ByteOffsetFromQt(text, start));
        DWORD endBytes = static_cast<DWORD>(ByteOffsetFromQt(text, end));
        if (wParam != 0)
            *reinterpret_cast<DWORD*>(wParam) = startBytes;
        if (lParam != 0)
            *reinterpret_cast<DWORD*>(lParam) = endBytes;
        return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(std::min<DWORD>(startBytes, 0xFFFF)),
                                             static_cast<WORD>(std::min<DWORD>(endBytes, 0xFFFF))));
    }
    case EM_SETSEL: {
        QString text = edit->text();
        auto start = static_cast<intptr_t>(static_cast<int>(wParam));
        auto end = static_cast<intptr_t>(static_cast<int>(lParam));
        if (start == -1) {
            edit->deselect();
            return 0;
        }
        int qtStart = QtIndexFromByteOffset(text, static_cast<int>(start));
        int qtEnd = end < 0 ? static_cast<int>(text.size())
                            : QtIndexFromByteOffset(text, static_cast<int>(end));
        // The caret goes to the end position; a start beyond it selects backwards.
        if (qtEnd >= qtStart)
            edit->setSelection(qtStart, qtEnd - qtStart);
        else
            edit->setSelection(qtStart, qtEnd - qtStart);
        if (qtStart == qtEnd)
            edit->setCursorPosition(qtStart);
        return 0;
    }
    case EM_REPLACESEL:
        if (!InsertIntoEdit(window, edit, ToQString(reinterpret_cast<const char*>(lParam))))
            MessageBeep(MB_OK);
        return 0;
    case EM_SETLIMITTEXT:
        if (WindowRecord* record = FindWindowRecord(window))
            record->editLimit =
                wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
        return 0;
    case EM_GETLIMITTEXT:
        return EditLimit(window);
    case EM_SETREADONLY:
        edit->setReadOnly(wParam != 0);
        return TRUE;
    case WM_SETFOCUS:
        NotifyParent(window, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        NotifyParent(window, EN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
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
// List views (report view)

namespace {

class ListViewModel : public QAbstractTableModel {
public:
    struct Item {
        std::vector<std::string> texts;
        std::vector<bool> callback;
        // Every column's text is the owner's, beyond those set one by one.
        bool allCallback = false;
        LPARAM lParam = 0;
        UINT state = 0;
        int image = 0;
    };
    struct Column {
        std::string title;
        int format = LVCFMT_LEFT;
        // The header item's picture (HDF_BITMAP, HDF_BITMAP_ON_RIGHT) and its bitmap.
        int headerFormat = 0;
        HBITMAP bitmap = nullptr;
    };

    explicit ListViewModel(HWND window) : m_window(window) {}

    using QAbstractItemModel::beginInsertColumns;
    using QAbstractItemModel::beginInsertRows;
    using QAbstractItemModel::beginRemoveColumns;
    using QAbstractItemModel::beginRemoveRows;
    using QAbstractItemModel::beginResetModel;
    using QAbstractItemModel::endInsertColumns;
    using QAbstractItemModel::endInsertRows;
    using QAbstractItemModel::endRemoveColumns;
    using QAbstractItemModel::endRemoveRows;
    using QAbstractItemModel::endResetModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : stale ? shown : static_cast<int>(items.size());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return QVariant();
        if (index.row() >= static_cast<int>(items.size()))
            return QVariant();
        const Item& item = items[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole)
            return ToQString(ItemText(index.row(), index.column()).c_str());
        if (role == Qt::DecorationRole && index.column() == 0) {
            HIMAGELIST list = imageLists[LVSIL_SMALL] != nullptr ? imageLists[LVSIL_SMALL]
                                                                 : imageLists[LVSIL_NORMAL];
            if (list == nullptr)
                return QVariant();
            QIcon icon = ImageListIcon(list, ItemImage(index.row()));
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
            if (item.state & LVIS_DROPHILITED)
                return QApplication::palette().brush(
                    role == Qt::BackgroundRole ? QPalette::Highlight : QPalette::HighlightedText);
            if (role == Qt::BackgroundRole) {
                COLORREF shade = SubItemBackground(index.row(), index.column());
                if (shade != CLR_DEFAULT)
                    return QColor(GetRValue(shade), GetGValue(shade), GetBValue(shade));
            }
            return QVariant();
        }
        if (role == Qt::TextAlignmentRole) {
            int format = columns[static_cast<size_t>(index.column())].format & 3;
            return QVariant::fromValue<int>(Qt::AlignVCenter |
                                            (format == LVCFMT_RIGHT    ? Qt::AlignRight
                                             : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft));
        }
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 ||
            section >= static_cast<int>(columns.size()))
            return QVariant();
        const Column& column = columns[static_cast<size_t>(section)];
        if (role == Qt::DisplayRole)
            return ToQString(column.title.c_str());
        if (role == Qt::DecorationRole && (column.headerFormat & HDF_BITMAP) &&
            column.bitmap != nullptr) {
            QPixmap picture = PixmapOfBitmap(column.bitmap);
            return picture.isNull() ? QVariant() : QVariant(picture);
        }
        return QVariant();
    }

    // An item's text: its own, or the owner's answer to LVN_GETDISPINFO for a callback text.
    std::string ItemText(int row, int column) const {
        if (row < 0 || row >= static_cast<int>(items.size()) || column < 0)
            return std::string();
        const Item& item = items[static_cast<size_t>(row)];
        size_t c = static_cast<size_t>(column);
        bool callback = c < item.callback.size() ? item.callback[c] : item.allCallback;
        if (!callback)
            return c < item.texts.size() ? item.texts[c] : std::string();
        char buffer[260] = {};
        NMLVDISPINFO info = {};
        info.hdr.code = LVN_GETDISPINFO;
        info.item.mask = LVIF_TEXT;
        info.item.iItem = row;
        info.item.iSubItem = column;
        info.item.pszText = buffer;
        info.item.cchTextMax = sizeof buffer;
        info.item.lParam = item.lParam;
        NotifyParent(m_window, &info.hdr);
        if (info.item.pszText == nullptr || info.item.pszText == LPSTR_TEXTCALLBACK)
            return std::string();
        // The owner may point at its own text instead of filling the buffer.
        std::string text = info.item.pszText == buffer
                               ? std::string(buffer, strnlen(buffer, sizeof buffer))
                               : std::string(info.item.pszText);
        // An answer the owner wants kept becomes the row's own text: it is asked no more. The
        // row may have gone meanwhile.
        if ((info.item.mask & LVIF_DI_SETITEM) && row < static_cast<int>(items.size()))
            KeepText(const_cast<Item&>(items[static_cast<size_t>(row)]), column, text);
        return text;
    }

    // An item's icon index: its own, or the owner's answer for a callback image.
    int ItemImage(int row) const {
        const Item& item = items[static_cast<size_t>(row)];
        if (item.image != I_IMAGECALLBACK)
            return item.image;
        NMLVDISPINFO info = {};
        info.hdr.code = LVN_GETDISPINFO;
        info.item.mask = LVIF_IMAGE;
        info.item.iItem = row;
        info.item.iImage = I_IMAGECALLBACK;
        info.item.lParam = item.lParam;
        NotifyParent(m_window, &info.hdr);
        if ((info.item.mask & LVIF_DI_SETITEM) && row < static_cast<int>(items.size()))
            const_cast<Item&>(items[static_cast<size_t>(row)]).image = info.item.iImage;
        return info.item.iImage;
    }

    // The text background the owner's custom drawing chooses for a cell, CLR_DEFAULT for the
    // list's own: asked stage by stage as the owner's answers request.
    COLORREF SubItemBackground(int row, int column) const {
        NMLVCUSTOMDRAW draw = {};
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = CDDS_PREPAINT;
        draw.clrTextBk = CLR_DEFAULT;
        if ((NotifyParent(m_window, &draw.nmcd.hdr) & CDRF_NOTIFYITEMDRAW) == 0)
            return CLR_DEFAULT;
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
        draw.nmcd.lItemlParam = items[static_cast<size_t>(row)].lParam;
        if ((NotifyParent(m_window, &draw.nmcd.hdr) & CDRF_NOTIFYSUBITEMDRAW) == 0)
            return CLR_DEFAULT;
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
        draw.iSubItem = column;
        NotifyParent(m_window, &draw.nmcd.hdr);
        return draw.clrTextBk;
    }

    void Refresh() {
        beginResetModel();
        endResetModel();
    }

    // While redrawing is off, inserted rows wait here and reach the view as one reset when
    // it comes back on: told one by one, a view re-lays out (and the selection was
    // re-synced) on every row, which made filling a long list quadratic.
    bool redrawOff = false;
    bool stale = false;
    int shown = 0;
    // The label being edited: its edit window and row.
    HWND editWindow = nullptr;
    int editRow = -1;
    // The row the left button went down on and where (in the rows' area), until the button
    // comes up; and whether that press has started the row's drag.
    int pressedRow = -1;
    QPoint pressPoint;
    bool dragged = false;

    std::vector<Item> items;
    std::vector<Column> columns;
    HIMAGELIST imageLists[2] = {};
    DWORD exStyle = 0;
    COLORREF background = CLR_DEFAULT;
    int bitmapMargin = 0;

private:
    static void KeepText(Item& item, int column, const std::string& text);
    // A bitmap's picture for the header, through a memory DC like any other drawing of it.
    static QPixmap PixmapOfBitmap(HBITMAP bitmap);

    HWND m_window;
};

void SetItemText(ListViewModel::Item& item, int column, LPCSTR text);

void ListViewModel::KeepText(Item& item, int column, const std::string& text) {
    SetItemText(item, column, text.c_str());
}

QPixmap ListViewModel::PixmapOfBitmap(HBITMAP bitmap) {
    BITMAP size = {};
    if (GetObject(bitmap, sizeof size, &size) == 0 || size.bmWidth <= 0 || size.bmHeight == 0)
        return QPixmap();
    const int height = std::abs(static_cast<int>(size.bmHeight));
    QImage image(size.bmWidth, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    HDC target = CreatePainterDC(new QPainter(&image), &image);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(source, bitmap);
    BitBlt(target, 0, 0, size.bmWidth, height, source, 0, 0, SRCCOPY);
    SelectObject(source, previous);
    DeleteDC(source);
    DeletePainterDC(target);
    return QPixmap::fromImage(image);
}

QTreeView* ListViewOf(HWND window) {
    return qobject_cast<QTreeView*>(WidgetFromWindow(window));
}
ListViewModel* ModelOf(QTreeView* view) {
    return view != nullptr ? static_cast<ListViewModel*>(view->model()) : nullptr;
}

void SetItemText(ListViewModel::Item& item, int column, LPCSTR text) {
    size_t c = static_cast<size_t>(column);
    if (item.texts.size() <= c) {
        item.texts.resize(c + 1);
        item.callback.resize(c + 1, item.allCallback);
    }
    item.callback[c] = text == LPSTR_TEXTCALLBACK;
    item.texts[c] = text != nullptr && text != LPSTR_TEXTCALLBACK ? text : "";
}

// Tells the parent that a row goes, so that it can free what the row's data points at.
void NotifyRowDeleted(HWND window, UINT code, int row, LPARAM data) {
    NMLISTVIEW notice = {};
    notice.hdr.code = code;
    notice.iItem = row;
    notice.lParam = data;
    NotifyParent(window, &notice.hdr);
}

void SyncSelection(QTreeView* view, ListViewModel* model) {
    QSignalBlocker blocker(view->selectionModel());
    view->selectionModel()->clearSelection();
    for (size_t row = 0; row < model->items.size(); ++row)
        if (model->items[row].state & LVIS_SELECTED)
            view->selectionModel()->select(model->index(static_cast<int>(row), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Hands the rows inserted while redrawing was off to the view, all at once.
void PublishRows(QTreeView* view, ListViewModel* model) {
    if (!model->stale)
        return;
    model->beginResetModel();
    model->stale = false;
    model->endResetModel();
    SyncSelection(view, model);
}

// Messages that work on the rows alone, so they may run while inserted rows still wait for
// the view; every other message first hands those rows over.
bool WorksOnWaitingRows(UINT message) {
    switch (message) {
    case LVM_INSERTITEM:
    case LVM_GETITEMCOUNT:
    case LVM_GETSELECTEDCOUNT:
    case LVM_GETITEM:
    case LVM_GETITEMTEXT:
    case LVM_SETITEM:
    case LVM_SETITEMTEXT:
    case LVM_GETITEMSTATE:
    case LVM_SETITEMSTATE:
    case LVM_GETNEXTITEM:
    case LVM_FINDITEM:
    case LVM_SORTITEMS:
    case LVM_SETITEMCOUNT:
    case WM_SETREDRAW:
        return true;
    default:
        return false;
    }
}

// Ends a label edit: posted by the edit, so that the edit is never destroyed while its own
// procedure (or a subclass of it) still runs.
constexpr UINT LVM_FINISHLABELEDIT = LVM_FIRST + 241;

// The label edit's own keys: Enter keeps the text, Esc cancels, losing the focus keeps it.
LRESULT LabelEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND list = GetParent(edit);
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
            PostMessage(list, LVM_FINISHLABELEDIT, wParam == VK_RETURN,
                        reinterpret_cast<LPARAM>(edit));
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE)
            return 0;
        break;
    case WM_KILLFOCUS:
        PostMessage(list, LVM_FINISHLABELEDIT, TRUE, reinterpret_cast<LPARAM>(edit));
        break;
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS;
    }
    return EditProc(edit, message, wParam, lParam);
}

void FinishLabelEdit(HWND window, ListViewModel* model, HWND edit, bool keep) {
    if (edit == nullptr || edit != model->editWindow)
        return;
    int row = model->editRow;
    model->editWindow = nullptr;
    model->editRow = -1;
    std::string text;
    if (keep) {
        text.resize(static_cast<size_t>(std::max(GetWindowTextLength(edit), 0)) + 1);
        int length = GetWindowText(edit, text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<size_t>(std::max(length, 0)));
    }
    bool rowThere = row >= 0 && row < static_cast<int>(model->items.size());
    NMLVDISPINFO info = {};
    info.hdr.code = LVN_ENDLABELEDIT;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = rowThere ? row : -1;
    info.item.pszText = keep ? text.data() : nullptr;
    info.item.cchTextMax = static_cast<int>(text.size() + 1);
    info.item.lParam = rowThere ? model->items[static_cast<size_t>(row)].lParam : 0;
    bool accepted = NotifyParent(window, &info.hdr) != 0;
    // The owner may have changed the rows meanwhile: the row is looked up again.
    if (accepted && keep && row >= 0 && row < static_cast<int>(model->items.size())) {
        ListViewModel::Item& item = model->items[static_cast<size_t>(row)];
        if (!(item.callback.empty() ? item.allCallback : item.callback[0]))
            SetItemText(item, 0, text.c_str());
        emit model->dataChanged(model->index(row, 0), model->index(row, 0));
    }
    bool hadFocus = GetFocus() == edit;
    DestroyWindow(edit);
    if (hadFocus && IsWindow(window))
        SetFocus(window);
}

// The list view's widget. The rows are drawn on the view's viewport, below the header, while
// the list's client area (the coordinates of its messages) starts at the view's own top: the
// device contexts of its painting draw on the viewport in client coordinates. Painting goes as
// on Windows: the background first (WM_ERASEBKGND, which the owner may take over), then
// WM_PAINT, whose default draws the rows over that background.
class ListViewWidget : public Bridged<QTreeView> {
public:
    ListViewWidget(HWND handle, QWidget* parent)
        : Bridged<QTreeView>(handle, parent), m_window(handle) {}

    // Ends the painter of the paint DC, so that the view's own painting can draw on the
    // viewport (one painter at a time); the DC draws nothing more.
    void EndClientPainter() {
        if (m_clientPainter != nullptr && m_clientPainter->isActive())
            m_clientPainter->end();
    }

    // Places the header and the rows' area now rather than at the next layout pass.
    void PlaceHeader() { updateGeometries(); }

    // The text of a cell would not show whole in its column.
    bool IsFolded(const QModelIndex& cell, const QString& text) const {
        const int icon = cell.column() == 0 && !model()->data(cell, Qt::DecorationRole).isNull()
                             ? iconSize().width() + 4
                             : 0;
        return fontMetrics().horizontalAdvance(text) + icon + 8 > visualRect(cell).width();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        WindowRecord* record = FindWindowRecord(m_window);
        if (record == nullptr)
            return;
        QPaintEvent* savedEvent = record->paintEvent;
        HDC savedDC = record->paintDC;
        HDC eraser = ClientDC(nullptr);
        SendMessage(m_window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(eraser), 0);
        DeletePainterDC(eraser);
        record = FindWindowRecord(m_window);
        if (record == nullptr)
            return;
        record->paintEvent = event;
        record->paintDC = ClientDC(&m_clientPainter);
        record->eraseNeeded = false;
        DispatchNativeEvent(m_window, WM_PAINT, 0, 0, event);
        m_clientPainter = nullptr;
        record = FindWindowRecord(m_window);
        if (record != nullptr) {
            if (record->paintDC != nullptr)
                DeletePainterDC(record->paintDC);
            record->paintEvent = savedEvent;
            record->paintDC = savedDC;
            record->eraseNeeded = true;
        }
    }

    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::ToolTip && ShowInfoTip(static_cast<QHelpEvent*>(event)))
            return true;
        return Bridged<QTreeView>::viewportEvent(event);
    }

private:
    HDC ClientDC(QPainter** painterOut) {
        auto* painter = new QPainter(viewport());
        if (painterOut != nullptr)
            *painterOut = painter;
        HDC dc = CreatePainterDC(painter, viewport());
        SetViewportOrgEx(dc, -viewport()->x(), -viewport()->y(), nullptr);
        return dc;
    }

    // With LVS_EX_INFOTIP the owner gives the tip of the cell under the pointer
    // (LVN_GETINFOTIP), offered the cell's text when it does not show whole. False when the
    // list has no info tips, so that the view handles the event itself.
    bool ShowInfoTip(QHelpEvent* help) {
        auto* rows = static_cast<ListViewModel*>(model());
        if ((rows->exStyle & LVS_EX_INFOTIP) == 0)
            return false;
        const QModelIndex cell = indexAt(help->pos());
        if (!cell.isValid() || cell.row() >= static_cast<int>(rows->items.size())) {
            QToolTip::hideText();
            return true;
        }
        const std::string text = rows->ItemText(cell.row(), cell.column());
        const bool folded = IsFolded(cell, ToQString(text.c_str()));
        char buffer[1024] = "";
        if (folded)
            CopyTextToBuffer(text, buffer, sizeof buffer);
        NMLVGETINFOTIP tip = {};
        tip.hdr.code = LVN_GETINFOTIP;
        tip.dwFlags = folded ? 0 : LVGIT_UNFOLDED;
        tip.pszText = buffer;
        tip.cchTextMax = sizeof buffer;
        tip.iItem = cell.row();
        tip.iSubItem = cell.column();
        tip.lParam = rows->items[static_cast<size_t>(cell.row())].lParam;
        NotifyParent(m_window, &tip.hdr);
        const QString shown = tip.pszText != nullptr ? ToQString(tip.pszText) : QString();
        if (shown.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), shown, viewport(), visualRect(cell));
        return true;
    }

    HWND m_window;
    QPainter* m_clientPainter = nullptr;
};

// The header's formats of a column: alignment, string, sort mark and picture.
int HeaderFormat(QTreeView* view, const ListViewModel::Column& column, int section) {
    int format = (column.format & 3) | HDF_STRING | column.headerFormat;
    QHeaderView* header = view->header();
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
        format |= header->sortIndicatorOrder() == Qt::AscendingOrder ? HDF_SORTUP : HDF_SORTDOWN;
    return format;
}

// HDM_SETITEM's format: the sort mark goes to the view's header, the picture is kept.
void SetHeaderFormat(QTreeView* view, ListViewModel::Column& column, int section, int format) {
    QHeaderView* header = view->header();
    if (format & (HDF_SORTUP | HDF_SORTDOWN)) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(section,
                                 (format & HDF_SORTUP) ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section) {
        header->setSortIndicatorShown(false);
    }
    column.format = (column.format & ~3) | (format & 3);
    column.headerFormat = format & (HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
}

} // namespace

LRESULT ListViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QTreeView* view = ListViewOf(window);
    ListViewModel* model = ModelOf(view);
    if (model == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    if (model->stale && !WorksOnWaitingRows(message))
        PublishRows(view, model);
    int count = static_cast<int>(model->items.size());
    int index = static_cast<int>(wParam);
    bool valid = index >= 0 && index < count;
    switch (message) {
    case LVM_GETITEMCOUNT:
        return count;
    case LVM_INSERTCOLUMN: {
        auto* column = reinterpret_cast<const LVCOLUMN*>(lParam);
        if (column == nullptr)
            return -1;
        int at = std::clamp(index, 0, static_cast<int>(model->columns.size()));
        ListViewModel::Column entry;
        if (column->mask & LVCF_TEXT)
            entry.title = column->pszText != nullptr ? column->pszText : "";
        if (column->mask & LVCF_FMT)
            entry.format = column->fmt;
        model->beginInsertColumns(QModelIndex(), at, at);
        model->columns.insert(model->columns.begin() + at, entry);
        model->endInsertColumns();
        if (column->mask & LVCF_WIDTH)
            view->setColumnWidth(at, std::max(column->cx, 0));
        return at;
    }
    case LVM_DELETECOLUMN:
        if (index < 0 || index >= static_cast<int>(model->columns.size()))
            return FALSE;
        model->beginRemoveColumns(QModelIndex(), index, index);
        model->columns.erase(model->columns.begin() + index);
        for (auto& item : model->items)
            if (static_cast<size_t>(index) < item.texts.size()) {
                item.texts.erase(item.texts.begin() + index);
                item.callback.erase(item.callback.begin() + index);
            }
        model->endRemoveColumns();
        return TRUE;
    case LVM_GETCOLUMNWIDTH:
        return index >= 0 && index < static_cast<int>(model->columns.size())
                   ? view->columnWidth(index)
                   : 0;
    case LVM_SETCOLUMNWIDTH:
        if (index < 0 || index >= static_cast<int>(model->columns.size()))
            return FALSE;
        view->setColumnWidth(
            index,
            std::max(static_cast<int>(static_cast<short>(LOWORD(static_cast<uintptr_t>(lParam)))),
                     0));
        return TRUE;
    case LVM_INSERTITEM: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        if (item == nullptr || item->iSubItem != 0)
            return -1;
        int at = std::clamp(item->iItem, 0, count);
        ListViewModel::Item entry;
        // An item whose text comes from its owner asks the owner for its sub-item texts too,
        // and keeps no texts of its own: a long list of such rows holds no strings per cell.
        LPCSTR text = (item->mask & LVIF_TEXT) ? item->pszText : "";
        if (text == LPSTR_TEXTCALLBACK)
            entry.allCallback = true;
        else
            SetItemText(entry, 0, text);
        if (item->mask & LVIF_PARAM)
            entry.lParam = item->lParam;
        if (item->mask & LVIF_STATE)
            entry.state = item->state & item->stateMask;
        if (item->mask & LVIF_IMAGE)
            entry.image = item->iImage;
        if (model->redrawOff) {
            if (!model->stale)
                model->shown = count;
            model->stale = true;
            model->items.insert(model->items.begin() + at, entry);
        } else {
            model->beginInsertRows(QModelIndex(), at, at);
            model->items.insert(model->items.begin() + at, entry);
            model->endInsertRows();
            // The selection model moves the rows below; only the new row may add to it.
            if (entry.state & LVIS_SELECTED) {
                QSignalBlocker blocker(view->selectionModel());
                view->selectionModel()->select(model->index(at, 0), QItemSelectionModel::Select |
                                                                        QItemSelectionModel::Rows);
            }
        }
        NMLISTVIEW notice = {};
        notice.hdr.code = LVN_INSERTITEM;
        notice.iItem = at;
        notice.lParam = entry.lParam;
        NotifyParent(window, &notice.hdr);
        return at;
    }
    case LVM_DELETEITEM:
        if (!valid)
            return FALSE;
        NotifyRowDeleted(window, LVN_DELETEITEM, index,
                         model->items[static_cast<size_t>(index)].lParam);
        if (index >= static_cast<int>(model->items.size()))
            return FALSE;
        model->beginRemoveRows(QModelIndex(), index, index);
        model->items.erase(model->items.begin() + index);
        model->endRemoveRows();
        return TRUE;
    case LVM_DELETEALLITEMS: {
        // A parent that answers the first notice takes care of every row itself.
        NMLISTVIEW notice = {};
        notice.hdr.code = LVN_DELETEALLITEMS;
        notice.iItem = -1;
        if (NotifyParent(window, &notice.hdr) == FALSE)
            for (size_t row = 0; row < model->items.size(); ++row)
                NotifyRowDeleted(window, LVN_DELETEITEM, static_cast<int>(row),
                                 model->items[row].lParam);
        model->beginResetModel();
        model->items.clear();
        model->endResetModel();
        return TRUE;
    }
    case LVM_SETITEM:
    case LVM_SETITEMTEXT: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        int row = message == LVM_SETITEM ? (item != nullptr ? item->iItem : -1) : index;
        if (item == nullptr || row < 0 || row >= count || item->iSubItem < 0)
            return FALSE;
        ListViewModel::Item& entry = model->items[static_cast<size_t>(row)];
        if (message == LVM_SETITEMTEXT || (item->mask & LVIF_TEXT))
            SetItemText(entry, item->iSubItem, item->pszText);
        if (message == LVM_SETITEM && (item->mask & LVIF_PARAM))
            entry.lParam = item->lParam;
        if (message == LVM_SETITEM && (item->mask & LVIF_STATE))
            entry.state = (entry.state & ~item->stateMask) | (item->state & item->stateMask);
        if (message == LVM_SETITEM && (item->mask & LVIF_IMAGE))
            entry.image = item->iImage;
        if (!model->stale) {
            emit model->dataChanged(model->index(row, 0),
                                    model->index(row, std::max(0, model->columnCount() - 1)));
            if (message == LVM_SETITEM && (item->mask & LVIF_STATE))
                SyncSelection(view, model);
        }
        return TRUE;
    }
    case LVM_GETITEM:
    case LVM_GETITEMTEXT: {
        auto* item = reinterpret_cast<LVITEM*>(lParam);
        int row = message == LVM_GETITEM ? (item != nullptr ? item->iItem : -1) : index;
        if (item == nullptr || row < 0 || row >= count)
            return message == LVM_GETITEM ? FALSE : 0;
        const ListViewModel::Item& entry = model->items[static_cast<size_t>(row)];
        int copied = 0;
        if (message == LVM_GETITEMTEXT || (item->mask & LVIF_TEXT))
            copied = CopyTextToBuffer(model->ItemText(row, item->iSubItem), item->pszText,
                                      item->cchTextMax);
        if (message == LVM_GETITEM) {
            if (item->mask & LVIF_PARAM)
                item->lParam = entry.lParam;
            if (item->mask & LVIF_STATE)
                item->state = entry.state & item->stateMask;
            if (item->mask & LVIF_IMAGE)
                item->iImage = entry.image;
            return TRUE;
        }
        return copied;
    }
    case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        if (item == nullptr || index < -1 || index >= count)
            return FALSE;
        // One row has the focus: giving it to a row takes it from the others.
        int focused = (item->stateMask & item->state & LVIS_FOCUSED) && index >= 0 ? index : -1;
        std::vector<std::pair<int, UINT>> changed;
        for (int row = 0; row < count; ++row) {
            UINT& state = model->items[static_cast<size_t>(row)].state;
            UINT old = state;
            if (index == -1 || row == index)
                state = (state & ~item->stateMask) | (item->state & item->stateMask);
            else if (focused >= 0)
                state &= ~static_cast<UINT>(LVIS_FOCUSED);
            if (state != old)
                changed.emplace_back(row, old);
        }
        if (!model->stale) {
            if (item->stateMask & LVIS_SELECTED)
                SyncSelection(view, model);
            if (focused >= 0) {
                QSignalBlocker blocker(view->selectionModel());
                view->selectionModel()->setCurrentIndex(model->index(focused, 0),
                                                        QItemSelectionModel::NoUpdate);
            }
            if (item->stateMask & LVIS_DROPHILITED)
                view->viewport()->update();
        }
        // The owner hears of every row whose state the message changed, as from the user.
        for (const auto& [row, old] : changed) {
            if (row >= static_cast<int>(model->items.size()))
                break;
            NMLISTVIEW change = {};
            change.hdr.code = LVN_ITEMCHANGED;
            change.iItem = row;
            change.uNewState = model->items[static_cast<size_t>(row)].state;
            change.uOldState = old;
            change.uChanged = LVIF_STATE;
            change.lParam = model->items[static_cast<size_t>(row)].lParam;
            NotifyParent(window, &change.hdr);
        }
        return TRUE;
    }
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(
            model->items.begin(), model->items.end(),
            [](const ListViewModel::Item& item) { return (item.state & LVIS_SELECTED) != 0; });
    case LVM_GETITEMSTATE:
        return valid ? static_cast<LRESULT>(model->items[static_cast<size_t>(index)].state &
                                            static_cast<UINT>(lParam))
                     : 0;
    case LVM_GETNEXTITEM: {
        UINT flags = static_cast<UINT>(lParam);
        UINT wanted = ((flags & LVNI_SELECTED) ? LVIS_SELECTED : 0) |
                      ((flags & LVNI_FOCUSED) ? LVIS_FOCUSED : 0);
        for (int row = std::max(index + 1, 0); row < count; ++row)
            if ((model->items[static_cast<size_t>(row)].state & wanted) == wanted)
                return row;
        return -1;
    }
    case LVM_FINDITEM: {
        auto* find = reinterpret_cast<const LVFINDINFO*>(lParam);
        if (find == nullptr || (find->flags & LVFI_PARAM) == 0)
            return -1;
        for (int row = std::max(index + 1, 0); row < count; ++row)
            if (model->items[static_cast<size_t>(row)].lParam == find->lParam)
                return row;
        return -1;
    }
    case LVM_SORTITEMS: {
        auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
        if (compare == nullptr)
            return FALSE;
        LPARAM sortParam = static_cast<LPARAM>(wParam);
        auto sortRows = [&] {
            std::stable_sort(model->items.begin(), model->items.end(),
                             [&](const ListViewModel::Item& a, const ListViewModel::Item& b) {
                                 return compare(a.lParam, b.lParam, sortParam) < 0;
                             });
        };
        if (model->stale) {
            sortRows();
            return TRUE;
        }
        model->beginResetModel();
        sortRows();
        model->endResetModel();
        SyncSelection(view, model);
        return TRUE;
    }
    case LVM_HITTEST: {
        auto* hit = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (hit == nullptr)
            return -1;
        // Client coordinates of the list: the rows' area starts below the header.
        QPoint at = view->viewport()->mapFrom(view, QPoint(hit->pt.x, hit->pt.y));
        QModelIndex cell =
            view->viewport()->rect().contains(at) ? view->indexAt(at) : QModelIndex();
        hit->iItem = cell.isValid() ? cell.row() : -1;
        hit->iSubItem = cell.isValid() ? cell.column() : 0;
        hit->flags =
            !cell.isValid() ? LVHT_NOWHERE
            : cell.column() == 0 &&
                    at.x() - view->visualRect(cell).left() < view->iconSize().width() + 4 &&
                    !model->data(cell, Qt::DecorationRole).isNull()
                ? LVHT_ONITEMICON
                : LVHT_ONITEMLABEL;
        return hit->iItem;
    }
    case LVM_SETCOLUMNORDERARRAY:
    case LVM_GETCOLUMNORDERARRAY: {
        auto* order = reinterpret_cast<int*>(lParam);
        int columns = static_cast<int>(model->columns.size());
        if (order == nullptr || index != columns)
            return FALSE;
        QHeaderView* header = view->header();
        if (message == LVM_GETCOLUMNORDERARRAY) {
            for (int visual = 0; visual < columns; ++visual)
                order[visual] = header->logicalIndex(visual);
            return TRUE;
        }
        std::vector<bool> seen(static_cast<size_t>(columns), false);
        for (int visual = 0; visual < columns; ++visual) {
            if (order[visual] < 0 || order[visual] >= columns ||
                seen[static_cast<size_t>(order[visual])])
                return FALSE; // not a permutation of the columns
            seen[static_cast<size_t>(order[visual])] = true;
        }
        for (int visual = 0; visual < columns; ++visual)
            header->moveSection(header->visualIndex(order[visual]), visual);
        return TRUE;
    }
    case LVM_SETSORTMARK: {
        QHeaderView* header = view->header();
        bool shown = index >= 0 && index < static_cast<int>(model->columns.size());
        header->setSortIndicatorShown(shown);
        if (shown)
            header->setSortIndicator(index, lParam != 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        return TRUE;
    }
    case LVM_EDITLABEL: {
        FinishLabelEdit(window, model, model->editWindow, false);
        if (!valid || (GetWindowLongPtr(window, GWL_STYLE) & LVS_EDITLABELS) == 0)
            return 0;
        QModelIndex cell = model->index(index, 0);
        view->scrollTo(cell);
        QRect box = view->visualRect(cell);
        box.moveTopLeft(view->viewport()->mapTo(view, box.topLeft()));
        std::string text = model->ItemText(index, 0);
        HWND edit = CreateWindowEx(0, "Edit", text.c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, box.left(),
                                   box.top(), std::max(box.width(), 40), box.height() + 2, window,
                                   nullptr, nullptr, nullptr);
        if (edit == nullptr)
            return 0;
        SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LabelEditProc));
        model->editWindow = edit;
        model->editRow = index;
        // The owner sees the edit already there, so it can subclass it or refuse the edit.
        NMLVDISPINFO info = {};
        info.hdr.code = LVN_BEGINLABELEDIT;
        info.item.mask = LVIF_TEXT;
        info.item.iItem = index;
        info.item.pszText = text.data();
        info.item.lParam = model->items[static_cast<size_t>(index)].lParam;
        if (NotifyParent(window, &info.hdr) != 0) {
            if (model->editWindow == edit) {
                model->editWindow = nullptr;
                model->editRow = -1;
            }
            DestroyWindow(edit);
            return 0;
        }
        if (!IsWindow(edit))
            return 0;
        SendMessage(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        return reinterpret_cast<LRESULT>(edit);
    }
    case LVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(model->editWindow);
    case LVM_FINISHLABELEDIT:
        FinishLabelEdit(window, model, reinterpret_cast<HWND>(lParam), wParam != 0);
        return 0;
    case WM_LBUTTONDOWN: {
        // Points of mouse messages come from the rows' area.
        const QPoint at(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        const QModelIndex cell = view->indexAt(at);
        model->pressedRow = cell.isValid() ? cell.row() : -1;
        model->pressPoint = at;
        model->dragged = false;
        RunNative(window, message);
        return 0;
    }
    case WM_LBUTTONUP:
        model->pressedRow = -1;
        model->dragged = false;
        RunNative(window, message);
        return 0;
    case WM_MOUSEMOVE: {
        const QPoint at(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        if ((wParam & MK_LBUTTON) == 0) {
            model->pressedRow = -1;
            model->dragged = false;
        }
        // The rest of a press whose row was dragged selects nothing.
        if (model->dragged)
            return 0;
        if (model->pressedRow >= 0 && model->pressedRow < count) {
            // A row pressed and moved is dragged, as on Windows: the owner runs the drag (of the
            // selection, which the press made or kept). Until the pointer has gone far enough it
            // is still a click: the selection does not follow it over other rows.
            if ((at - model->pressPoint).manhattanLength() < QApplication::startDragDistance())
                return 0;
            const int row = model->pressedRow;
            model->pressedRow = -1;
            model->dragged = true;
            const QPoint client = view->viewport()->mapTo(view, model->pressPoint);
            NMLISTVIEW notice = {};
            notice.hdr.code = LVN_BEGINDRAG;
            notice.iItem = row;
            notice.ptAction = POINT{client.x(), client.y()};
            notice.lParam = model->items[static_cast<size_t>(row)].lParam;
            NotifyParent(window, &notice.hdr);
            return 0;
        }
        RunNative(window, message);
        return 0;
    }
    case WM_KEYDOWN: {
        NMLVKEYDOWN key = {};
        key.hdr.code = LVN_KEYDOWN;
        key.wVKey = static_cast<WORD>(wParam);
        NotifyParent(window, &key.hdr);
        if (IsWindow(window))
            RunNative(window, message);
        return 0;
    }
    case WM_DESTROY:
        FinishLabelEdit(window, model, model->editWindow, false);
        break;
    case WM_PAINT:
        if (auto* widget = dynamic_cast<ListViewWidget*>(view))
            widget->EndClientPainter();
        RunNative(window, message);
        return 0;
    case WM_ERASEBKGND: {
        RECT client = {};
        GetClientRect(window, &client);
        HBRUSH brush =
            CreateSolidBrush(static_cast<COLORREF>(SendMessage(window, LVM_GETBKCOLOR, 0, 0)));
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        DeleteObject(brush);
        return 1;
    }
    case LVM_GETBKCOLOR:
        return static_cast<LRESULT>(model->background != CLR_DEFAULT ? model->background
                                                                     : GetSysColor(COLOR_WINDOW));
    case LVM_SETBKCOLOR:
        model->background = static_cast<COLORREF>(lParam);
        view->viewport()->update();
        return TRUE;
    case WM_RBUTTONUP:
        RunNative(window, message);
        if (IsWindow(window))
            AskForContextMenu(window, view, lParam);
        return 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD previous = model->exStyle;
        const DWORD mask = wParam != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        model->exStyle = (previous & ~mask) | (static_cast<DWORD>(lParam) & mask);
        view->header()->setSectionsMovable((model->exStyle & LVS_EX_HEADERDRAGDROP) != 0);
        return static_cast<LRESULT>(previous);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return static_cast<LRESULT>(model->exStyle);
    case LVM_GETHEADER:
        return view->header()->isHidden() ? 0 : reinterpret_cast<LRESULT>(window);
    case HDM_GETITEMCOUNT:
        return static_cast<LRESULT>(model->columns.size());
    case HDM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        QHeaderView* header = view->header();
        if (rect == nullptr || index < 0 || index >= static_cast<int>(model->columns.size()) ||
            header->isHidden())
            return FALSE;
        if (auto* widget = dynamic_cast<ListViewWidget*>(view))
            widget->PlaceHeader();
        // In the list's client coordinates, which the header shares here: it spans the rows'
        // area across, and ends where the rows begin.
        const int left = view->viewport()->x() + header->sectionViewportPosition(index);
        *rect = RECT{left, view->frameWidth(), left + header->sectionSize(index),
                     view->viewport()->y()};
        return TRUE;
    }
    case HDM_GETITEM:
    case HDM_SETITEM: {
        auto* item = reinterpret_cast<HDITEM*>(lParam);
        if (item == nullptr || index < 0 || index >= static_cast<int>(model->columns.size()))
            return FALSE;
        ListViewModel::Column& column = model->columns[static_cast<size_t>(index)];
        if (message == HDM_GETITEM) {
            if (item->mask & HDI_FORMAT)
                item->fmt = HeaderFormat(view, column, index);
            if (item->mask & HDI_BITMAP)
                item->hbm = column.bitmap;
            if (item->mask & HDI_WIDTH)
                item->cxy = view->columnWidth(index);
            if (item->mask & HDI_TEXT)
                CopyTextToBuffer(column.title, item->pszText, item->cchTextMax);
            return TRUE;
        }
        if (item->mask & HDI_FORMAT)
            SetHeaderFormat(view, column, index, item->fmt);
        if (item->mask & HDI_BITMAP)
            column.bitmap = item->hbm;
        if (item->mask & HDI_WIDTH)
            view->setColumnWidth(index, std::max(item->cxy, 0));
        if ((item->mask & HDI_TEXT) && item->pszText != nullptr)
            column.title = item->pszText;
        emit model->headerDataChanged(Qt::Horizontal, index, index);
        return TRUE;
    }
    case HDM_SETBITMAPMARGIN: {
        const int previous = model->bitmapMargin;
        model->bitmapMargin = std::max(static_cast<int>(wParam), 0);
        return previous;
    }
    case HDM_GETBITMAPMARGIN:
        return model->bitmapMargin;
    case LVM_SETITEMCOUNT:
        // The rows are held in a growing vector: nothing to prepare.
        return TRUE;
    case LVM_ENSUREVISIBLE:
        if (!valid)
            return FALSE;
        view->scrollTo(model->index(index, 0));
        return TRUE;
    case LVM_SETIMAGELIST:
    case LVM_GETIMAGELIST: {
        if (index != LVSIL_NORMAL && index != LVSIL_SMALL)
            return 0;
        HIMAGELIST previous = model->imageLists[index];
        if (message == LVM_SETIMAGELIST)
            model->imageLists[index] = reinterpret_cast<HIMAGELIST>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_SETREDRAW:
        model->redrawOff = wParam == 0;
        if (!model->redrawOff)
            PublishRows(view, model);
        view->setUpdatesEnabled(wParam != 0);
        return 0;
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
// Tree views: an item handle is the Qt item itself, known live through the tree's own set. The
// owner fills an item's children lazily when it first expands (TVN_ITEMEXPANDING), and may
// announce children before it has inserted any. Items carry the control's own state bits (cut,
// drop highlight, bold, a state image) and are drawn by a delegate that first offers each item
// to the owner's custom drawing.

#include "platform/framework/ImageList.h"
#include "platform/framework/ImageListPicture.h"

#include <QStyledItemDelegate>

#include <unordered_map>

namespace {

constexpr int kTreeParamRole = Qt::UserRole;
constexpr int kTreeStateRole = Qt::UserRole + 1;
constexpr int kTreeChildrenRole = Qt::UserRole + 2;
constexpr int kTreeCallbackRole = Qt::UserRole + 3;
constexpr int kTreeImageRole = Qt::UserRole + 4;
constexpr int kTreeHandleRole = Qt::UserRole + 5;

// The state bits an item keeps itself; selection and expansion come from the Qt item.
constexpr UINT kKeptTreeStates =
    TVIS_EXPANDEDONCE | TVIS_CUT | TVIS_DROPHILITED | TVIS_BOLD | TVIS_STATEIMAGEMASK;

class TreeItemDelegate;

class TreeViewData : public QObject {
public:
    explicit TreeViewData(QTreeWidget* tree);
    std::unordered_set<QTreeWidgetItem*> live;
    HIMAGELIST images = nullptr;
    HIMAGELIST stateImages = nullptr;
    // Set while the tree itself expands or rebuilds items, so that Qt's signals are not taken
    // for the user's.
    bool quiet = false;
    // The item a left button went down on, until the pointer moves far enough to drag it.
    QTreeWidgetItem* pressed = nullptr;
    QPoint pressPoint;
};

QTreeWidgetItem* ItemOfIndex(const QModelIndex& index) {
    return reinterpret_cast<QTreeWidgetItem*>(index.data(kTreeHandleRole).value<qulonglong>());
}

// The width the state images take before an item's icon; 0 without a state image list.
int StateImageWidth(const TreeViewData* data) {
    int width = 0, height = 0;
    if (data->stateImages == nullptr || !ImageListIconSize(data->stateImages, &width, &height))
        return 0;
    return width;
}

int NormalImageWidth(const TreeViewData* data) {
    int width = 0, height = 0;
    if (data->images == nullptr || !ImageListIconSize(data->images, &width, &height))
        return 0;
    return width;
}

// Draws each item: the owner's custom drawing first (it may take the item over), then the
// state image, the icon and the text, the drop-highlighted item as selected, a cut item faded.
class TreeItemDelegate : public QStyledItemDelegate {
public:
    TreeItemDelegate(QTreeWidget* tree, TreeViewData* data)
        : QStyledItemDelegate(tree), m_tree(tree), m_data(data) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QTreeWidgetItem* item = ItemOfIndex(index);
        if (item == nullptr || m_data->live.count(item) == 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        UINT state = item->data(0, kTreeStateRole).toUInt();
        if (OwnerDrew(painter, option, item))
            return;
        QStyleOptionViewItem look(option);
        if (state & TVIS_DROPHILITED)
            look.state |= QStyle::State_Selected;
        if (state & TVIS_BOLD)
            look.font.setBold(true);
        const int stateWidth = StateImageWidth(m_data);
        if (stateWidth > 0) {
            int index = static_cast<int>((state & TVIS_STATEIMAGEMASK) >> 12);
            int width = 0, height = 0;
            ImageListIconSize(m_data->stateImages, &width, &height);
            QIcon picture = ImageListPicture(m_data->stateImages, index);
            if (!picture.isNull())
                picture.paint(painter, QRect(look.rect.left(),
                                             look.rect.top() + (look.rect.height() - height) / 2,
                                             width, height));
            look.rect.setLeft(look.rect.left() + stateWidth);
        }
        painter->save();
        if (state & TVIS_CUT)
            painter->setOpacity(0.5);
        QStyledItemDelegate::paint(painter, look, index);
        painter->restore();
    }

private:
    // Offers the item to the owner's custom drawing on a device context over the whole row;
    // true when the owner drew it and the default drawing is skipped.
    bool OwnerDrew(QPainter* painter, const QStyleOptionViewItem& option,
                   QTreeWidgetItem* item) const {
        HWND window = WindowFromWidget(m_tree);
        if (window == nullptr)
            return false;
        NMTVCUSTOMDRAW draw = {};
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = CDDS_PREPAINT;
        draw.clrText = CLR_DEFAULT;
        draw.clrTextBk = CLR_DEFAULT;
        if ((NotifyParent(window, &draw.nmcd.hdr) & CDRF_NOTIFYITEMDRAW) == 0)
            return false;
        // The row across the whole width, as the control's own items are: the owner may draw
        // where the expand buttons would be.
        const QRect row(0, option.rect.top(), m_tree->viewport()->width(), option.rect.height());
        if (row.isEmpty())
            return false;
        QImage canvas(row.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(m_tree->viewport()->palette().color(QPalette::Base));
        auto* canvasPainter = new QPainter(&canvas);
        canvasPainter->translate(-row.left(), -row.top());
        HDC dc = CreatePainterDC(canvasPainter, &canvas);
        int level = 0;
        for (QTreeWidgetItem* at = item->parent(); at != nullptr; at = at->parent())
            ++level;
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        draw.nmcd.hdc = dc;
        draw.nmcd.rc = RECT{row.left(), row.top(), row.right() + 1, row.bottom() + 1};
        draw.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(item);
        draw.nmcd.lItemlParam = TreeParamOf(item);
        draw.nmcd.uItemState = ((option.state & QStyle::State_Selected) ? CDIS_SELECTED : 0) |
                               ((option.state & QStyle::State_HasFocus) ? CDIS_FOCUS : 0);
        draw.iLevel = level;
        LRESULT answer = NotifyParent(window, &draw.nmcd.hdr);
        DeletePainterDC(dc);
        if ((answer & CDRF_SKIPDEFAULT) == 0)
            return false;
        painter->drawImage(row.topLeft(), canvas);
        return true;
    }
    static LPARAM TreeParamOf(QTreeWidgetItem* item) {
        return static_cast<LPARAM>(item->data(0, kTreeParamRole).toLongLong());
    }

    QTreeWidget* m_tree;
    TreeViewData* m_data;
};

TreeViewData::TreeViewData(QTreeWidget* tree) : QObject(tree) {
    tree->setItemDelegate(new TreeItemDelegate(tree, this));
}

QTreeWidget* TreeWidgetOf(HWND window) {
    return qobject_cast<QTreeWidget*>(WidgetFromWindow(window));
}

// The tree's own data among its children (the class has no meta-object of its own, so it is
// told apart by its C++ type).
TreeViewData* TreeDataOf(QTreeWidget* tree) {
    if (tree == nullptr)
        return nullptr;
    for (QObject* child : tree->children())
        if (auto* data = dynamic_cast<TreeViewData*>(child))
            return data;
    return nullptr;
}

HTREEITEM HandleOf(QTreeWidgetItem* item) {
    return reinterpret_cast<HTREEITEM>(item);
}

QTreeWidgetItem* LiveItem(TreeViewData* data, HTREEITEM handle) {
    auto* item = reinterpret_cast<QTreeWidgetItem*>(handle);
    return item != nullptr && data->live.count(item) != 0 ? item : nullptr;
}

LPARAM TreeParam(QTreeWidgetItem* item) {
    return item != nullptr ? static_cast<LPARAM>(item->data(0, kTreeParamRole).toLongLong()) : 0;
}

UINT TreeState(QTreeWidgetItem* item) {
    UINT state = item->data(0, kTreeStateRole).toUInt();
    if (item->isExpanded())
        state |= TVIS_EXPANDED;
    if (item->isSelected() ||
        (item->treeWidget() != nullptr && item->treeWidget()->currentItem() == item))
        state |= TVIS_SELECTED;
    return state;
}

void FillTreeItem(HWND window, QTreeWidgetItem* item, TVITEM& out) {
    out.hItem = HandleOf(item);
    if (out.mask & TVIF_PARAM)
        out.lParam = TreeParam(item);
    if (out.mask & TVIF_STATE)
        out.state = TreeState(item) & out.stateMask;
    if (out.mask & TVIF_IMAGE)
        out.iImage = item->data(0, kTreeImageRole).toInt();
    if (out.mask & TVIF_CHILDREN) {
        int announced = item->data(0, kTreeChildrenRole).toInt();
        out.cChildren = item->childCount() > 0 || announced > 0 ? 1 : 0;
    }
    if ((out.mask & TVIF_TEXT) && out.pszText != nullptr && out.cchTextMax > 0) {
        std::string text = FromQString(item->text(0));
        if (item->data(0, kTreeCallbackRole).toBool()) {
            NMTVDISPINFO info = {};
            info.hdr.code = TVN_GETDISPINFO;
            info.item.mask = TVIF_TEXT;
            info.item.hItem = HandleOf(item);
            info.item.lParam = TreeParam(item);
            info.item.pszText = out.pszText;
            info.item.cchTextMax = out.cchTextMax;
            out.pszText[0] = '\0';
            NotifyParent(window, &info.hdr);
            if (info.item.pszText != out.pszText && info.item.pszText != nullptr)
                CopyTextToBuffer(info.item.pszText, out.pszText, out.cchTextMax);
            return;
        }
        CopyTextToBuffer(text, out.pszText, out.cchTextMax);
    }
}

// The owner's text of a callback item, asked when the item's data is set.
void RefreshCallbackText(HWND window, QTreeWidgetItem* item) {
    if (!item->data(0, kTreeCallbackRole).toBool())
        return;
    char buffer[1024] = "";
    TVITEM query = {};
    query.mask = TVIF_TEXT;
    query.pszText = buffer;
    query.cchTextMax = sizeof buffer;
    FillTreeItem(window, item, query);
    item->setText(0, ToQString(buffer));
}

void ApplyTreeImage(TreeViewData* data, QTreeWidgetItem* item) {
    int image = item->data(0, kTreeImageRole).toInt();
    item->setIcon(0, data->images != nullptr ? ImageListPicture(data->images, image) : QIcon());
}

void CollectExpanded(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out);

// Sorts an item's children (the root's for the invisible root) by the comparison, keeping
// which were open and which was current: taking the children out forgets both.
void SortTreeChildren(QTreeWidget* tree, TreeViewData* data, QTreeWidgetItem* parent,
                      const std::function<bool(QTreeWidgetItem*, QTreeWidgetItem*)>& less) {
    std::vector<QTreeWidgetItem*> expanded;
    CollectExpanded(parent, expanded);
    QTreeWidgetItem* current = tree->currentItem();
    QSignalBlocker blocker(tree);
    QSignalBlocker selectionBlocker(tree->selectionModel());
    bool wasQuiet = data->quiet;
    data->quiet = true;
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    std::stable_sort(children.begin(), children.end(), less);
    parent->addChildren(children);
    for (QTreeWidgetItem* item : expanded)
        item->setExpanded(true);
    if (current != nullptr)
        tree->setCurrentItem(current);
    data->quiet = wasQuiet;
}

// An item's text as shown, the owner's for a callback item.
std::string ShownTreeText(HWND window, QTreeWidgetItem* item) {
    char buffer[1024] = "";
    TVITEM query = {};
    query.mask = TVIF_TEXT;
    query.pszText = buffer;
    query.cchTextMax = sizeof buffer;
    FillTreeItem(window, item, query);
    return buffer;
}

// Where a point of the viewport lies on an item: on its state image, its icon, its text, left
// of it (its button) or right of it.
UINT TreeHitFlags(QTreeWidget* tree, TreeViewData* data, QTreeWidgetItem* item, QPoint at) {
    QRect cell = tree->visualItemRect(item);
    if (at.x() < cell.left())
        return TVHT_ONITEMBUTTON;
    const int stateWidth = StateImageWidth(data);
    if (at.x() < cell.left() + stateWidth)
        return TVHT_ONITEMSTATEICON;
    const int iconEnd = cell.left() + stateWidth + NormalImageWidth(data) + 4;
    if (data->images != nullptr && at.x() < iconEnd)
        return TVHT_ONITEMICON;
    QFontMetrics metrics(tree->font());
    const int textEnd = iconEnd + metrics.horizontalAdvance(item->text(0)) + 8;
    return at.x() < textEnd ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
}

void UpdateChildIndicator(QTreeWidgetItem* item) {
    item->setChildIndicatorPolicy(item->data(0, kTreeChildrenRole).toInt() > 0
                                      ? QTreeWidgetItem::ShowIndicator
                                      : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void ForgetTreeItems(HWND window, TreeViewData* data, QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i)
        ForgetTreeItems(window, data, item->child(i));
    NMTREEVIEW notice = {};
    notice.hdr.code = TVN_DELETEITEM;
    notice.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
    notice.itemOld.hItem = HandleOf(item);
    notice.itemOld.lParam = TreeParam(item);
    NotifyParent(window, &notice.hdr);
    data->live.erase(item);
}

// Expands or collapses an item; a first expansion asks the owner to fill it.
bool ExpandTreeItem(HWND window, QTreeWidget* tree, TreeViewData* data, QTreeWidgetItem* item,
                    UINT action) {
    bool expand = action == TVE_TOGGLE ? !item->isExpanded() : action == TVE_EXPAND;
    if (expand == item->isExpanded())
        return true;
    if (expand) {
        NMTREEVIEW notice = {};
        notice.hdr.code = TVN_ITEMEXPANDING;
        notice.action = TVE_EXPAND;
        notice.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        notice.itemNew.hItem = HandleOf(item);
        notice.itemNew.lParam = TreeParam(item);
        notice.itemNew.state = TreeState(item);
        if (NotifyParent(window, &notice.hdr) != 0)
            return false;
        if (data->live.count(item) == 0)
            return false;
        item->setData(0, kTreeStateRole,
                      item->data(0, kTreeStateRole).toUInt() | TVIS_EXPANDEDONCE);
    }
    bool wasQuiet = data->quiet;
    data->quiet = true;
    item->setExpanded(expand);
    data->quiet = wasQuiet;
    (void)tree;
    return true;
}

// The items of the whole tree that are expanded, so that a rebuild can open them again.
void CollectExpanded(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (child->isExpanded())
            out.push_back(child);
        CollectExpanded(child, out);
    }
}

} // namespace

LRESULT TreeViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QTreeWidget* tree = TreeWidgetOf(window);
    TreeViewData* data = TreeDataOf(tree);
    if (data == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case TVM_INSERTITEM: {
        auto* insert = reinterpret_cast<const TVINSERTSTRUCT*>(lParam);
        if (insert == nullptr)
            return 0;
        QTreeWidgetItem* parent = nullptr;
        if (insert->hParent != nullptr && insert->hParent != TVI_ROOT) {
            parent = LiveItem(data, insert->hParent);
            if (parent == nullptr)
                return 0;
        }
        int count = parent != nullptr ? parent->childCount() : tree->topLevelItemCount();
        int at = count;
        if (insert->hInsertAfter == TVI_FIRST) {
            at = 0;
        } else if (insert->hInsertAfter != TVI_LAST && insert->hInsertAfter != TVI_SORT &&
                   insert->hInsertAfter != nullptr) {
            QTreeWidgetItem* after = LiveItem(data, insert->hInsertAfter);
            if (after != nullptr && after->parent() == parent)
                at = (parent != nullptr ? parent->indexOfChild(after)
                                        : tree->indexOfTopLevelItem(after)) +
                     1;
        }
        auto* item = new QTreeWidgetItem();
        const TVITEM& source = insert->item;
        bool callback = (source.mask & TVIF_TEXT) && source.pszText == LPSTR_TEXTCALLBACK;
        item->setData(0, kTreeCallbackRole, callback);
        if ((source.mask & TVIF_TEXT) && !callback && source.pszText != nullptr)
            item->setText(0, ToQString(source.pszText));
        item->setData(
            0, kTreeParamRole,
            QVariant::fromValue<qlonglong>((source.mask & TVIF_PARAM) ? source.lParam : 0));
        item->setData(
            0, kTreeStateRole,
            (source.mask & TVIF_STATE) ? (source.state & source.stateMask & kKeptTreeStates) : 0u);
        item->setData(0, kTreeHandleRole,
                      QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(item)));
        item->setData(0, kTreeChildrenRole, (source.mask & TVIF_CHILDREN) ? source.cChildren : 0);
        item->setData(0, kTreeImageRole, (source.mask & TVIF_IMAGE) ? source.iImage : 0);
        data->live.insert(item);
        bool wasQuiet = data->quiet;
        data->quiet = true;
        if (parent != nullptr)
            parent->insertChild(at, item);
        else
            tree->insertTopLevelItem(at, item);
        data->quiet = wasQuiet;
        UpdateChildIndicator(item);
        ApplyTreeImage(data, item);
        RefreshCallbackText(window, item);
        return reinterpret_cast<LRESULT>(HandleOf(item));
    }
    case TVM_DELETEITEM: {
        auto handle = reinterpret_cast<HTREEITEM>(lParam);
        QTreeWidgetItem* current = tree->currentItem();
        std::vector<QTreeWidgetItem*> doomed;
        if (handle == TVI_ROOT || handle == nullptr) {
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                doomed.push_back(tree->topLevelItem(i));
        } else if (QTreeWidgetItem* item = LiveItem(data, handle)) {
            doomed.push_back(item);
        } else {
            return FALSE;
        }
        bool currentGoes = false;
        for (QTreeWidgetItem* item : doomed) {
            for (QTreeWidgetItem* at = current; at != nullptr; at = at->parent())
                if (at == item)
                    currentGoes = true;
            ForgetTreeItems(window, data, item);
        }
        {
            QSignalBlocker blocker(tree);
            bool wasQuiet = data->quiet;
            data->quiet = true;
            for (QTreeWidgetItem* item : doomed)
                delete item;
            data->quiet = wasQuiet;
        }
        if (currentGoes) {
            // The selection moved because its item went: the owner hears of the new one.
            NMTREEVIEW notice = {};
            notice.hdr.code = TVN_SELCHANGED;
            notice.action = TVC_UNKNOWN;
            notice.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
            notice.itemNew.hItem = HandleOf(tree->currentItem());
            notice.itemNew.lParam = TreeParam(tree->currentItem());
            NotifyParent(window, &notice.hdr);
        }
        return TRUE;
    }
    case TVM_EXPAND: {
        QTreeWidgetItem* item = LiveItem(data, reinterpret_cast<HTREEITEM>(lParam));
        if (item == nullptr)
            return FALSE;
        return ExpandTreeItem(window, tree, data, item, static_cast<UINT>(wParam) & 3) ? TRUE
                                                                                       : FALSE;
    }
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(data->live.size());
    case TVM_SETIMAGELIST: {
        if (wParam == TVSIL_STATE) {
            HIMAGELIST previous = data->stateImages;
            data->stateImages = reinterpret_cast<HIMAGELIST>(lParam);
            tree->viewport()->update();
            return reinterpret_cast<LRESULT>(previous);
        }
        HIMAGELIST previous = data->images;
        data->images = reinterpret_cast<HIMAGELIST>(lParam);
        for (QTreeWidgetItem* item : data->live)
            ApplyTreeImage(data, item);
        return reinterpret_cast<LRESULT>(previous);
    }
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? data->stateImages : data->images);
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        // The item comes in the first bytes of the rectangle that takes the answer.
        HTREEITEM handle = nullptr;
        if (rect != nullptr)
            std::memcpy(&handle, rect, sizeof handle);
        QTreeWidgetItem* item = rect != nullptr ? LiveItem(data, handle) : nullptr;
        if (item == nullptr)
            return FALSE;
        QRect cell = tree->visualItemRect(item);
        if (cell.isEmpty())
            return FALSE;
        if (wParam == 0)
            cell = QRect(0, cell.top(), tree->viewport()->width(), cell.height());
        cell.translate(tree->viewport()->mapTo(tree, QPoint(0, 0)));
        *rect = RECT{cell.left(), cell.top(), cell.right() + 1, cell.bottom() + 1};
        return TRUE;
    }
    case TVM_GETNEXTITEM: {
        auto handle = reinterpret_cast<HTREEITEM>(lParam);
        QTreeWidgetItem* item =
            handle == TVI_ROOT || handle == nullptr ? nullptr : LiveItem(data, handle);
        if (item == nullptr && handle != nullptr && handle != TVI_ROOT && wParam != TVGN_ROOT &&
            wParam != TVGN_CARET)
            return 0;
        QTreeWidgetItem* answer = nullptr;
        switch (wParam) {
        case TVGN_ROOT:
            answer = tree->topLevelItem(0);
            break;
        case TVGN_CARET:
            answer = tree->currentItem();
            break;
        case TVGN_CHILD:
            answer = item != nullptr ? item->child(0) : tree->topLevelItem(0);
            break;
        case TVGN_PARENT:
            answer = item != nullptr ? item->parent() : nullptr;
            break;
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
            if (item == nullptr)
                break;
            int step = wParam == TVGN_NEXT ? 1 : -1;
            QTreeWidgetItem* parent = item->parent();
            int index =
                parent != nullptr ? parent->indexOfChild(item) : tree->indexOfTopLevelItem(item);
            answer =
                parent != nullptr ? parent->child(index + step) : tree->topLevelItem(index + step);
            break;
        }
        default:
            break;
        }
        return reinterpret_cast<LRESULT>(HandleOf(answer));
    }
    case TVM_SELECTITEM: {
        if (wParam != TVGN_CARET)
            return FALSE;
        auto handle = reinterpret_cast<HTREEITEM>(lParam);
        QTreeWidgetItem* item = handle != nullptr ? LiveItem(data, handle) : nullptr;
        if (handle != nullptr && item == nullptr)
            return FALSE;
        // The owner hears of the change through the tree's current-item signal.
        tree->setCurrentItem(item);
        if (item == nullptr)
            tree->clearSelection();
        return TRUE;
    }
    case TVM_GETITEM: {
        auto* item = reinterpret_cast<TVITEM*>(lParam);
        QTreeWidgetItem* node = item != nullptr ? LiveItem(data, item->hItem) : nullptr;
        if (node == nullptr)
            return FALSE;
        FillTreeItem(window, node, *item);
        return TRUE;
    }
    case TVM_SETITEM: {
        auto* item = reinterpret_cast<const TVITEM*>(lParam);
        QTreeWidgetItem* node = item != nullptr ? LiveItem(data, item->hItem) : nullptr;
        if (node == nullptr)
            return FALSE;
        if (item->mask & TVIF_PARAM)
            node->setData(0, kTreeParamRole, QVariant::fromValue<qlonglong>(item->lParam));
        if (item->mask & TVIF_CHILDREN) {
            node->setData(0, kTreeChildrenRole, item->cChildren);
            UpdateChildIndicator(node);
        }
        if (item->mask & TVIF_IMAGE) {
            node->setData(0, kTreeImageRole, item->iImage);
            ApplyTreeImage(data, node);
        }
        if (item->mask & TVIF_STATE) {
            UINT kept = item->stateMask & kKeptTreeStates;
            UINT state = node->data(0, kTreeStateRole).toUInt();
            node->setData(0, kTreeStateRole, (state & ~kept) | (item->state & kept));
        }
        if (item->mask & TVIF_TEXT) {
            bool callback = item->pszText == LPSTR_TEXTCALLBACK;
            node->setData(0, kTreeCallbackRole, callback);
            if (!callback)
                node->setText(0, ToQString(item->pszText != nullptr ? item->pszText : ""));
        }
        RefreshCallbackText(window, node);
        return TRUE;
    }
    case TVM_GETITEMSTATE: {
        QTreeWidgetItem* node = LiveItem(data, reinterpret_cast<HTREEITEM>(wParam));
        return node != nullptr ? static_cast<LRESULT>(TreeState(node) & static_cast<UINT>(lParam))
                               : 0;
    }
    case TVM_HITTEST: {
        auto* hit = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (hit == nullptr)
            return 0;
        QPoint at = tree->viewport()->mapFrom(tree, QPoint(hit->pt.x, hit->pt.y));
        QTreeWidgetItem* item = tree->viewport()->rect().contains(at) ? tree->itemAt(at) : nullptr;
        hit->hItem = HandleOf(item);
        hit->flags = item != nullptr ? TreeHitFlags(tree, data, item, at) : TVHT_NOWHERE;
        return reinterpret_cast<LRESULT>(hit->hItem);
    }
    case TVM_ENSUREVISIBLE: {
        QTreeWidgetItem* item = LiveItem(data, reinterpret_cast<HTREEITEM>(lParam));
        if (item == nullptr)
            return FALSE;
        std::vector<QTreeWidgetItem*> above;
        for (QTreeWidgetItem* at = item->parent(); at != nullptr; at = at->parent())
            above.push_back(at);
        for (auto it = above.rbegin(); it != above.rend(); ++it)
            if (data->live.count(*it) != 0)
                ExpandTreeItem(window, tree, data, *it, TVE_EXPAND);
        if (data->live.count(item) != 0)
            tree->scrollToItem(item);
        return TRUE;
    }
    case TVM_SORTCHILDRENCB: {
        auto* sort = reinterpret_cast<const TVSORTCB*>(lParam);
        if (sort == nullptr || sort->lpfnCompare == nullptr)
            return FALSE;
        QTreeWidgetItem* parent = sort->hParent == nullptr || sort->hParent == TVI_ROOT
                                      ? tree->invisibleRootItem()
                                      : LiveItem(data, sort->hParent);
        if (parent == nullptr)
            return FALSE;
        SortTreeChildren(tree, data, parent, [sort](QTreeWidgetItem* a, QTreeWidgetItem* b) {
            return sort->lpfnCompare(TreeParam(a), TreeParam(b), sort->lParam) < 0;
        });
        return TRUE;
    }
    case TVM_SORTCHILDREN: {
        // By the shown texts without regard to case, their bytes deciding between texts equal
        // but for case.
        auto handle = reinterpret_cast<HTREEITEM>(lParam);
        QTreeWidgetItem* parent = handle == nullptr || handle == TVI_ROOT
                                      ? tree->invisibleRootItem()
                                      : LiveItem(data, handle);
        if (parent == nullptr)
            return FALSE;
        std::vector<QTreeWidgetItem*> parents = {parent};
        for (size_t i = 0; i < parents.size(); ++i) {
            QTreeWidgetItem* at = parents[i];
            std::unordered_map<QTreeWidgetItem*, std::string> texts;
            for (int j = 0; j < at->childCount(); ++j) {
                texts[at->child(j)] = ShownTreeText(window, at->child(j));
                if (wParam != 0)
                    parents.push_back(at->child(j));
            }
            SortTreeChildren(tree, data, at, [&texts](QTreeWidgetItem* a, QTreeWidgetItem* b) {
                const std::string& first = texts[a];
                const std::string& second = texts[b];
                int order = QString::fromUtf8(first.c_str())
                                .compare(QString::fromUtf8(second.c_str()), Qt::CaseInsensitive);
                return order != 0 ? order < 0 : first < second;
            });
        }
        return TRUE;
    }
    case WM_SETREDRAW:
        tree->setUpdatesEnabled(wParam != 0);
        return 0;
    case WM_KEYDOWN: {
        // The owner hears of the key before the tree acts on it.
        NMTVKEYDOWN key = {};
        key.hdr.code = TVN_KEYDOWN;
        key.wVKey = static_cast<WORD>(wParam);
        NotifyParent(window, &key.hdr);
        if (IsWindow(window))
            RunNative(window, message);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        QPoint at = tree->viewport()->mapFrom(tree, QPoint(static_cast<int16_t>(LOWORD(lParam)),
                                                           static_cast<int16_t>(HIWORD(lParam))));
        data->pressed = tree->itemAt(at);
        data->pressPoint = at;
        RunNative(window, message);
        return 0;
    }
    case WM_LBUTTONUP:
        data->pressed = nullptr;
        RunNative(window, message);
        return 0;
    case WM_RBUTTONDOWN:
        // A right press leaves the selection where it is, as a tree view of the system does: the
        // owner decides what its menu acts on.
        return 0;
    case WM_RBUTTONUP: {
        // Unhandled, the click asks for the context menu.
        NMHDR click = {};
        click.code = NM_RCLICK;
        if (NotifyParent(window, &click) == 0 && IsWindow(window))
            AskForContextMenu(window, tree, lParam);
        return 0;
    }
    case WM_MOUSEMOVE: {
        QPoint at = tree->viewport()->mapFrom(tree, QPoint(static_cast<int16_t>(LOWORD(lParam)),
                                                           static_cast<int16_t>(HIWORD(lParam))));
        if (data->pressed != nullptr && (wParam & MK_LBUTTON) != 0 &&
            (at - data->pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            // The item pressed is dragged: the owner runs the drag.
            QTreeWidgetItem* item = data->pressed;
            data->pressed = nullptr;
            if (data->live.count(item) != 0) {
                NMTREEVIEW notice = {};
                notice.hdr.code = TVN_BEGINDRAG;
                notice.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
                notice.itemNew.hItem = HandleOf(item);
                notice.itemNew.lParam = TreeParam(item);
                notice.itemNew.state = TreeState(item);
                notice.ptDrag = POINT{data->pressPoint.x(), data->pressPoint.y()};
                NotifyParent(window, &notice.hdr);
                return 0;
            }
        }
        if ((wParam & MK_LBUTTON) == 0)
            data->pressed = nullptr;
        RunNative(window, message);
        return 0;
    }
    case WM_DESTROY: {
        // Every item's owner data goes with the window.
        std::vector<QTreeWidgetItem*> top;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            top.push_back(tree->topLevelItem(i));
        for (QTreeWidgetItem* item : top)
            ForgetTreeItems(window, data, item);
        QSignalBlocker blocker(tree);
        data->quiet = true;
        tree->clear();
        break;
    }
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
    case WidgetKind::Edit: {
        auto* edit = new Bridged<QLineEdit>(window, parent);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        edit->setAcceptDrops(false);
        edit->setReadOnly((style & ES_READONLY) != 0);
        if (style & ES_PASSWORD)
            edit->setEchoMode(QLineEdit::Password);
        edit->setAlignment((style & ES_RIGHT)    ? Qt::AlignRight
                           : (style & ES_CENTER) ? Qt::AlignHCenter
                                                 : Qt::AlignLeft);
        widget = edit;
        break;
    }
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
    case WidgetKind::ListView: {
        auto* view = new ListViewWidget(window, parent);
        auto* model = new ListViewModel(window);
        model->setParent(view);
        view->setModel(model);
        view->setRootIsDecorated(false);
        view->setItemsExpandable(false);
        view->setUniformRowHeights(true);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                       : QAbstractItemView::ExtendedSelection);
        view->header()->setStretchLastSection(false);
        view->header()->setMinimumSectionSize(0);
        // Columns move by dragging only with LVS_EX_HEADERDRAGDROP.
        view->header()->setSectionsMovable(false);
        view->header()->setSectionsClickable((style & LVS_NOSORTHEADER) == 0);
        if (style & LVS_NOCOLUMNHEADER)
            view->header()->hide();
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        QObject::connect(view->header(), &QHeaderView::sectionClicked, [window](int column) {
            NMLISTVIEW click = {};
            click.hdr.code = LVN_COLUMNCLICK;
            click.iItem = -1;
            click.iSubItem = column;
            NotifyParent(window, &click.hdr);
        });
        QObject::connect(view, &QAbstractItemView::doubleClicked,
                         [window](const QModelIndex& cell) {
                             NMLISTVIEW click = {};
                             click.hdr.code = NM_DBLCLK;
                             click.iItem = cell.row();
                             click.iSubItem = cell.column();
                             NotifyParent(window, &click.hdr);
                         });
        // The user's current row is the focused one.
        QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged,
                         [window, model](const QModelIndex& current, const QModelIndex&) {
                             for (size_t row = 0; row < model->items.size(); ++row) {
                                 UINT& state = model->items[row].state;
                                 UINT old = state;
                                 state = static_cast<int>(row) == current.row()
                                             ? (state | LVIS_FOCUSED)
                                             : (state & ~static_cast<UINT>(LVIS_FOCUSED));
                                 if (old == state)
                                     continue;
                                 NMLISTVIEW change = {};
                                 change.hdr.code = LVN_ITEMCHANGED;
                                 change.iItem = static_cast<int>(row);
                                 change.uNewState = state;
                                 change.uOldState = old;
                                 change.uChanged = LVIF_STATE;
                                 change.lParam = model->items[row].lParam;
                                 NotifyParent(window, &change.hdr);
                             }
                         });
        QObject::connect(
            view->selectionModel(), &QItemSelectionModel::selectionChanged, [window, view, model] {
                for (size_t row = 0; row < model->items.size(); ++row) {
                    bool selected =
                        view->selectionModel()->isRowSelected(static_cast<int>(row), QModelIndex());
                    UINT& state = model->items[row].state;
                    UINT old = state;
                    state = selected ? (state | LVIS_SELECTED) : (state & ~LVIS_SELECTED);
                    if (old != state) {
                        NMLISTVIEW change = {};
                        change.hdr.code = LVN_ITEMCHANGED;
                        change.iItem = static_cast<int>(row);
                        change.uNewState = state;
                        change.uOldState = old;
                        change.uChanged = LVIF_STATE;
                        change.lParam = model->items[row].lParam;
                        NotifyParent(window, &change.hdr);
                    }
                }
            });
        widget = view;
        break;
    }
    case WidgetKind::TreeView: {
        auto* tree = new Bridged<QTreeWidget>(window, parent);
        auto* data = new TreeViewData(tree);
        tree->setHeaderHidden(true);
        tree->setColumnCount(1);
        tree->setUniformRowHeights(true);
        tree->setRootIsDecorated((style & TVS_LINESATROOT) != 0);
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tree->setExpandsOnDoubleClick(true);
        // The user's expansions: a first one asks the owner to fill the item.
        QObject::connect(tree, &QTreeWidget::itemExpanded,
                         [window, tree, data](QTreeWidgetItem* item) {
                             if (data->quiet)
                                 return;
                             data->quiet = true;
                             item->setExpanded(false);
                             data->quiet = false;
                             ExpandTreeItem(window, tree, data, item, TVE_EXPAND);
                         });
        QObject::connect(tree, &QTreeWidget::currentItemChanged,
                         [window, data](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                             if (data->quiet)
                                 return;
                             NMTREEVIEW notice = {};
                             notice.hdr.code = TVN_SELCHANGED;
                             notice.action = TVC_UNKNOWN;
                             notice.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
                             notice.itemOld.hItem = HandleOf(before);
                             notice.itemOld.lParam = TreeParam(before);
                             notice.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
                             notice.itemNew.hItem = HandleOf(now);
                             notice.itemNew.lParam = TreeParam(now);
                             NotifyParent(window, &notice.hdr);
                         });
        widget = tree;
        break;
    }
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
