/*
 * Processes the Qt events waiting now and tells the caller whether the application is still
 * running.
 */
#include "platform/framework/MessagePump.h"

#include <QCoreApplication>

BOOL AfxPumpWaitingMessages() {
    if (QCoreApplication::instance() == nullptr || QCoreApplication::closingDown())
        return FALSE;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return QCoreApplication::closingDown() ? FALSE : TRUE;
}
