#include "platform/framework/MessageWait.h"

#include "platform/win32/WinError.h"

#include <QApplication>
#include <QCursor>
#include <QThread>

namespace {

constexpr DWORD kMessageSlice = 10;

bool OnGuiThread() {
    QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

} // namespace

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD,
                                  DWORD) {
    if (count == 0 || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    bool messages = OnGuiThread();
    ULONGLONG start = GetTickCount64();
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            DWORD state = WaitForSingleObject(handles[i], 0);
            if (state == WAIT_FAILED)
                return WAIT_FAILED;
            if (state == WAIT_OBJECT_0)
                return WAIT_OBJECT_0 + i;
        }
        ULONGLONG elapsed = GetTickCount64() - start;
        if (milliseconds != INFINITE && elapsed >= milliseconds)
            return WAIT_TIMEOUT;
        DWORD slice = messages ? kMessageSlice : INFINITE;
        if (milliseconds != INFINITE && milliseconds - elapsed < slice)
            slice = static_cast<DWORD>(milliseconds - elapsed);
        if (count == 1) {
            if (WaitForSingleObject(handles[0], slice) == WAIT_OBJECT_0)
                return WAIT_OBJECT_0;
        } else {
            Sleep(slice < kMessageSlice ? slice : kMessageSlice);
        }
        if (messages)
            return WAIT_OBJECT_0 + count;
    }
}

CWaitCursor::CWaitCursor() : m_shown(qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (m_shown)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

CWaitCursor::~CWaitCursor() {
    if (m_shown)
        QApplication::restoreOverrideCursor();
}
