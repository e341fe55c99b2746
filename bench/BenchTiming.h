// Timing of benchmark work by wall clock and by CPU time (user and system, of this process or of
// a child process), collected over several runs so that a figure is the best run with the
// spread of all of them beside it; and the process's heap and resident memory. On a machine that
// others load, the CPU times are the steadier figures: they leave out the time spent waiting for a
// processor.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <string>
#include <vector>

namespace bench {

struct RunTimes {
    std::vector<double> wall; // seconds
    std::vector<double> cpu;  // seconds

    static double Best(const std::vector<double>& runs) {
        return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end());
    }
    static double Worst(const std::vector<double>& runs) {
        return runs.empty() ? 0 : *std::max_element(runs.begin(), runs.end());
    }
    double BestWall() const { return Best(wall); }
    double BestCpu() const { return Best(cpu); }

    // "12.3 ms (12.3-14.0)": the best run and the range of all runs.
    static std::string Describe(const std::vector<double>& runs) {
        char text[64];
        std::snprintf(text, sizeof text, "%7.1f ms (%.1f-%.1f)", Best(runs) * 1e3, Best(runs) * 1e3,
                      Worst(runs) * 1e3);
        return text;
    }
};

inline double ProcessCpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// Runs work once and adds its times to samples.
template <typename Work> void TimeInProcess(RunTimes& samples, Work&& work) {
    const double cpuStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    samples.wall.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    samples.cpu.push_back(ProcessCpuSeconds() - cpuStart);
}

// How TimeProcess starts its child: its standard output to a file (else inherited), and held to
// the first `processors` processors this process may use (0: all of them).
struct ProcessOptions {
    std::string output;
    int processors = 0;
};

// Runs a program (found on PATH) with its arguments as a whole process and adds its wall time
// and its CPU time to samples; false when it could not run or did not exit with 0.
//
// The child is spawned (vfork-style, sharing the parent's memory until it execs), not forked: a
// fork copies this process's page tables into the child and leaves every page of the parent
// copy-on-write, so the peer's figure would carry the size of the benchmark process and the
// benchmark's own next run would pay a page fault for each page it writes again.
inline bool TimeProcess(RunTimes& samples, const std::vector<std::string>& arguments,
                        const ProcessOptions& options = {}) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child takes the processors of the thread that spawns it: this thread's are narrowed
    // for the spawn and given back after it.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    cpu_set_t held;
    CPU_ZERO(&held);
    if (options.processors > 0) {
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < options.processors; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &held);
                ++taken;
            }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, options.output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    if (options.processors > 0 && sched_setaffinity(0, sizeof held, &held) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    if (options.processors > 0)
        sched_setaffinity(0, sizeof allowed, &allowed);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return false;
    samples.wall.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    samples.cpu.push_back(seconds(usage.ru_utime) + seconds(usage.ru_stime));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The load average over the last minute, for printing beside a figure taken on a shared machine.
inline std::string LoadNow() {
    double load[3] = {};
    char text[32] = "load ?";
    if (getloadavg(load, 3) == 3)
        std::snprintf(text, sizeof text, "load %.2f", load[0]);
    return text;
}

} // namespace bench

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
