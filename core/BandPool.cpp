#include "core/BandPool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

struct CBandPool::Shared {
    // Taken by the thread in Run, to hand out a loop and to wait for its end, and by every band
    // thread, to wait for a loop and to report its part of it done. Nobody holds it while work
    // runs.
    std::mutex lock;
    std::condition_variable wake;     // band threads wait here for a loop, or for the close
    std::condition_variable finished; // the thread in Run waits here for the band threads
    uint64_t generation = 0;          // one more for every loop handed out
    int32_t workers = 0;
    int32_t pending = 0; // band threads of the current loop still working
    BandWork work = nullptr;
    void* context = nullptr;
    bool busy = false;
    bool closing = false;
    std::vector<std::thread> threads;

    void Serve(int32_t index) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return closing || generation != seen; });
            if (closing)
                return;
            seen = generation;
            if (index >= workers)
                continue;
            const BandWork job = work;
            void* const argument = context;
            guard.unlock();
            job(argument, index);
            guard.lock();
            if (--pending == 0)
                finished.notify_one();
        }
    }
};

CBandPool::CBandPool(int32_t threads) : m_shared(std::make_unique<Shared>()) {
    const int32_t wanted = std::max(threads, 1);
    try {
        m_shared->threads.reserve(static_cast<size_t>(wanted - 1));
        for (int32_t index = 1; index < wanted; ++index) {
            m_shared->threads.emplace_back(
                [shared = m_shared.get(), index] { shared->Serve(index); });
            // Thread names hold 15 characters: "orvx-band-" and up to five digits.
            char name[16];
            std::snprintf(name, sizeof name, "orvx-band-%d", static_cast<int>(index % 100000));
            pthread_setname_np(m_shared->threads.back().native_handle(), name);
        }
    } catch (const std::system_error&) {
        // The threads started so far make the pool.
    } catch (const std::bad_alloc&) {
    }
    m_threadCount = 1 + static_cast<int32_t>(m_shared->threads.size());
}

CBandPool::~CBandPool() {
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->closing = true;
    }
    m_shared->wake.notify_all();
    for (std::thread& thread : m_shared->threads)
        thread.join();
}

int32_t CBandPool::Run(int32_t workers, BandWork work, void* context) {
    workers = std::clamp(workers, 1, m_threadCount);
    Shared& shared = *m_shared;
    if (workers > 1) {
        std::lock_guard<std::mutex> guard(shared.lock);
        if (shared.busy) {
            workers = 1;
        } else {
            shared.busy = true;
            shared.workers = workers;
            shared.pending = workers - 1;
            shared.work = work;
            shared.context = context;
            ++shared.generation;
        }
    }
    if (workers == 1) {
        work(context, 0);
        return 1;
    }
    shared.wake.notify_all();
    work(context, 0);
    std::unique_lock<std::mutex> guard(shared.lock);
    shared.finished.wait(guard, [&] { return shared.pending == 0; });
    shared.busy = false;
    shared.work = nullptr;
    shared.context = nullptr;
    return workers;
}

namespace {

std::atomic<int32_t> g_processorOverride{0};

// The process's pool and the processor count it was made for. Never destroyed: an image freed
// by another object's destructor at exit may still run a loop.
struct PoolHolder {
    // Taken by any thread that starts a loop (to fetch the pool) and by the hook's caller.
    std::mutex lock;
    std::shared_ptr<CBandPool> pool;
    int32_t madeFor = 0;
};

PoolHolder& Holder() {
    static auto* holder = new PoolHolder;
    return *holder;
}

} // namespace

int32_t GetProcessorCount() {
    const int32_t forced = g_processorOverride.load(std::memory_order_relaxed);
    if (forced > 0)
        return forced;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    return static_cast<int32_t>(std::max(std::thread::hardware_concurrency(), 1u));
}

void SetProcessorCountOverride(int32_t processors) {
    g_processorOverride.store(std::max(processors, 0), std::memory_order_relaxed);
}

std::shared_ptr<CBandPool> AcquireBandPool() {
    PoolHolder& holder = Holder();
    const int32_t processors = GetProcessorCount();
    std::lock_guard<std::mutex> guard(holder.lock);
    if (holder.pool == nullptr || holder.madeFor != processors) {
        try {
            holder.pool = std::make_shared<CBandPool>(processors);
            holder.madeFor = processors;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return holder.pool;
}
