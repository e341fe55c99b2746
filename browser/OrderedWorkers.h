// A few threads that run jobs handed to them in order, while the thread that hands them out
// collects the finished jobs in that same order: the work of many small jobs runs side by side,
// and everything that follows from each job (what is shown, what is written down) still happens
// on the owner's thread in the order it would have had one job at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class COrderedWorkers {
public:
    // Runs one job on a worker thread. It must not touch anything the owner's thread uses
    // meanwhile.
    using JobProc = void (*)(void* job);

    COrderedWorkers() = default;
    COrderedWorkers(const COrderedWorkers&) = delete;
    COrderedWorkers& operator=(const COrderedWorkers&) = delete;
    // Runs the jobs handed out and stops the threads; jobs not collected stay uncollected.
    ~COrderedWorkers();

    // Starts the threads, at most window jobs handed out and not yet collected; with a name the
    // threads are called "<name>-1", "<name>-2"... (15 characters at most, as the system keeps
    // them). The threads take the priority of the thread that starts them. False when no thread
    // could be started: the owner then does the work itself.
    [[nodiscard]] bool Start(unsigned threads, size_t window, JobProc proc,
                             const char* name = nullptr);
    // Before Start: every wait, the owner's and the idle workers', goes to sleep at once instead
    // of first spinning and yielding the processor a few times. A spin answers a job that ends
    // within microseconds sooner; sleeping costs no processor time while there is nothing to do.
    void SetWaitsWithoutSpinning(bool sleep) { m_sleepOnly = sleep; }
    unsigned ThreadCount() const { return static_cast<unsigned>(m_threads.size()); }
    [[nodiscard]] bool Started() const { return !m_threads.empty(); }

    // Jobs handed out and not yet collected.
    size_t Pending() const { return m_submitted.load(std::memory_order_relaxed) - m_collected; }
    [[nodiscard]] bool Full() const { return Pending() >= m_windowSize; }

    // Hands out a job; the window must not be full.
    void Submit(void* job);
    // The oldest job not yet collected, once it has run (waiting for it); null when none is
    // pending.
    void* CollectOldest();
    // The same without waiting: null when the oldest has not run yet.
    void* CollectOldestIfDone();
    // Waits until the job offset places after the oldest not yet collected has run (offset less
    // than Pending()), so that the jobs before it can be collected mostly without a wait each.
    void WaitUntilRun(size_t offset) { WaitUntilDone(m_collected + offset); }

private:
    void WorkerLoop();

    void WaitForJob(uint32_t news);
    void WaitUntilDone(size_t index);
    void JobDone(size_t index);

    struct Slot {
        void* job = nullptr;
        // 0 or 1; a word, so that the owner can sleep on it.
        std::atomic<uint32_t> done{0};
    };
    std::vector<std::thread> m_threads;
    std::unique_ptr<Slot[]> m_slots;
    size_t m_windowSize = 0;
    JobProc m_proc = nullptr;
    // Counts of jobs handed out (by the owner), taken by a worker and collected (by the owner):
    // slot n % window holds job n. The owner never waits for the workers to hand out a job, and
    // a worker sleeps only when there is nothing to take.
    std::atomic<size_t> m_submitted{0};
    std::atomic<size_t> m_claimed{0};
    size_t m_collected = 0;
    // Changed whenever there is something new for sleeping workers: a job, or the end.
    std::atomic<uint32_t> m_news{0};
    std::atomic<bool> m_stopping{false};
    bool m_sleepOnly = false;
    // Without spinning: the workers asleep on m_news, and the job the owner sleeps on plus one
    // (0: none), so that only a wake someone waits for costs a system call.
    std::atomic<uint32_t> m_sleepers{0};
    std::atomic<size_t> m_ownerWaitsFor{0};
};
