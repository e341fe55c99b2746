// Waiting while the window messages of the calling thread keep flowing, and the wait cursor.
#pragma once

#include "platform/framework/WinUser.h"
#include "platform/win32/WinThread.h"

constexpr DWORD QS_ALLINPUT = 0x04FF;
constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

// Waits until one of the handles is signalled (WAIT_OBJECT_0 + its index), the time has run out
// (WAIT_TIMEOUT), or messages may be waiting for the calling thread (WAIT_OBJECT_0 + count): on
// the user-interface thread the wait ends every 10 ms so the caller can dispatch them, as Qt
// gives a kernel wait no wake-up for them. No handles (count 0) waits for the messages or the
// time alone. WAIT_FAILED for a bad handle, and for a wait without handles that could never end
// (no time, off the user-interface thread).
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                  DWORD wakeMask, DWORD flags);

// Shows the wait cursor over the program's windows while it lives.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool m_shown;
};
