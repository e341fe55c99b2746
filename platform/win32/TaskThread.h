// The one way the program starts a thread of its own: named (the name shows in a debugger, in
// top and in a sanitizer's report) and at a priority, with an owner that waits for it before
// anything the thread uses goes away, or lets it go with all it uses (Release). User-interface
// work goes through CTask (platform/framework/TaskService.h), which adds a cancel token,
// progress and a completion message on top; headless libraries (an extraction, a folder watch)
// use this directly.
//
// Not every thread goes through here: core's CBandPool and browser's COrderedWorkers keep their
// own threads, since they are data-parallel pools whose workers split one piece of work and
// live as long as the pool.
#pragma once

#include "platform/win32/WinThread.h"

#include <functional>

class CTaskThread {
public:
    CTaskThread() = default;
    // Waits without limit: a thread never outlives what it was started to work on.
    ~CTaskThread();
    CTaskThread(const CTaskThread&) = delete;
    CTaskThread& operator=(const CTaskThread&) = delete;

    // Starts body on a new thread called name (Linux keeps the first 15 bytes) at the priority
    // (THREAD_PRIORITY_...; best effort, as SetThreadPriority). A thread still held is waited for
    // first. The thread is made without the caller waiting (CreateThread); False, with the last
    // error set, when not even that can be asked: the caller then runs the work in place where it
    // can.
    [[nodiscard]] bool Start(const char* name, int priority, std::function<void()> body);
    // WAIT_OBJECT_0 once the thread has ended (at once when none was started), else
    // WAIT_TIMEOUT.
    DWORD Wait(DWORD milliseconds = INFINITE) const;
    // Waits without limit and lets go of the thread.
    void Join();
    // Lets go of the thread without waiting: for a body that owns all it uses and may run on
    // after its owner has gone (a folder watch that a new selection replaces).
    void Release();
    bool IsStarted() const { return m_handle != nullptr; }
    bool IsRunning() const { return m_handle != nullptr && Wait(0) == WAIT_TIMEOUT; }
    // The handle to wait on together with window messages; owned by this object.
    HANDLE Handle() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};
