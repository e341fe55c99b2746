#include "browser/OrderedWorkers.h"

#include <system_error>

COrderedWorkers::~COrderedWorkers() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_workReady.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

bool COrderedWorkers::Start(unsigned threads, size_t window, JobProc proc) {
    if (Started() || threads == 0 || window == 0 || proc == nullptr)
        return Started();
    try {
        m_slots.resize(window);
        m_proc = proc;
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
        // The threads started so far serve.
    } catch (const std::bad_alloc&) {
    }
    return Started();
}

void COrderedWorkers::Submit(void* job) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Slot& slot = m_slots[m_submitted % m_slots.size()];
        slot.job = job;
        slot.done = false;
        ++m_submitted;
        wake = m_idleWorkers > 0;
    }
    if (wake)
        m_workReady.notify_one();
}

void* COrderedWorkers::CollectOldest() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_collected == m_submitted)
        return nullptr;
    Slot& slot = m_slots[m_collected % m_slots.size()];
    while (!slot.done) {
        m_ownerWaiting = true;
        m_jobDone.wait(lock);
        m_ownerWaiting = false;
    }
    ++m_collected;
    return slot.job;
}

void* COrderedWorkers::CollectOldestIfDone() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_collected == m_submitted)
        return nullptr;
    Slot& slot = m_slots[m_collected % m_slots.size()];
    if (!slot.done)
        return nullptr;
    ++m_collected;
    return slot.job;
}

void COrderedWorkers::WorkerLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (m_claimed == m_submitted && !m_stopping) {
            ++m_idleWorkers;
            m_workReady.wait(lock);
            --m_idleWorkers;
        }
        if (m_claimed == m_submitted)
            return;
        size_t index = m_claimed++ % m_slots.size();
        void* job = m_slots[index].job;
        lock.unlock();
        m_proc(job);
        lock.lock();
        m_slots[index].done = true;
        if (m_ownerWaiting)
            m_jobDone.notify_one();
    }
}
