// Keeping the windows alive while a long operation runs on the user-interface thread, and the
// cancel keys. The gate is one event filter on the Qt application: it always notes Esc and
// Ctrl+Break pressed in the program's own windows (a press stays latched until it is taken), and
// while an operation runs it drops the input meant for the program's windows, so that a click or
// a shortcut cannot start a command inside the operation.
#include "platform/framework/ScreenScroll.h"
#include "platform/framework/ThreadHandOff.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowSystemPrivate.h"
#include "platform/framework/XConnection.h"
#include "platform/win32/WinInput.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace {

int g_operationDepth = 0;
// The operation's own window (its progress window), which takes input while it runs.
HWND g_operationWindow = nullptr;

struct CancelKey {
    bool down = false;
    bool latched = false;
};
CancelKey g_escape;
CancelKey g_break;

bool IsInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// A widget, or the window of one, is the program's own; a window of nothing else is not.
bool IsProgramWindow(QObject* receiver) {
    if (receiver->isWidgetType())
        return true;
    auto* window = qobject_cast<QWindow*>(receiver);
    if (window == nullptr)
        return false;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window)
            return true;
    return false;
}

// The receiver is the operation's own window or lies inside it.
bool IsOperationWindow(QObject* receiver) {
    QWidget* own = g_operationWindow != nullptr ? WidgetFromWindow(g_operationWindow) : nullptr;
    if (own == nullptr)
        return false;
    if (receiver->isWidgetType())
        return static_cast<QWidget*>(receiver)->window() == own->window();
    return receiver == own->window()->windowHandle();
}

CancelKey* CancelKeyOf(const QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        return &g_escape;
    // Ctrl+Break arrives as Cancel, or as Pause with Ctrl held.
    if (event->key() == Qt::Key_Cancel ||
        (event->key() == Qt::Key_Pause && (event->modifiers() & Qt::ControlModifier) != 0))
        return &g_break;
    return nullptr;
}

class OperationGate : public QObject {
protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        MarkReceived(event);
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (CancelKey* cancel = CancelKeyOf(key)) {
                if (type == QEvent::KeyPress && IsProgramWindow(receiver)) {
                    cancel->down = true;
                    cancel->latched = true;
                } else if (type == QEvent::KeyRelease && !key->isAutoRepeat()) {
                    // Let go wherever it lands: Esc that closes a menu comes up over the
                    // menu's window, which may be gone by then.
                    cancel->down = false;
                }
            }
        }
        // A key let go while another program had the keyboard is never seen: leaving the
        // program forgets the keys held.
        if (type == QEvent::ApplicationDeactivate)
            g_escape.down = g_break.down = false;
        if (g_operationDepth == 0)
            return false;
        if (IsInputEvent(type) && IsProgramWindow(receiver) && !IsOperationWindow(receiver))
            return true;
        // The operation's own window closes as its Cancel does (a dialog's close is its
        // Cancel); every other window waits for the operation's end.
        if (type == QEvent::Close && receiver->isWidgetType() && !IsOperationWindow(receiver)) {
            event->ignore();
            return true;
        }
        return false;
    }
};

SHORT TrackedKeyState(int virtualKey) {
    const CancelKey* key = virtualKey == VK_ESCAPE   ? &g_escape
                           : virtualKey == VK_CANCEL ? &g_break
                                                     : nullptr;
    if (key == nullptr)
        return 0;
    return static_cast<SHORT>((key->down || key->latched ? 0x8000 : 0) | (key->latched ? 1 : 0));
}

} // namespace

void EnsureOperationGate() {
    static OperationGate* gate = nullptr;
    if (gate != nullptr || QCoreApplication::instance() == nullptr)
        return;
    gate = new OperationGate;
    QCoreApplication::instance()->installEventFilter(gate);
    SetAsyncKeyStateSource(TrackedKeyState);
}

void AfxBeginOperation() {
    EnsureOperationGate();
    // A press before the operation began was meant for something else.
    if (g_operationDepth++ == 0) {
        g_escape.latched = g_break.latched = false;
        // A key held since before still counts, but only while the display says it is down:
        // its release may have gone to a window that closed on the press (Esc ending a
        // dialog), and would otherwise cancel every step of the operation.
        if (QtXConnection() != nullptr) {
            if (g_escape.down && !IsScreenKeyDown(VK_ESCAPE))
                g_escape.down = false;
            if (g_break.down && !IsScreenKeyDown(VK_CANCEL))
                g_break.down = false;
        }
    }
}

void AfxEndOperation() {
    if (g_operationDepth == 0)
        return;
    if (--g_operationDepth == 0)
        RepostHeldMessages();
}

BOOL AfxInOperation() {
    return g_operationDepth > 0;
}

void AfxPumpOperationMessages() {
    if (QCoreApplication::instance() == nullptr)
        return;
    EnsureOperationGate();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void AfxPumpOperationMessagesHoldingInput() {
    if (QCoreApplication::instance() == nullptr)
        return;
    EnsureOperationGate();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void AfxSetOperationWindow(HWND window) {
    g_operationWindow = window;
}

BOOL AfxTakeCancelKey() {
    const bool cancel = g_escape.down || g_escape.latched || g_break.down || g_break.latched;
    g_escape.latched = g_break.latched = false;
    return cancel;
}
