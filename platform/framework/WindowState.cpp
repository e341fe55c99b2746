#include "platform/framework/WindowState.h"

#include "platform/framework/WindowSystemPrivate.h"
#include "platform/framework/XConnection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QWindow>

#include <cstdlib>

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

namespace {

// Who holds the X server's keyboard focus: this program, no program (none, the root, or a
// window of the window manager's own: a frame the focus fell back to, or the window it parks
// the focus on when no client has it), or another program.
enum class FocusHolder { kProgram, kNobody, kOtherProgram, kUnknown };

// The clients' windows are told apart by the resource-id base the server gave each connection.
uint32_t ResourceBase(const xcb_setup_t* setup, xcb_window_t window) {
    return window & ~setup->resource_id_mask;
}

// The window the window manager names on the root as its own (_NET_SUPPORTING_WM_CHECK); none
// without one.
xcb_window_t WindowManagerWindow(xcb_connection_t* connection, xcb_window_t root) {
    static const char kName[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
    const xcb_atom_t check = atom != nullptr ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(atom);
    if (check == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = XCB_WINDOW_NONE;
    if (property != nullptr && property->format == 32 &&
        xcb_get_property_value_length(property) >= 4)
        window = *static_cast<const xcb_window_t*>(xcb_get_property_value(property));
    std::free(property);
    return window;
}

FocusHolder XFocusHolder(xcb_connection_t* connection) {
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (reply == nullptr)
        return FocusHolder::kUnknown;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    const xcb_window_t root = QtXRoot(connection);
    if (focus == XCB_WINDOW_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root)
        return FocusHolder::kNobody;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (ResourceBase(setup, focus) == setup->resource_id_base)
        return FocusHolder::kProgram;
    const xcb_window_t manager = WindowManagerWindow(connection, root);
    if (manager != XCB_WINDOW_NONE && ResourceBase(setup, focus) == ResourceBase(setup, manager))
        return FocusHolder::kNobody;
    return FocusHolder::kOtherProgram;
}

} // namespace

void HandActivationBack(HWND window, HWND owner) {
    QWidget* top = StateTopLevelOf(owner);
    QWidget* going = StateTopLevelOf(window);
    if (top == nullptr || going == nullptr || top == going || !top->isVisible() ||
        !IsWindowEnabled(WindowFromWidget(top)))
        return;
    // The toolkit hears of the focus late: a window of the program that has it, though hidden
    // since, or an activation asked for the window that goes and still on its way, both say the
    // program holds the activation.
    const bool held = QGuiApplication::focusWindow() != nullptr || HoldsActivation(window);
    xcb_connection_t* connection = QtXConnection();
    QWindow* handle = top->windowHandle();
    if (connection == nullptr || handle == nullptr || top->isMinimized()) {
        if (held)
            PassActivationToOwner(owner);
        return;
    }
    switch (XFocusHolder(connection)) {
    case FocusHolder::kProgram:
        break;
    case FocusHolder::kNobody:
    case FocusHolder::kUnknown:
        if (!held)
            return;
        break;
    case FocusHolder::kOtherProgram:
        // The user went to another program meanwhile: it keeps the keyboard.
        return;
    }
    // The focus goes over before the window unmaps, so that the server never reverts it and
    // the window manager's fallback, which skips an owner whose modal window it still manages,
    // plays no part. The current time: the toolkit's last timestamp may predate the window
    // manager's latest focus change, and the server ignores a focus request older than that.
    NoteActivationRequest(top);
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT,
                        static_cast<xcb_window_t>(handle->winId()), XCB_CURRENT_TIME);
    xcb_flush(connection);
}

void PassActivationToOwner(HWND owner) {
    QWidget* top = StateTopLevelOf(owner);
    if (top == nullptr || !top->isVisible() || !IsWindowEnabled(WindowFromWidget(top)))
        return;
    // The toolkit hears of the focus late: a window that still seems active may have lost the
    // keyboard to another program's window the user went to meanwhile, which keeps it.
    if (xcb_connection_t* connection = QtXConnection();
        connection != nullptr && XFocusHolder(connection) == FocusHolder::kOtherProgram)
        return;
    NoteActivationRequest(top);
    top->activateWindow();
}

UINT GetDoubleClickTime() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return 500;
    return static_cast<UINT>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}
