#include "platform/framework/MessageWait.h"

#include "platform/win32/WinError.h"

#include <QApplication>
#include <QCursor>
#include <QThread>

#include <chrono>

namespace {

constexpr DWORD kMessageSlice = 10;

bool OnGuiThread() {
    QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

} // namespace

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD,
                                  DWORD) {
    bool messages = OnGuiThread();
    // No handles is a wait for the messages alone, or for the time off the interface thread,
    // which has none: one that would never end is refused.
    if ((count > 0 && handles == nullptr) ||
        (count == 0 && !messages && milliseconds == INFINITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Whole milliseconds of a tick count would end a wait up to one early.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            DWORD state = WaitForSingleObject(handles[i], 0);
            if (state == WAIT_FAILED)
                return WAIT_FAILED;
            if (state == WAIT_OBJECT_0)
                return WAIT_OBJECT_0 + i;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        const std::chrono::microseconds limit = std::chrono::milliseconds(milliseconds);
        if (milliseconds != INFINITE && elapsed >= limit)
            return WAIT_TIMEOUT;
        DWORD slice = messages ? kMessageSlice : INFINITE;
        if (milliseconds != INFINITE) {
            // The rest rounded up, so the last sleep does not fall short of the time.
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(limit - elapsed).count();
            if (rest < static_cast<long long>(slice))
                slice = static_cast<DWORD>(rest);
        }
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
