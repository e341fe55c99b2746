#include "platform/framework/WindowState.h"

#include "platform/framework/WindowSystemPrivate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QWindow>

namespace {

QScreen* ScreenOf(HMONITOR monitor) {
    QScreen* screen = reinterpret_cast<QScreen*>(monitor);
    if (screen == nullptr || !QGuiApplication::screens().contains(screen))
        return nullptr;
    return screen;
}

HMONITOR Fallback(DWORD flags) {
    if (flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    return reinterpret_cast<HMONITOR>(QGuiApplication::primaryScreen());
}

RECT RectOf(const QRect& area) {
    return RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

QWidget* StateTopLevelOf(HWND window) {
    QWidget* widget = WidgetFromWindow(window);
    return widget != nullptr ? widget->window() : nullptr;
}

} // namespace

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    QWidget* top = StateTopLevelOf(window);
    if (top == nullptr)
        return Fallback(flags);
    QRect frame = top->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr && flags == MONITOR_DEFAULTTONEAREST)
        screen = top->screen();
    return screen != nullptr ? reinterpret_cast<HMONITOR>(screen) : Fallback(flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    QScreen* screen = QGuiApplication::screenAt(QPoint(point.x, point.y));
    if (screen == nullptr && flags == MONITOR_DEFAULTTONEAREST) {
        // The screen whose area lies closest to the point.
        long long best = -1;
        for (QScreen* candidate : QGuiApplication::screens()) {
            QRect area = candidate->geometry();
            long long dx = point.x < area.left()    ? area.left() - point.x
                           : point.x > area.right() ? point.x - area.right()
                                                    : 0;
            long long dy = point.y < area.top()      ? area.top() - point.y
                           : point.y > area.bottom() ? point.y - area.bottom()
                                                     : 0;
            long long distance = dx * dx + dy * dy;
            if (best < 0 || distance < best) {
                best = distance;
                screen = candidate;
            }
        }
    }
    return screen != nullptr ? reinterpret_cast<HMONITOR>(screen) : Fallback(flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    QScreen* screen = ScreenOf(monitor);
    if (screen == nullptr || info == nullptr)
        return FALSE;
    info->rcMonitor = RectOf(screen->geometry());
    info->rcWork = RectOf(screen->availableGeometry());
    info->dwFlags = screen == QGuiApplication::primaryScreen() ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

BOOL IsIconic(HWND window) {
    QWidget* top = StateTopLevelOf(window);
    return top != nullptr && top->isMinimized() ? TRUE : FALSE;
}

BOOL CloseWindow(HWND window) {
    QWidget* top = StateTopLevelOf(window);
    if (top == nullptr)
        return FALSE;
    top->setWindowState(top->windowState() | Qt::WindowMinimized);
    return TRUE;
}

BOOL OpenIcon(HWND window) {
    QWidget* top = StateTopLevelOf(window);
    if (top == nullptr)
        return FALSE;
    top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    return TRUE;
}

HWND GetActiveWindow() {
    QWidget* active = QApplication::activeWindow();
    return active != nullptr ? WindowFromWidget(active) : nullptr;
}

namespace {

// The top-level window the program last asked the window manager to activate, until the
// toolkit hears that a shown window of the program received the activation. Activation on X
// comes back later than Windows gives it: a dialog that closes just after the one it owned did
// must still hand the activation on, though the toolkit never saw it arrive. User-interface
// thread only.
QPointer<QWidget> g_requestedActive;

} // namespace

void NoteActivationRequest(QWidget* top) {
    static const bool watching = [] {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            // Only a shown window's activation settles where it went: the loss of the
            // activation, and a late report for a window already hidden, say nothing of it.
            QObject::connect(app, &QGuiApplication::focusWindowChanged, app, [](QWindow* window) {
                if (window != nullptr && window->isVisible())
                    g_requestedActive = nullptr;
            });
        return true;
    }();
    static_cast<void>(watching);
    g_requestedActive = top;
}

HWND SetActiveWindow(HWND window) {
    HWND previous = GetActiveWindow();
    QWidget* top = StateTopLevelOf(window);
    if (top != nullptr) {
        NoteActivationRequest(top);
        top->activateWindow();
    }
    return previous;
}

void SendActivationChange(HWND window, bool active) {
    // The window last activated, the other of the next activation.
    static HWND lastActive = nullptr;
    QWidget* top = StateTopLevelOf(window);
    if (top == nullptr)
        return;
    HWND other = nullptr;
    if (active) {
        other = lastActive != window && IsWindow(lastActive) ? lastActive : nullptr;
        lastActive = window;
    } else {
        other = GetActiveWindow();
    }
    const WORD minimized = top->isMinimized() ? 1 : 0;
    SendMessage(window, WM_ACTIVATE, MAKEWPARAM(active ? WA_ACTIVE : WA_INACTIVE, minimized),
                reinterpret_cast<LPARAM>(other));
}

bool HoldsActivation(HWND window) {
    QWidget* top = StateTopLevelOf(window);
    // A tool window (a tip, a drag's picture) never takes the activation, however it is shown.
    if (top == nullptr || top->testAttribute(Qt::WA_ShowWithoutActivating) ||
        (top->windowFlags() & Qt::WindowDoesNotAcceptFocus) != 0)
        return false;
    QWidget* active = QApplication::activeWindow();
    if (active == top)
        return true;
    return (active == nullptr || !active->isVisible()) && g_requestedActive == top;
}

void PassActivationToOwner(HWND owner) {
    QWidget* top = StateTopLevelOf(owner);
    if (top == nullptr || !top->isVisible() || !IsWindowEnabled(WindowFromWidget(top)))
        return;
    NoteActivationRequest(top);
    top->activateWindow();
}

UINT GetDoubleClickTime() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return 500;
    return static_cast<UINT>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}
