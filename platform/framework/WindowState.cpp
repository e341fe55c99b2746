#include "platform/framework/WindowState.h"

#include "platform/framework/WindowSystemPrivate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>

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

QWidget* TopLevelOf(HWND window) {
    QWidget* widget = WidgetFromWindow(window);
    return widget != nullptr ? widget->window() : nullptr;
}

} // namespace

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    QWidget* top = TopLevelOf(window);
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
    QWidget* top = TopLevelOf(window);
    return top != nullptr && top->isMinimized() ? TRUE : FALSE;
}

BOOL CloseWindow(HWND window) {
    QWidget* top = TopLevelOf(window);
    if (top == nullptr)
        return FALSE;
    top->setWindowState(top->windowState() | Qt::WindowMinimized);
    return TRUE;
}

BOOL OpenIcon(HWND window) {
    QWidget* top = TopLevelOf(window);
    if (top == nullptr)
        return FALSE;
    top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    return TRUE;
}

HWND GetActiveWindow() {
    QWidget* active = QApplication::activeWindow();
    return active != nullptr ? WindowFromWidget(active) : nullptr;
}

HWND SetActiveWindow(HWND window) {
    HWND previous = GetActiveWindow();
    QWidget* top = TopLevelOf(window);
    if (top != nullptr)
        top->activateWindow();
    return previous;
}

UINT GetDoubleClickTime() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return 500;
    return static_cast<UINT>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}
