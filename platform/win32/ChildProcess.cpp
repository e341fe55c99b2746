#include "platform/win32/ChildProcess.h"

#include "platform/win32/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

// Settings values and the like are short; a program that talks on without end is cut off.
constexpr size_t kOutputLimit = size_t{1} << 20;
// How long a killed child is waited for before it is left to the system.
constexpr int64_t kKilledGraceMs = 1000;

// In nanoseconds, as the clock gives them: a clock read in whole milliseconds would let a
// deadline set late in one pass up to a millisecond before its time.
int64_t NowNs() {
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

CDeadline::CDeadline(int64_t milliseconds) : m_end(NowNs() + milliseconds * 1000000) {}

int64_t CDeadline::LeftMs() const {
    const int64_t left = m_end - NowNs();
    // A part of a millisecond left counts as one, so that a wait for what is left ends at the
    // deadline, not before it.
    return left > 0 ? (left + 999999) / 1000000 : 0;
}

bool WaitForChild(pid_t child, const CDeadline& deadline, int* status) {
    int ended = 0;
    // The wait is on the process's descriptor where the kernel has them: most children end
    // within a millisecond of being asked, and a sleep between looks would cost every call that.
    const CFileDescriptor handle(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    for (;;) {
        const pid_t done = ::waitpid(child, &ended, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            // Reaped elsewhere: how it ended is not known, and counts as no success.
            if (status != nullptr)
                *status = done == child ? ended : -1;
            return true;
        }
        const int64_t left = deadline.LeftMs();
        if (left == 0)
            return false;
        if (handle.get() >= 0) {
            pollfd wait = {handle.get(), POLLIN, 0};
            (void)::poll(&wait, 1, static_cast<int>(left));
        } else {
            ::usleep(static_cast<useconds_t>(std::min<int64_t>(left, 5) * 1000));
        }
    }
}

bool KillChild(pid_t child, int64_t graceMs) {
    ::kill(child, SIGKILL);
    return WaitForChild(child, CDeadline(graceMs));
}

bool ChildRun::Succeeded() const {
    return started && !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ChildRun RunChild(const std::vector<std::string>& arguments, const CDeadline& deadline) {
    ChildRun run;
    if (arguments.empty() || deadline.Passed())
        return run;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return run;
    const CFileDescriptor reading(ends[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0)
        return run;
    run.started = true;
    // The output ends when every holder of the pipe's other end closed it; a process the child
    // left behind may hold it on, so the child's own end stops the reading too, once what it
    // wrote is read.
    const CFileDescriptor handle(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    bool childEnded = false;
    for (;;) {
        const int64_t left = deadline.LeftMs();
        if (left == 0)
            break;
        pollfd wait[2] = {{reading.get(), POLLIN, 0}, {handle.get(), POLLIN, 0}};
        const nfds_t count = handle.get() >= 0 && !childEnded ? 2 : 1;
        // Once the child ended, only what is already in the pipe is read.
        const int ready = ::poll(wait, count, childEnded ? 0 : static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (count == 2 && (wait[1].revents & POLLIN) != 0)
            childEnded = true;
        if ((wait[0].revents & (POLLIN | POLLHUP)) == 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(reading.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (run.output.size() < kOutputLimit)
            run.output.append(buffer, static_cast<size_t>(got));
    }
    // A child that closed its output may still be running: its end is waited for within the
    // same deadline.
    if (!WaitForChild(child, deadline, &run.status)) {
        run.timedOut = true;
        KillChild(child, kKilledGraceMs);
    }
    return run;
}
