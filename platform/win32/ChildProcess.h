// Running another program with a time limit. One deadline stands over all of a command's steps,
// the wait for each process's end included, so a tool that hangs, or closes its output and runs
// on, holds the caller no longer than the deadline; a process still running then is killed.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// A point on the monotonic clock that several steps share.
class CDeadline {
public:
    explicit CDeadline(int64_t milliseconds);
    // What is left of it, 0 once it passed.
    [[nodiscard]] int64_t LeftMs() const;
    [[nodiscard]] bool Passed() const { return LeftMs() == 0; }

private:
    int64_t m_end; // nanoseconds of the monotonic clock
};

// Waits for the child to end, at most until the deadline, and reaps it; true once reaped (its
// wait status in status when given). A child that is already gone counts as reaped, with the
// status -1, which is no normal exit.
[[nodiscard]] bool WaitForChild(pid_t child, const CDeadline& deadline, int* status = nullptr);

// Kills the child and reaps it, waiting at most graceMs for the system to let it go (a process
// stuck in the kernel on a device may outlive even a kill); true once reaped.
bool KillChild(pid_t child, int64_t graceMs);

struct ChildRun {
    bool started = false;
    bool timedOut = false;
    int status = 0;     // the wait status, once it ended by itself
    std::string output; // its standard output, the first MiB of it
    // Started, ended in time and exited with 0.
    [[nodiscard]] bool Succeeded() const;
};

// Runs a program found on PATH with its arguments (no shell), its standard input and error on
// /dev/null, and collects its standard output until it ends or the deadline passes; then it is
// killed. A deadline that passed already starts nothing.
[[nodiscard]] ChildRun RunChild(const std::vector<std::string>& arguments,
                                const CDeadline& deadline);
