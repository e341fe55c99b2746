// Background work of the user interface, one way for every window: a CTask runs a piece of work
// on a thread of its own (named, at a priority: CTaskThread), hands it a cancel token that the
// decoder, copy or extraction underneath polls, lets it report progress through one channel
// that the user-interface thread reads, and posts a completion message to an owner window when
// it ends.
//
// Locks: a task holds none while it runs; its own state is atomics and the thread's handle,
// which only the owning (user-interface) thread touches.
#pragma once

#include "core/CancelToken.h"
#include "core/ProgressSink.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/TaskThread.h"

#include <atomic>
#include <cstdint>
#include <functional>

// The progress channel: the work reports into it as into any progress sink, from its own
// thread; the user-interface thread reads the last position (a progress dialog's timer). Every
// Step polls the task's token first, so work that knows only progress sinks hears a cancel.
class CTaskProgress final : public CProgressSink {
public:
    explicit CTaskProgress(const CancelToken* token) : m_token(token) {}

    int32_t Begin(int32_t total) override;
    uint32_t Step(int32_t position) override;
    void End() override {}
    [[nodiscard]] bool CancelAsked() override {
        return m_token != nullptr && m_token->IsCancelled();
    }
    [[nodiscard]] const CancelToken* SharedCancel() const override { return m_token; }

    // Any thread. The position counts the steps taken since Begin: readers differ in what they
    // pass to Step, but every one steps once per unit of the total it announced.
    int32_t Total() const { return m_total.load(std::memory_order_relaxed); }
    int32_t Position() const { return m_position.load(std::memory_order_relaxed); }
    // 0 to 100; 0 while no total is known.
    int Percent() const;
    void Reset();

private:
    const CancelToken* m_token;
    std::atomic<int32_t> m_total{0};
    std::atomic<int32_t> m_position{0};
};

struct TaskStart {
    const char* name = "orvx-task";
    int priority = THREAD_PRIORITY_BELOW_NORMAL;
    // When both are set, doneMessage is posted to owner as the work ends, with the work's code
    // as wParam and doneParam as lParam. A window gone by then misses it quietly.
    HWND owner = nullptr;
    UINT doneMessage = 0;
    LPARAM doneParam = 0;
};

class CTask {
public:
    // The work: its code (0 for success) goes into the completion message and Result.
    using Work = std::function<uint32_t(const CancelToken& cancel, CProgressSink* progress)>;

    CTask() : m_progress(&m_cancel) {}
    // Cancels and waits: the work never outlives the object that owns it. A run that has ended
    // (its completion message posted) is not waited for: the work's closure, destroyed on its
    // thread after that, must hold nothing whose end touches the owner.
    ~CTask();
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    // Cancels a previous run and waits for it, then starts work on a thread of its own. False (the
    // last error set) when no thread can be made; nothing has run then, and RunInPlace is the
    // fallback.
    [[nodiscard]] bool Start(const TaskStart& start, Work work);
    // The same work on the calling thread, completion message included: for when no thread can
    // be made, or the work must not wait for one.
    uint32_t RunInPlace(const TaskStart& start, const Work& work);

    // Any thread.
    void Cancel() { m_cancel.Cancel(); }
    bool IsCancelled() const { return m_cancel.IsCancelled(); }
    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    // Valid once IsDone.
    uint32_t Result() const { return m_result.load(std::memory_order_acquire); }

    // Without limit: a part that waits for its work to end says so in its own rules. After a
    // Cancel the wait also stops the synchronous I/O the work is in (CancelSynchronousIo).
    void Wait() { JoinThread(); }
    // Waits for the work, then clears its cancel: the token is fresh again for the same code
    // called outside a run.
    void WaitAndClear() {
        JoinThread();
        m_cancel.Reset();
    }
    // WAIT_OBJECT_0 or WAIT_TIMEOUT.
    DWORD Wait(DWORD milliseconds) const { return m_thread.Wait(milliseconds); }
    bool IsRunning() const { return m_thread.IsRunning(); }
    // For waits on the thread together with window messages.
    HANDLE Handle() const { return m_thread.Handle(); }

    const CancelToken& Token() const { return m_cancel; }
    CTaskProgress& Progress() { return m_progress; }

private:
    // How often a wait for a cancelled run stops the synchronous I/O its thread is in.
    static constexpr DWORD kIoCancelInterval = 5;

    uint32_t Run(const TaskStart& start, const Work& work);
    void JoinThread();

    CancelToken m_cancel;
    CTaskProgress m_progress;
    std::atomic<bool> m_done{false};
    // Set after the completion message: the run touches this object no more.
    std::atomic<bool> m_ended{false};
    std::atomic<uint32_t> m_result{0};
    CTaskThread m_thread;
};
