// Threads, events, waits, sleeping and the tick count. Linux forms: a thread is a POSIX thread
// behind a handle; its priority is the thread's own nice value, so raising it above where it
// started needs the privilege to do so and otherwise fails (best effort, as the callers treat
// it).
#pragma once

#include "platform/win32/WinHandle.h"
#include "platform/win32/WinTypes.h"

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD STILL_ACTIVE = 259;

constexpr DWORD CREATE_SUSPENDED = 0x4;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);

// Starts a thread that runs start(parameter); with CREATE_SUSPENDED it waits for ResumeThread
// before start runs. The handle is signalled when the thread has ended and stays valid until
// CloseHandle, which does not stop the thread. The stack size and security attributes are not
// used. The caller never waits for the system to make the thread: one thread of the process
// makes them, in the order asked, and runs start itself when the system makes none. Null with
// the last error set when the request cannot be made (no memory).
HANDLE CreateThread(SECURITY_ATTRIBUTES* securityAttributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);
// Lowers the suspend count; the thread starts when it reaches 0. The previous count, or
// 0xFFFFFFFF for a handle that is not a thread.
DWORD ResumeThread(HANDLE thread);
// THREAD_PRIORITY_... relative to the nice value the thread started with (below normal is 5
// nicer). A thread that has not started yet takes the priority when it starts.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// STILL_ACTIVE while the thread runs, then the value its start routine returned.
[[nodiscard]] BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();
// Stops the synchronous I/O the thread is in, when the thread has said it may be stopped there
// (a CSynchronousIo scope: a folder's listing for a view, not a clean-up's or a name check's):
// a FindFirstFile under way then fails with ERROR_OPERATION_ABORTED. FALSE with ERROR_NOT_FOUND
// when the thread is in no such scope; threads not made by CreateThread never are.
BOOL CancelSynchronousIo(HANDLE thread);

// Marks the calling thread's synchronous I/O as one CancelSynchronousIo may stop, for as long as
// it lives; the I/O asks CancelledHere between its pieces.
class CSynchronousIo {
public:
    CSynchronousIo();
    ~CSynchronousIo();
    CSynchronousIo(const CSynchronousIo&) = delete;
    CSynchronousIo& operator=(const CSynchronousIo&) = delete;

    // Whether the calling thread is in such a scope and CancelSynchronousIo stopped it.
    [[nodiscard]] static bool CancelledHere();

private:
    void* m_thread; // the thread's shared state, null for a thread CreateThread did not make
};

// An event: manual reset stays signalled until ResetEvent; automatic reset lets one waiter
// through and clears itself. Names are not supported (no other process shares them).
HANDLE CreateEvent(SECURITY_ATTRIBUTES* securityAttributes, BOOL manualReset, BOOL initialState,
                   LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WAIT_OBJECT_0 when the thread or event is signalled within the time, WAIT_TIMEOUT when not,
// WAIT_FAILED (last error ERROR_INVALID_HANDLE) for a handle that cannot be waited for.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

void Sleep(DWORD milliseconds);
// Milliseconds of a monotonic clock: they wrap after 49.7 days as on Windows.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
