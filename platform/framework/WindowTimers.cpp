// Window timers over Qt timers: a tick is WM_TIMER to the window, or a call of the timer's
// procedure.

#include "platform/framework/WindowSystemPrivate.h"

#include "platform/framework/WinApp.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return 0;
    QTimer*& timer = record->timers[id];
    if (timer == nullptr) {
        timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [window, id, proc] {
            // A tick that comes while an operation runs is dropped, as the pump drops WM_TIMER.
            if (AfxInOperation())
                return;
            if (proc != nullptr)
                proc(window, WM_TIMER, id, static_cast<DWORD>(QDateTime::currentMSecsSinceEpoch()));
            else
                SendMessage(window, WM_TIMER, id, 0);
        });
    }
    timer->start(static_cast<int>(std::max<UINT>(elapse, 1)));
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return FALSE;
    auto it = record->timers.find(id);
    if (it == record->timers.end())
        return FALSE;
    it->second->stop();
    it->second->deleteLater();
    record->timers.erase(it);
    return TRUE;
}
