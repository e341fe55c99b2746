// Timing shared by the text and hex view benchmarks: the best of a few runs with their spread,
// and the process's heap and resident memory.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <unistd.h>

struct BenchTiming {
    double best = 1e30;
    double worst = 0;
    // (worst - best) / best, in percent.
    double Spread() const { return best > 0 ? (worst - best) / best * 100 : 0; }
};

// Runs work runs times; prepare, outside the time, before each.
template <class Work, class Prepare> BenchTiming TimeBestOf(int runs, Work work, Prepare prepare) {
    BenchTiming timing;
    for (int run = 0; run < runs; ++run) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        timing.best = std::min(timing.best, seconds);
        timing.worst = std::max(timing.worst, seconds);
    }
    return timing;
}

// The bytes the heap has handed out and not taken back.
inline size_t HeapInUse() {
    return mallinfo2().uordblks;
}

// The process's resident memory in bytes.
inline size_t ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

[[noreturn]] inline void BenchFail(const char* program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program, what.c_str());
    std::exit(1);
}
