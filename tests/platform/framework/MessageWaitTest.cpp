// A wait for messages without handles: the interface thread sleeps between its looks at the
// messages instead of spinning, and a wait off it sleeps for the time.
#include "platform/framework/MessageWait.h"

#include "tests/support/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {
namespace message_wait_test {

using Clock = std::chrono::steady_clock;

double ThreadProcessorMilliseconds() {
    timespec now = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class MessageWaitTest : public FrameworkTest {};

// On the interface thread each wait sleeps up to its slice and says messages may be waiting; a
// loop of them, as a capture that lets the windows draw makes, leaves the processor idle.
TEST_F(MessageWaitTest, WithoutHandlesTheInterfaceThreadSleepsUntilMessagesMayWait) {
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 1000, QS_ALLINPUT, 0), WAIT_OBJECT_0);
    EXPECT_GE(MillisecondsSince(start), 10);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0), WAIT_TIMEOUT);

    const double processorBefore = ThreadProcessorMilliseconds();
    const Clock::time_point loop = Clock::now();
    int waits = 0;
    while (MillisecondsSince(loop) < 300) {
        (void)MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, 0);
        ++waits;
    }
    EXPECT_LE(waits, 31) << "the waits did not sleep";
    EXPECT_LT(ThreadProcessorMilliseconds() - processorBefore, 100.0)
        << "the thread spun through " << waits << " waits";
}

// Off the interface thread, which has no messages, the wait lasts its whole time, never a part
// of a millisecond less; a wait for ever on nothing is refused.
TEST_F(MessageWaitTest, WithoutHandlesAnotherThreadSleepsForTheTime) {
    DWORD endless = 0;
    std::vector<DWORD> results;
    std::vector<long long> tookMicroseconds;
    std::thread([&] {
        for (DWORD milliseconds : {50u, 7u, 7u, 7u, 7u, 3u, 3u, 3u, 3u}) {
            const Clock::time_point start = Clock::now();
            results.push_back(
                MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, 0));
            tookMicroseconds.push_back(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)
                    .count() -
                milliseconds * 1000LL);
        }
        endless = MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0);
    }).join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], WAIT_TIMEOUT) << "wait " << i;
        EXPECT_GE(tookMicroseconds[i], 0) << "wait " << i << " ended early";
    }
    EXPECT_EQ(endless, WAIT_FAILED);
}

} // namespace message_wait_test
} // namespace
