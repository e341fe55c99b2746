/*
 * Passes a name and a callable to a new thread in one heap record, and holds the thread's handle
 * until it is waited for or let go. Start fills the record and the thread's entry function takes
 * it over. Join and Release both null the handle, so a null handle means that no thread is held.
 */
#include "platform/win32/TaskThread.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinHandle.h"

#include <cstring>
#include <memory>
#include <new>
#include <pthread.h>
#include <string>

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

DWORD TaskThreadMain(LPVOID parameter) {
    // Takes over the record that Start let go of, so it is freed once the body has returned.
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    // The kernel refuses names of 16 bytes or more.
    char name[16] = {};
    // Copies at most 15 bytes; the zeroed array supplies the terminator.
    std::strncpy(name, start->name.c_str(), sizeof name - 1);
    pthread_setname_np(pthread_self(), name);
    start->body();
    return 0;
}

} // namespace

CTaskThread::~CTaskThread() {
    Join();
}

bool CTaskThread::Start(const char* name, int priority, std::function<void()> body) {
    Join();
    std::unique_ptr<ThreadStart> start(
        new (std::nothrow) ThreadStart{name != nullptr ? name : "", std::move(body)});
    if (start == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // Started suspended, so the body runs at its priority from its first instruction.
    HANDLE thread =
        CreateThread(nullptr, 0, TaskThreadMain, start.get(), CREATE_SUSPENDED, nullptr);
    if (thread == nullptr)
        return false;
    // The new thread owns the record from here; when CreateThread fails, the unique_ptr still
    // frees it.
    start.release();
    if (priority != THREAD_PRIORITY_NORMAL)
        (void)SetThreadPriority(thread, priority); // best effort: a refused raise runs at normal
    ResumeThread(thread);
    m_handle = thread;
    return true;
}

DWORD CTaskThread::Wait(DWORD milliseconds) const {
    if (m_handle == nullptr)
        return WAIT_OBJECT_0;
    return WaitForSingleObject(m_handle, milliseconds);
}

void CTaskThread::Join() {
    if (m_handle == nullptr)
        return;
    WaitForSingleObject(m_handle, INFINITE);
    CloseHandle(m_handle);
    m_handle = nullptr;
}

void CTaskThread::Release() {
    if (m_handle == nullptr)
        return;
    CloseHandle(m_handle);
    m_handle = nullptr;
}
