// A few threads that run jobs handed to them in order, while the thread that hands them out
// collects the finished jobs in that same order: the work of many small jobs runs side by side,
// and everything that follows from each job (what is shown, what is written down) still happens
// on the owner's thread in the order it would have had one job at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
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
    // Waits for the jobs still running; jobs not collected are dropped uncollected.
    ~COrderedWorkers();

    // Starts the threads, at most window jobs handed out and not yet collected. False when no
    // thread could be started: the owner then does the work itself.
    bool Start(unsigned threads, size_t window, JobProc proc);
    bool Started() const { return !m_threads.empty(); }

    // Jobs handed out and not yet collected.
    size_t Pending() const { return m_submitted - m_collected; }
    bool Full() const { return Pending() >= m_slots.size(); }

    // Hands out a job; the window must not be full.
    void Submit(void* job);
    // The oldest job not yet collected, once it has run (waiting for it); null when none is
    // pending.
    void* CollectOldest();
    // The same without waiting: null when the oldest has not run yet.
    void* CollectOldestIfDone();

private:
    void WorkerLoop();

    struct Slot {
        void* job = nullptr;
        bool done = false;
    };
    std::vector<std::thread> m_threads;
    std::vector<Slot> m_slots;
    JobProc m_proc = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_jobDone;
    // Counts of jobs handed out, taken by a worker and collected: slot n % window holds job n.
    size_t m_submitted = 0;
    size_t m_claimed = 0;
    size_t m_collected = 0;
    unsigned m_idleWorkers = 0;
    bool m_ownerWaiting = false;
    bool m_stopping = false;
};
