/*
 * Turns points in a grid's client area into Qt mouse events and hands them over with sendEvent,
 * which returns only after the receiver has handled them. A click is a press and then a release,
 * and what the press opened decides who gets the release.
 */
#include "tests/support/PropertyGridInput.h"

#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

void SendGridMouse(CMFCPropertyGridCtrl& grid, QEvent::Type type, CPoint at) {
    QWidget* widget = WidgetFromWindow(grid.m_hWnd);
    const QPointF local(at.x, at.y);
    // Qt reports the buttons still held after the event, so a release carries none.
    QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void ClickGrid(CMFCPropertyGridCtrl& grid, CPoint at) {
    SendGridMouse(grid, QEvent::MouseButtonPress, at);
    // While a list is open the toolkit hands the mouse to it, wherever the pointer is.
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) {
        SendGridMouse(grid, QEvent::MouseButtonRelease, at);
        return;
    }
    // The screen position stays that of the press, so in the popup's coordinates it may fall
    // outside the popup.
    const QPointF global = WidgetFromWindow(grid.m_hWnd)->mapToGlobal(QPointF(at.x, at.y));
    QMouseEvent release(QEvent::MouseButtonRelease, popup->mapFromGlobal(global), global,
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &release);
}

CPoint GridValuePoint(CMFCPropertyGridCtrl& grid, CMFCPropertyGridProperty* property) {
    const CRect row = property->GetRect();
    // With a left column 120 wide and a row from 40 to 60 this gives (130, 50).
    return CPoint(grid.GetLeftColumnWidth() + 10, (row.top + row.bottom) / 2);
}
