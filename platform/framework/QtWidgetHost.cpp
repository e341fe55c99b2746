/*
 * Puts a Qt widget into a framework window and keeps it the size of the client area. An event
 * filter on the host does the resizing, and parenting ties the lifetimes: the host owns the
 * widget, and the widget owns the filter.
 */
#include "platform/framework/QtWidgetHost.h"

#include "platform/framework/WindowSystemPrivate.h"

#include <QEvent>
#include <QPointer>

namespace {

// Keeps the hosted widget on the host's client area (the host less its live scroll bars).
class HostedWidgetPlacer : public QObject {
public:
    HostedWidgetPlacer(HWND window, QWidget* widget)
        : QObject(widget), m_window(window), m_widget(widget) {}

    void Place() {
        const WindowRecord* record = FindWindowRecord(m_window);
        if (record == nullptr || m_widget == nullptr)
            return;
        const QSize client = ClientAreaSize(record);
        m_widget->setGeometry(0, 0, client.width(), client.height());
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The base class result is returned afterwards, so the host still handles the event
        // itself.
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            Place();
        return QObject::eventFilter(watched, event);
    }

private:
    HWND m_window;
    QPointer<QWidget> m_widget;
};

} // namespace

QWidget* HostQtWidget(HWND window, QWidget* widget) {
    QWidget* host = WidgetFromWindow(window);
    if (host == nullptr || widget == nullptr) {
        // Ownership passes in with the call, so the widget is deleted on failure too.
        delete widget;
        return nullptr;
    }
    widget->setParent(host);
    auto* placer = new HostedWidgetPlacer(window, widget);
    host->installEventFilter(placer);
    // Placed before it is shown, so it first appears at its final size.
    placer->Place();
    widget->show();
    return widget;
}
