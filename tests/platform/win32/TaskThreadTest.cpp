#include "platform/win32/TaskThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
namespace task_thread_test {

pid_t Tid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

std::string ThreadName(pid_t tid) {
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(TaskThread, TheBodyRunsUnderItsNameAtItsPriorityFromItsFirstLine) {
    struct Case {
        const char* name;
        int priority;
        int niceSteps;
        const char* seen;
    };
    const Case kCases[] = {
        {"thumbnails", THREAD_PRIORITY_BELOW_NORMAL, 5, "thumbnails"},
        {"normal", THREAD_PRIORITY_NORMAL, 0, "normal"},
        {"a name longer than fifteen bytes", THREAD_PRIORITY_LOWEST, 10, "a name longer t"},
    };
    const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(Tid()));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string name;
        int nice = -100;
        CTaskThread thread;
        ASSERT_TRUE(thread.Start(c.name, c.priority, [&] {
            name = ThreadName(Tid());
            nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(Tid()));
        }));
        thread.Join();
        EXPECT_FALSE(thread.IsStarted());
        EXPECT_EQ(name, c.seen);
        EXPECT_EQ(nice, std::min(base + c.niceSteps, 19));
    }
}

TEST(TaskThread, TheOwnerWaitsForTheThreadBeforeItGoes) {
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
    {
        CTaskThread thread;
        ASSERT_TRUE(thread.Start("waited", THREAD_PRIORITY_NORMAL, [&] {
            while (!release)
                usleep(1000);
            ended = true;
        }));
        EXPECT_TRUE(thread.IsRunning());
        EXPECT_EQ(thread.Wait(20), static_cast<DWORD>(WAIT_TIMEOUT));
        release = true;
    }
    EXPECT_TRUE(ended) << "the thread outlived its owner";
}

} // namespace task_thread_test
} // namespace
