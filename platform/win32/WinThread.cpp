#include "platform/win32/WinThread.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A kernel object that WaitForSingleObject can wait for.
struct WaitableObject : KernelObject {
    // WAIT_OBJECT_0 or WAIT_TIMEOUT.
    virtual DWORD Wait(DWORD milliseconds) = 0;
};

// Waits on a condition with the Windows timeout convention.
template <class Predicate>
bool WaitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
             DWORD milliseconds, Predicate ready) {
    if (milliseconds == INFINITE) {
        condition.wait(lock, ready);
        return true;
    }
    return condition.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

pid_t CurrentTid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The nice value of a Windows priority, relative to the value the thread started with.
int NiceOffset(int priority) {
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
        return 19;
    case THREAD_PRIORITY_LOWEST:
        return 10;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        return -5;
    case THREAD_PRIORITY_HIGHEST:
        return -10;
    case THREAD_PRIORITY_TIME_CRITICAL:
        return -20;
    default:
        return 0;
    }
}

bool ValidPriority(int priority) {
    return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
           (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
}

// What the thread and its handle share; whichever lets go last frees it.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable changed;
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    DWORD suspendCount = 0;
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    pid_t tid = 0;    // known once the thread runs
    int baseNice = 0; // the nice value the thread started with
    int priority = THREAD_PRIORITY_NORMAL;
    // Synchronous I/O under way on the thread, and whether CancelSynchronousIo stopped it.
    std::atomic<int> ioPending{0};
    std::atomic<bool> ioCancelled{false};

    // Applies the priority to the running thread; false with errno set when refused.
    bool ApplyPriority(int wanted) {
        int nice = std::clamp(baseNice + NiceOffset(wanted), -20, 19);
        return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
    }
};

struct ThreadObject final : WaitableObject {
    std::shared_ptr<ThreadState> state;

    BOOL Close() override {
        state.reset();
        return TRUE;
    }
    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock<std::mutex> lock(state->mutex);
        return WaitFor(state->changed, lock, milliseconds, [&] { return state->finished; })
                   ? WAIT_OBJECT_0
                   : WAIT_TIMEOUT;
    }
};

struct EventObject final : WaitableObject {
    std::mutex mutex;
    std::condition_variable changed;
    bool manualReset = false;
    bool signalled = false;

    BOOL Close() override { return TRUE; }
    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (!WaitFor(changed, lock, milliseconds, [&] { return signalled; }))
            return WAIT_TIMEOUT;
        if (!manualReset)
            signalled = false;
        return WAIT_OBJECT_0;
    }
};

// The state of the thread that runs, for its synchronous I/O; null on threads CreateThread did
// not make.
thread_local ThreadState* t_thread = nullptr;

// Runs the thread's start routine on the calling thread: one of its own (own), or the thread
// maker's when the system made none (below), which then keeps its own priority.
void RunThread(const std::shared_ptr<ThreadState>& state, bool own) {
    t_thread = state.get();
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->tid = CurrentTid();
        state->baseNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(state->tid));
        if (state->priority != THREAD_PRIORITY_NORMAL &&
            (!own || !state->ApplyPriority(state->priority)))
            state->priority = THREAD_PRIORITY_NORMAL;
        state->changed.wait(lock, [&] { return state->suspendCount == 0; });
    }
    DWORD code = state->start(state->parameter);
    t_thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->exitCode = code;
        state->finished = true;
    }
    state->changed.notify_all();
}

void* ThreadMain(void* argument) {
    // The thread's own reference keeps the state alive after its handle is closed.
    std::shared_ptr<ThreadState> state(
        std::move(*static_cast<std::shared_ptr<ThreadState>*>(argument)));
    delete static_cast<std::shared_ptr<ThreadState>*>(argument);
    RunThread(state, true);
    return nullptr;
}

// Starts a system thread that nobody joins; 0, or the error pthread_create gave.
[[nodiscard]] int StartDetached(void* (*routine)(void*), void* argument) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    const int result = pthread_create(&id, &attributes, routine, argument);
    pthread_attr_destroy(&attributes);
    return result;
}

// The system makes a thread under its loader's lock, which any thread's start and every library
// load also take; a thread of low priority that holds it on a busy machine held a window's thread
// that started a task for up to half a second. So threads are made by one thread of the
// process's own, in the order asked: CreateThread hands the request over and returns. When the
// system makes no thread, the maker runs the start routine itself, so that the work and its end
// still come.
class ThreadMaker {
public:
    // False when the maker itself cannot be made.
    [[nodiscard]] static bool Hand(std::shared_ptr<ThreadState>* handOver) {
        ThreadMaker* maker = Instance();
        if (maker == nullptr)
            return false;
        {
            std::lock_guard<std::mutex> lock(maker->m_mutex);
            maker->m_requests.push_back(handOver);
        }
        maker->m_asked.notify_one();
        return true;
    }

private:
    static ThreadMaker* Instance() {
        // Made at the first request, by the thread that asks, and never ended: it may still have
        // requests to serve while the process leaves. A forked child has none of its parent's
        // threads, the maker neither: its first request makes its own.
        static Slot* const slot = NewSlot();
        if (slot == nullptr)
            return nullptr;
        std::lock_guard<std::mutex> lock(slot->mutex);
        if (slot->maker == nullptr)
            slot->maker = Make();
        return slot->maker;
    }
    struct Slot {
        std::mutex mutex;
        ThreadMaker* maker = nullptr;
    };
    static Slot* NewSlot() {
        static Slot* made = nullptr;
        made = new (std::nothrow) Slot;
        if (made != nullptr)
            (void)::pthread_atfork([] { made->mutex.lock(); }, [] { made->mutex.unlock(); },
                                   [] {
                                       made->maker = nullptr;
                                       made->mutex.unlock();
                                   });
        return made;
    }
    static ThreadMaker* Make() {
        auto* maker = new (std::nothrow) ThreadMaker;
        if (maker == nullptr)
            return nullptr;
        if (StartDetached(Serve, maker) != 0) {
            delete maker;
            return nullptr;
        }
        return maker;
    }
    static void* Serve(void* argument) {
        auto* maker = static_cast<ThreadMaker*>(argument);
        pthread_setname_np(pthread_self(), "orvx-threads");
        for (;;) {
            std::shared_ptr<ThreadState>* handOver = nullptr;
            {
                std::unique_lock<std::mutex> lock(maker->m_mutex);
                maker->m_asked.wait(lock, [&] { return !maker->m_requests.empty(); });
                handOver = maker->m_requests.front();
                maker->m_requests.pop_front();
            }
            if (StartDetached(ThreadMain, handOver) != 0) {
                std::shared_ptr<ThreadState> state(std::move(*handOver));
                delete handOver;
                RunThread(state, false);
            }
        }
        return nullptr;
    }

    std::mutex m_mutex;
    std::condition_variable m_asked;
    std::deque<std::shared_ptr<ThreadState>*> m_requests;
};

template <class T> T* ToObject(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* object = dynamic_cast<T*>(static_cast<KernelObject*>(handle));
    if (object == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* thread = new (std::nothrow) ThreadObject;
    std::shared_ptr<ThreadState> state(new (std::nothrow) ThreadState);
    auto* handOver = new (std::nothrow) std::shared_ptr<ThreadState>(state);
    if (thread == nullptr || state == nullptr || handOver == nullptr) {
        delete thread;
        delete handOver;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    state->start = start;
    state->parameter = parameter;
    state->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    thread->state = state;

    if (!ThreadMaker::Hand(handOver)) {
        delete handOver;
        delete thread;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId != nullptr) {
        // The system's id is known once the thread runs; callers only ever log it.
        *threadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(thread));
    }
    return thread;
}

[[nodiscard]] DWORD ResumeThread(HANDLE handle) {
    ThreadObject* thread = ToObject<ThreadObject>(handle);
    if (thread == nullptr)
        return 0xFFFFFFFFu;
    DWORD previous;
    {
        std::lock_guard<std::mutex> lock(thread->state->mutex);
        previous = thread->state->suspendCount;
        if (previous > 0)
            --thread->state->suspendCount;
    }
    thread->state->changed.notify_all();
    return previous;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    ThreadObject* thread = ToObject<ThreadObject>(handle);
    if (thread == nullptr)
        return FALSE;
    if (!ValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(thread->state->mutex);
    ThreadState& state = *thread->state;
    if (state.finished)
        return TRUE;
    if (state.tid != 0 && !state.ApplyPriority(priority)) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    state.priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    ThreadObject* thread = ToObject<ThreadObject>(handle);
    if (thread == nullptr)
        return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard<std::mutex> lock(thread->state->mutex);
    return thread->state->priority;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    ThreadObject* thread = ToObject<ThreadObject>(handle);
    if (thread == nullptr)
        return FALSE;
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(thread->state->mutex);
    *exitCode = thread->state->exitCode;
    return TRUE;
}

[[nodiscard]] DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(CurrentTid());
}

BOOL CancelSynchronousIo(HANDLE handle) {
    ThreadObject* thread = ToObject<ThreadObject>(handle);
    if (thread == nullptr)
        return FALSE;
    ThreadState& state = *thread->state;
    if (state.ioPending.load(std::memory_order_acquire) == 0) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    state.ioCancelled.store(true, std::memory_order_release);
    return TRUE;
}

CSynchronousIo::CSynchronousIo() : m_thread(t_thread) {
    if (auto* state = static_cast<ThreadState*>(m_thread)) {
        state->ioCancelled.store(false, std::memory_order_relaxed);
        state->ioPending.fetch_add(1, std::memory_order_acq_rel);
    }
}

CSynchronousIo::~CSynchronousIo() {
    if (auto* state = static_cast<ThreadState*>(m_thread))
        state->ioPending.fetch_sub(1, std::memory_order_acq_rel);
}

bool CSynchronousIo::CancelledHere() {
    const ThreadState* state = t_thread;
    return state != nullptr && state->ioPending.load(std::memory_order_acquire) > 0 &&
           state->ioCancelled.load(std::memory_order_acquire);
}

HANDLE CreateEvent(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (name != nullptr && name[0] != '\0') {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto* event = new (std::nothrow) EventObject;
    if (event == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    SetLastError(ERROR_SUCCESS);
    return event;
}

BOOL SetEvent(HANDLE handle) {
    EventObject* event = ToObject<EventObject>(handle);
    if (event == nullptr)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        event->signalled = true;
    }
    if (event->manualReset)
        event->changed.notify_all();
    else
        event->changed.notify_one();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    EventObject* event = ToObject<EventObject>(handle);
    if (event == nullptr)
        return FALSE;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    WaitableObject* object = ToObject<WaitableObject>(handle);
    if (object == nullptr)
        return WAIT_FAILED;
    return object->Wait(milliseconds);
}

void Sleep(DWORD milliseconds) {
    struct timespec delay;
    delay.tv_sec = milliseconds / 1000;
    delay.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

ULONGLONG GetTickCount64() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u +
           static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

[[nodiscard]] DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}
