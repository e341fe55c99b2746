#include "platform/win32/TaskThread.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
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

// The system makes a thread under its loader's lock, which a library being relocated on another
// thread holds: on a busy machine a plugin loaded by a starved thread held a window's thread
// that started a task for up to half a second. The start hands the thread's making over; the
// body runs once the load lets the loader go.
TEST(TaskThread, AStartDoesNotWaitForALibraryTheSystemIsLoading) {
    // The library's load tells descriptor 1001 it holds the loader and waits for a byte on 1000.
    int release[2];
    int begun[2];
    ASSERT_EQ(::pipe(release), 0);
    ASSERT_EQ(::pipe(begun), 0);
    ASSERT_EQ(::dup2(release[0], 1000), 1000);
    ASSERT_EQ(::dup2(begun[1], 1001), 1001);
    std::atomic<bool> released{false};
    auto letGo = [&] {
        if (!released.exchange(true)) {
            ASSERT_EQ(::write(release[1], "x", 1), 1);
        }
    };
    // The process's thread maker is made by the first start, as the program's own first task
    // makes it while it starts.
    CTaskThread first;
    ASSERT_TRUE(first.Start("first", THREAD_PRIORITY_NORMAL, [] {}));
    first.Join();
    // Without the hand-over the start waits for the load: the test lets it go after a while. No
    // thread can be made while the load holds the loader, this one's neither.
    std::thread watchdog([&] {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledTestTime(1000));
        while (!released && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        letGo();
    });
    void* library = nullptr;
    std::thread loader([&] { library = ::dlopen(ORVALIX_SLOW_RELOCATION_LIBRARY, RTLD_NOW); });
    pollfd loading = {begun[0], POLLIN, 0};
    const bool held = ::poll(&loading, 1, static_cast<int>(ScaledTestTime(10000))) == 1;

    std::atomic<bool> ran{false};
    const auto start = std::chrono::steady_clock::now();
    CTaskThread thread;
    const bool started =
        thread.Start("after a load", THREAD_PRIORITY_BELOW_NORMAL, [&] { ran = true; });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    const bool letGoBefore = released;
    letGo();
    watchdog.join();
    loader.join();
    thread.Join();
    ASSERT_TRUE(held) << "the library's load never began";
    ASSERT_TRUE(started);
    EXPECT_FALSE(letGoBefore) << "the start waited " << took << " ms for the library's load";
    EXPECT_LT(took, ScaledTestTime(250));
    EXPECT_TRUE(ran);
    ASSERT_NE(library, nullptr) << ::dlerror();
    EXPECT_EQ(reinterpret_cast<int (*)()>(::dlsym(library, "SlowRelocationCall"))(), 42);
    ::dlclose(library);
    for (int descriptor : {release[0], release[1], begun[0], begun[1], 1000, 1001})
        ::close(descriptor);
}

} // namespace task_thread_test
} // namespace
