// Row work on several threads: one set of band threads for the whole process, sized to the
// processors it may run on, that takes the bands of one row loop at a time. The thread that
// starts a loop works as band worker 0 beside them, so a pool of n threads starts n - 1.
//
// A loop that finds the threads busy with another loop (another thread's operation, or an
// operation started from inside a band) runs on its own thread alone instead of waiting: no
// loop ever waits for another, and nothing nests.
#pragma once

#include <cstdint>
#include <memory>

class CBandPool {
public:
    // What one worker runs: worker is 0 on the calling thread, 1 .. workers - 1 on band threads.
    using BandWork = void (*)(void* context, int32_t worker);

    // threads counts the calling thread; the others start here, named "orvx-band-N". Where the
    // system refuses a thread the pool is smaller.
    explicit CBandPool(int32_t threads);
    ~CBandPool();
    CBandPool(const CBandPool&) = delete;
    CBandPool& operator=(const CBandPool&) = delete;

    // The calling thread and the band threads started.
    int32_t ThreadCount() const { return m_threadCount; }

    // Runs work(context, w) once for every w in 0 .. workers - 1 (workers cut to ThreadCount()),
    // each on its own thread, and returns when all have returned; the answer is how many ran.
    // While another loop holds the band threads only worker 0 runs, here, and the answer is 1:
    // the work must then do every band itself.
    int32_t Run(int32_t workers, BandWork work, void* context);

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
    int32_t m_threadCount = 1;
};

// The processors this process may run on (its affinity mask), at least 1; the hook's figure
// while one is set.
int32_t GetProcessorCount();
// Test and benchmark hook: the processor count the band pool is sized by; 0 restores the
// system's. The pool is made anew at the next loop; loops under way keep the old one.
void SetProcessorCountOverride(int32_t processors);

// The process's pool, made at first use with GetProcessorCount() threads. A loop holds the
// answer for as long as it runs.
std::shared_ptr<CBandPool> AcquireBandPool();
