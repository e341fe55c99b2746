// Timing of benchmark work by wall clock and by CPU time (user and system, of this process or of
// a child process), collected over several runs so that a figure is the best run with the
// spread of all of them beside it. On a machine that others load, the CPU times are the steadier
// figures: they leave out the time spent waiting for a processor.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

struct Samples {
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
template <typename Work> void TimeInProcess(Samples& samples, Work&& work) {
    const double cpuStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    samples.wall.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    samples.cpu.push_back(ProcessCpuSeconds() - cpuStart);
}

// Runs a program (found on PATH) with its arguments as a whole process and adds its wall time
// and its CPU time to samples; false when it could not run or did not exit with 0.
inline bool TimeProcess(Samples& samples, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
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

} // namespace bench
