#include "platform/framework/TaskService.h"

#include "core/ErrorCodes.h"

#include <chrono>
#include <thread>

int32_t CTaskProgress::Begin(int32_t total) {
    m_total.store(total, std::memory_order_relaxed);
    m_position.store(0, std::memory_order_relaxed);
    return 0;
}

uint32_t CTaskProgress::Step(int32_t) {
    if (m_token != nullptr && m_token->IsCancelled())
        return ERR_CANCELLED;
    m_position.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int CTaskProgress::Percent() const {
    const int64_t total = Total();
    if (total <= 0)
        return 0;
    const int64_t position = Position();
    if (position <= 0)
        return 0;
    return position >= total ? 100 : static_cast<int>(position * 100 / total);
}

void CTaskProgress::Reset() {
    m_total.store(0, std::memory_order_relaxed);
    m_position.store(0, std::memory_order_relaxed);
}

CTask::~CTask() {
    m_cancel.Cancel();
    JoinThread();
}

void CTask::JoinThread() {
    // A run past its last touch of this object is let go, not waited for: what is left of its
    // thread (the end of its closure and of the thread itself) uses nothing of the owner, and
    // a busy machine gives a below-normal thread its last turn late.
    if (m_ended.load(std::memory_order_acquire)) {
        m_thread.Release();
        return;
    }
    // A run whose work has returned is posting its completion message, its last act here: the
    // owner may be handling that message already, if posting it woke the owner's thread on the
    // run's own processor. Only that last act is waited for, not the rest of the thread.
    if (m_done.load(std::memory_order_acquire) && m_thread.IsStarted()) {
        while (!m_ended.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        m_thread.Release();
        return;
    }
    // A run told to stop may be inside a call that hears no token (a folder of a million names
    // being listed): its synchronous I/O is stopped as the wait goes on, as often as it starts.
    if (m_cancel.IsCancelled() && m_thread.IsStarted()) {
        while (m_thread.Wait(0) == WAIT_TIMEOUT) {
            (void)CancelSynchronousIo(m_thread.Handle());
            (void)m_thread.Wait(kIoCancelInterval);
        }
    }
    m_thread.Join();
}

bool CTask::Start(const TaskStart& start, Work work) {
    // A run still going is superseded: it hears so before it is waited for.
    m_cancel.Cancel();
    JoinThread();
    m_cancel.Reset();
    m_progress.Reset();
    m_done.store(false, std::memory_order_release);
    m_ended.store(false, std::memory_order_release);
    m_result.store(0, std::memory_order_release);
    // The start record is copied: the caller's may be a temporary.
    return m_thread.Start(start.name, start.priority,
                          [this, start, work = std::move(work)] { Run(start, work); });
}

uint32_t CTask::RunInPlace(const TaskStart& start, const Work& work) {
    m_cancel.Cancel();
    JoinThread();
    m_cancel.Reset();
    m_progress.Reset();
    m_done.store(false, std::memory_order_release);
    m_ended.store(false, std::memory_order_release);
    return Run(start, work);
}

uint32_t CTask::Run(const TaskStart& start, const Work& work) {
    const uint32_t code = work ? work(m_cancel, &m_progress) : 0;
    m_result.store(code, std::memory_order_release);
    m_done.store(true, std::memory_order_release);
    if (start.owner != nullptr && start.doneMessage != 0)
        PostMessage(start.owner, start.doneMessage, static_cast<WPARAM>(code), start.doneParam);
    // The run's last touch of this object.
    m_ended.store(true, std::memory_order_release);
    return code;
}
