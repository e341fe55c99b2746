#include "browser/OrderedWorkers.h"

#include <climits>
#include <cstdio>
#include <linux/futex.h>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// Sleeps while the word holds the value (returns at once when it no longer does).
void FutexWait(std::atomic<uint32_t>& word, uint32_t value) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
              nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word, int count) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
              nullptr, 0);
}

} // namespace

COrderedWorkers::~COrderedWorkers() {
    m_stopping.store(true, std::memory_order_release);
    m_news.fetch_add(1, std::memory_order_seq_cst);
    if (m_sleepOnly)
        FutexWake(m_news, INT_MAX);
    else
        m_news.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

bool COrderedWorkers::Start(unsigned threads, size_t window, JobProc proc, const char* name) {
    if (Started() || threads == 0 || window == 0 || proc == nullptr)
        return Started();
    m_slots.reset(new (std::nothrow) Slot[window]);
    if (!m_slots)
        return false;
    m_windowSize = window;
    m_proc = proc;
    try {
        for (unsigned i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] { WorkerLoop(); });
            if (name != nullptr) {
                char text[16];
                std::snprintf(text, sizeof text, "%s-%u", name, i + 1);
                pthread_setname_np(m_threads.back().native_handle(), text);
            }
        }
    } catch (const std::system_error&) {
        // The threads started so far serve.
    } catch (const std::bad_alloc&) {
    }
    return Started();
}

void COrderedWorkers::Submit(void* job) {
    size_t index = m_submitted.load(std::memory_order_relaxed);
    Slot& slot = m_slots[index % m_windowSize];
    slot.job = job;
    slot.done.store(0, std::memory_order_relaxed);
    m_submitted.store(index + 1, std::memory_order_release);
    // Without sleeping workers this costs no system call.
    m_news.fetch_add(1, std::memory_order_seq_cst);
    if (!m_sleepOnly)
        m_news.notify_one();
    else if (m_sleepers.load(std::memory_order_seq_cst) > 0)
        FutexWake(m_news, 1);
}

void COrderedWorkers::WaitForJob(uint32_t news) {
    if (!m_sleepOnly) {
        m_news.wait(news, std::memory_order_acquire);
        return;
    }
    // A job handed out after news was read changed m_news before Submit looked for sleepers:
    // either Submit sees this sleeper, or the futex sees the changed word and returns.
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    FutexWait(m_news, news);
    m_sleepers.fetch_sub(1, std::memory_order_relaxed);
}

void COrderedWorkers::WaitUntilDone(size_t index) {
    Slot& slot = m_slots[index % m_windowSize];
    if (!m_sleepOnly) {
        slot.done.wait(0, std::memory_order_acquire);
        return;
    }
    // Either the worker sees whom the owner waits for after marking the job done, or the owner
    // sees the job done before it sleeps.
    m_ownerWaitsFor.store(index + 1, std::memory_order_seq_cst);
    while (slot.done.load(std::memory_order_seq_cst) == 0)
        FutexWait(slot.done, 0);
    m_ownerWaitsFor.store(0, std::memory_order_relaxed);
}

void COrderedWorkers::JobDone(size_t index) {
    Slot& slot = m_slots[index % m_windowSize];
    if (!m_sleepOnly) {
        slot.done.store(1, std::memory_order_release);
        slot.done.notify_one();
        return;
    }
    slot.done.store(1, std::memory_order_seq_cst);
    if (m_ownerWaitsFor.load(std::memory_order_seq_cst) == index + 1)
        FutexWake(slot.done, 1);
}

void* COrderedWorkers::CollectOldest() {
    if (Pending() == 0)
        return nullptr;
    WaitUntilDone(m_collected);
    return m_slots[m_collected++ % m_windowSize].job;
}

void* COrderedWorkers::CollectOldestIfDone() {
    if (Pending() == 0)
        return nullptr;
    Slot& slot = m_slots[m_collected % m_windowSize];
    if (slot.done.load(std::memory_order_acquire) == 0)
        return nullptr;
    ++m_collected;
    return slot.job;
}

void COrderedWorkers::WorkerLoop() {
    for (;;) {
        uint32_t news = m_news.load(std::memory_order_acquire);
        size_t claimed = m_claimed.load(std::memory_order_relaxed);
        if (claimed < m_submitted.load(std::memory_order_acquire)) {
            if (!m_claimed.compare_exchange_weak(claimed, claimed + 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                continue;
            m_proc(m_slots[claimed % m_windowSize].job);
            JobDone(claimed);
            continue;
        }
        if (m_stopping.load(std::memory_order_acquire))
            return;
        // Sleeps until a job is handed out or the end comes after news was read.
        WaitForJob(news);
    }
}
