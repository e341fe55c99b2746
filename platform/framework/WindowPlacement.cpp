/*
 * Reads and changes the maximized state of the top-level Qt window around a handle, and finds the
 * window under a screen point.
 */
#include "platform/framework/WindowPlacement.h"

#include "platform/framework/WindowSystemPrivate.h"

#include <QApplication>
#include <QWidget>

namespace {

QWidget* TopLevelOf(HWND window) {
    QWidget* widget = WidgetFromWindow(window);
    return widget != nullptr ? widget->window() : nullptr;
}

} // namespace

BOOL IsZoomed(HWND window) {
    QWidget* top = TopLevelOf(window);
    return top != nullptr && top->isMaximized() ? TRUE : FALSE;
}

BOOL MaximizeWindow(HWND window) {
    QWidget* top = TopLevelOf(window);
    if (top == nullptr)
        return FALSE;
    // Only these two bits change, so other states such as full screen stay. Minimized has to go as
    // well, or the window would remain an icon.
    top->setWindowState((top->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    return TRUE;
}

BOOL RestoreWindow(HWND window) {
    QWidget* top = TopLevelOf(window);
    if (top == nullptr)
        return FALSE;
    top->setWindowState(top->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    return TRUE;
}

HWND WindowFromPoint(POINT point) {
    // Qt knows only the program's own widgets, so a point over another program's window finds
    // nothing: wheel turns never leave the program.
    for (QWidget* widget = QApplication::widgetAt(QPoint(point.x, point.y)); widget != nullptr;
         widget = widget->parentWidget())
        if (HWND window = WindowFromWidget(widget))
            return window;
    return nullptr;
}
