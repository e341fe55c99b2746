#include "browser/OrderedWorkers.h"

#include <cstdio>
#include <new>
#include <pthread.h>
#include <system_error>

COrderedWorkers::~COrderedWorkers() {
    m_stopping.store(true, std::memory_order_release);
    m_news.fetch_add(1, std::memory_order_release);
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
    slot.done.store(false, std::memory_order_relaxed);
    m_submitted.store(index + 1, std::memory_order_release);
    // Without sleeping workers this costs no system call.
    m_news.fetch_add(1, std::memory_order_release);
    m_news.notify_one();
}

void* COrderedWorkers::CollectOldest() {
    if (Pending() == 0)
        return nullptr;
    Slot& slot = m_slots[m_collected % m_windowSize];
    slot.done.wait(false, std::memory_order_acquire);
    ++m_collected;
    return slot.job;
}

void* COrderedWorkers::CollectOldestIfDone() {
    if (Pending() == 0)
        return nullptr;
    Slot& slot = m_slots[m_collected % m_windowSize];
    if (!slot.done.load(std::memory_order_acquire))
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
            Slot& slot = m_slots[claimed % m_windowSize];
            m_proc(slot.job);
            slot.done.store(true, std::memory_order_release);
            slot.done.notify_one();
            continue;
        }
        if (m_stopping.load(std::memory_order_acquire))
            return;
        // Sleeps until a job is handed out or the end comes after news was read.
        m_news.wait(news, std::memory_order_acquire);
    }
}
