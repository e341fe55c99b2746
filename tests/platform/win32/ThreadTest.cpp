/*
 * Checks threads and events made through the Win32 calls against what the Linux kernel reports.
 * The tests start ProbeThread with a Probe on their own stack; the thread writes its findings
 * there and the test reads them through atomics, so a test must not return while its thread can
 * still touch the Probe. Waits that should succeed get a scaled limit, while waits that should
 * time out are kept short.
 */
#include "platform/win32/Win32.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace thread_test {

// Shared by a test and its thread. The nice value starts at -100, outside the kernel's range of
// -20 to 19, so a thread that never stored its own is noticed.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<int> nice{-100};
    HANDLE release = nullptr;          // the thread waits for it before it ends
    std::atomic<bool> released{false}; // its wait is over: it touches the event no more
};

// The nice value is stored before the run is counted, so whoever sees runs at 1 can read it. When
// an event is given, setting released is the last use of the Probe, which lets the test free both
// once it sees the flag.
DWORD ProbeThread(LPVOID parameter) {
    auto* probe = static_cast<Probe*>(parameter);
    probe->nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    ++probe->runs;
    if (probe->release != nullptr) {
        WaitForSingleObject(probe->release, INFINITE);
        probe->released = true;
    }
    // Must differ from STILL_ACTIVE, or an ended thread would look like a running one.
    return 42;
}

TEST(ThreadTest, SuspendedThreadStartsOnResumeAtItsPriority) {
    Probe probe;
    // Starting suspended leaves time to set the priority before the body's first line reads it.
    HANDLE thread = CreateThread(nullptr, 0, ProbeThread, &probe, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    // The expected value is relative to the test's own nice value, which a new thread inherits.
    // With a base of 0 the thread should see 5; with 16 it should see 19, the kernel's limit.
    int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_EQ(probe.runs, 0) << "a suspended thread ran";
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // The return value is the suspend count before the call, so 1 means that this call let the
    // thread go.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, static_cast<DWORD>(ScaledTestTime(5000))), WAIT_OBJECT_0);
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(probe.nice, std::min(base + 5, 19)) << "below normal is five steps nicer";
    // The handle is still open, so the priority and exit code can be read after the thread has
    // ended.
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // An ended thread stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(ThreadTest, ClosingTheHandleLeavesTheThreadRunning) {
    Probe probe;
    probe.release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, ProbeThread, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Waiting for the count makes sure the body has begun; it cannot end before the event is set,
    // so the handle is closed on a living thread.
    while (probe.runs == 0)
        Sleep(1);
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(probe.release);
    // The thread finishes on its own; the event must outlive its wait. A wait of a fixed time
    // would free it under a thread still leaving the wait on a loaded machine.
    while (!probe.released)
        Sleep(1);
    CloseHandle(probe.release);
}

TEST(ThreadTest, EventsResetManuallyOrByAWait) {
    // The second argument asks for a manual reset and the third gives the first state: this event
    // starts unset, the next one set.
    HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE automatic = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "a manual event stays set";
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT) << "one waiter goes through";

    // A wait that times out must not come back early, so the elapsed time has a lower bound; an
    // upper one would fail on a busy machine.
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(automatic, 120), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - start, 120u);
    CloseHandle(manual);
    CloseHandle(automatic);

    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Events with a name are refused.
    EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, "shared-name"), nullptr);
}

// A forked child has only the thread that forked: the threads it starts are its own to make.
TEST(ThreadTest, AForkedChildStartsThreadsOfItsOwn) {
    // Making and ending a thread before the fork means the child is copied from a process that has
    // already started threads.
    Probe parent;
    HANDLE before = CreateThread(nullptr, 0, ProbeThread, &parent, 0, nullptr);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(WaitForSingleObject(before, static_cast<DWORD>(ScaledTestTime(5000))), WAIT_OBJECT_0);
    CloseHandle(before);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code, since a failed expectation recorded in its copy of
    // the test would not reach the parent. _exit keeps it from running the parent's exit handlers
    // and flushing copied output buffers.
    if (child == 0) {
        Probe probe;
        HANDLE thread = CreateThread(nullptr, 0, ProbeThread, &probe, 0, nullptr);
        const bool ended =
            thread != nullptr &&
            WaitForSingleObject(thread, static_cast<DWORD>(ScaledTestTime(5000))) == WAIT_OBJECT_0;
        ::_exit(ended && probe.runs == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child's thread did not run and end";
}

} // namespace thread_test
} // namespace
