// What the files of the standard controls share: the bridge that turns a control widget's Qt events
// into window messages, the helpers of the default procedures, and the makers of the controls'
// widgets. Only the control files of the framework include it.
#pragma once

#include "platform/framework/WindowSystemPrivate.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QWheelEvent>

#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <utility>

// A control widget's way back to its Qt base class's handling of an event.
class WidgetBridge {
public:
    virtual ~WidgetBridge() = default;
    virtual void CallBase(QEvent* event) = 0;
};

// A child of a dialog, whose Enter and Esc belong to the dialog manager.
bool IsDialogChild(HWND window);
// Gives a control the mnemonic of its text (Alt and the letter after '&'), which runs the action,
// or the second one when another control of the dialog has the same letter; none when the text
// has none.
void SetDialogMnemonic(HWND control, const QString& text, std::function<void()> action,
                       std::function<void()> ambiguous);
UINT MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
UINT CharFromKeyEvent(const QKeyEvent* event);

// The menu key and F10 (VK_APPS, VK_F10), which open context menus from the keyboard.
inline constexpr UINT kMenuKey = 0x5D;
inline constexpr UINT kF10 = 0x79;

// A Qt widget whose input and paint events become the window's messages; the control's procedure
// hands them back to the widget (RunNative) as their default handling.
template <class Base> class Bridged : public Base, public WidgetBridge {
public:
    template <class... Args>
    explicit Bridged(HWND handle, Args&&... args)
        : Base(std::forward<Args>(args)...), m_handle(handle) {}

    void CallBase(QEvent* event) override {
        // While the widget's own handling runs, the event it hands on to another of its handlers
        // stays its own (a double click the toolkit takes as a press comes back to
        // mousePressEvent): a control's handling never sends itself the message again.
        QEvent* const outer = std::exchange(m_native, event);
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
        m_native = outer;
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
        if (OwnHandling(event)) {
            Base::mousePressEvent(event);
            return;
        }
        Mouse(event, event->button() == Qt::LeftButton     ? WM_LBUTTONDOWN
                     : event->button() == Qt::RightButton  ? WM_RBUTTONDOWN
                     : event->button() == Qt::MiddleButton ? WM_MBUTTONDOWN
                                                           : 0);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (OwnHandling(event)) {
            Base::mouseDoubleClickEvent(event);
            return;
        }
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
        if (OwnHandling(event)) {
            Base::mouseReleaseEvent(event);
            return;
        }
        Mouse(event, event->button() == Qt::LeftButton     ? WM_LBUTTONUP
                     : event->button() == Qt::RightButton  ? WM_RBUTTONUP
                     : event->button() == Qt::MiddleButton ? WM_MBUTTONUP
                                                           : 0);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (OwnHandling(event)) {
            Base::mouseMoveEvent(event);
            return;
        }
        Mouse(event, WM_MOUSEMOVE);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (OwnHandling(event)) {
            Base::keyPressEvent(event);
            return;
        }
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
        if (OwnHandling(event)) {
            Base::keyReleaseEvent(event);
            return;
        }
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
    void changeEvent(QEvent* event) override {
        Base::changeEvent(event);
        if (event->type() == QEvent::ActivationChange && this->isWindow() &&
            FindWindowRecord(m_handle) != nullptr)
            SendActivationChange(m_handle, this->isActiveWindow());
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
        if (OwnHandling(event)) {
            Base::wheelEvent(event);
            return;
        }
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
    // Whether the event is one the widget's own handling passes on to another of its handlers:
    // the event being handled, or the press the item views make of a double click on another
    // item than the one pressed.
    bool OwnHandling(const QEvent* event) const {
        if (m_native == nullptr)
            return false;
        if (event == m_native)
            return true;
        if (m_native->type() != QEvent::MouseButtonDblClick ||
            event->type() != QEvent::MouseButtonPress)
            return false;
        const auto* doubleClick = static_cast<const QMouseEvent*>(m_native);
        const auto* press = static_cast<const QMouseEvent*>(event);
        return press->button() == doubleClick->button() &&
               press->globalPosition() == doubleClick->globalPosition();
    }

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
    // The event the widget's own handling runs for (CallBase), or null.
    QEvent* m_native = nullptr;
};

// Hands the Qt event behind the message to the widget's own handling.
void RunNative(HWND window, UINT message);
// A list or tree view asks for its context menu when the right button comes up over it, at the
// pointer; the point came from its items' area. A request the control does not take goes to
// its parent through the default procedure.
void AskForContextMenu(HWND window, QAbstractScrollArea* view, LPARAM lParam);
// The input and paint messages, whose default handling is the widget's own.
bool IsInputMessage(UINT message);

// A message as a control's procedure received it.
struct ControlMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A control procedure's messages, each to its own small handler. Call is the procedure's message
// with what its handlers share (the control's widget and data). A procedure keeps its table for the
// life of the process and never destroys it: windows may still be destroyed, and their procedures
// called, while static objects go at exit.
template <class Call> class MessageTable {
public:
    using Handler = LRESULT (*)(const Call&);

    MessageTable(std::initializer_list<std::pair<const UINT, Handler>> entries)
        : m_handlers(entries) {}

    // The message's handler; null for a message the control leaves to its defaults.
    Handler Find(UINT message) const {
        auto it = m_handlers.find(message);
        return it != m_handlers.end() ? it->second : nullptr;
    }

private:
    std::unordered_map<UINT, Handler> m_handlers;
};

// Where a sorted list or combo box inserts a text: after the texts that sort before it or equal it,
// ignoring case.
inline int SortedInsertIndex(const QStringList& items, const QString& text) {
    int index = 0;
    while (index < items.size() && QString::compare(items[index], text, Qt::CaseInsensitive) <= 0)
        ++index;
    return index;
}

// The controls' widgets, one maker to a family (each in the family's file).
QWidget* CreateListViewWidget(HWND window, DWORD style, QWidget* parent);
QWidget* CreateTreeViewWidget(HWND window, DWORD style, QWidget* parent);
QWidget* CreateEditWidget(HWND window, DWORD style, QWidget* parent);
QWidget* CreateButtonWidget(HWND window, DWORD style, QWidget* parent);
QWidget* CreateProgressWidget(HWND window, DWORD style, QWidget* parent);
QWidget* CreateComboBoxWidget(HWND window, DWORD style, QWidget* parent);
QWidget* CreateListBoxWidget(HWND window, DWORD style, QWidget* parent);
QWidget* CreateDateTimePickerWidget(HWND window, DWORD style, QWidget* parent);
QWidget* CreateHotKeyWidget(HWND window, DWORD style, QWidget* parent);
