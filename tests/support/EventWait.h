#pragma once

// Waiting for the application's events without spinning: what a test waits for arrives as an
// event (a posted message, a timer, a socket's data), and a loop that only polled would keep a
// processor busy for the whole wait, which the other tests of the run then lack.
#include <QCoreApplication>
#include <QTimer>

// Runs the events that are waiting, then sleeps until another arrives or the time passes, and
// runs those. A condition that no event announces is seen at most that time late.
inline void WaitForEvents(int milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (milliseconds <= 0)
        return;
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(milliseconds);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
