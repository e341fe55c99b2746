// The ordered worker pool with both kinds of waits: jobs that end out of order are still
// collected in the order they were handed out, each once, and a pool whose workers sleep stops.
#include "browser/OrderedWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {
namespace ordered_workers_test {

struct Job {
    int number = 0;
    std::atomic<int> runs{0};
};

// Later jobs often end first: every third one takes a little while.
void RunJob(void* data) {
    Job* job = static_cast<Job*>(data);
    if (job->number % 3 == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    job->runs.fetch_add(1);
}

TEST(OrderedWorkersTest, JobsAreCollectedInTheOrderHandedOutWithEitherWait) {
    for (bool sleep : {false, true}) {
        SCOPED_TRACE(sleep ? "waits sleep at once" : "waits spin first");
        constexpr int kJobs = 2000;
        std::vector<Job> jobs(kJobs);
        COrderedWorkers workers;
        workers.SetWaitsWithoutSpinning(sleep);
        ASSERT_TRUE(workers.Start(4, 8, RunJob));
        int handedOut = 0;
        int collected = 0;
        while (collected < kJobs) {
            // Alternates between filling the window and taking what is done, with and without
            // waiting, so that both the owner and the workers go to sleep now and then.
            while (handedOut < kJobs && !workers.Full()) {
                jobs[handedOut].number = handedOut;
                workers.Submit(&jobs[handedOut]);
                ++handedOut;
                if (handedOut % 100 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            void* done =
                collected % 2 == 0 ? workers.CollectOldest() : workers.CollectOldestIfDone();
            if (done == nullptr)
                continue;
            Job* job = static_cast<Job*>(done);
            ASSERT_EQ(job->number, collected);
            ASSERT_EQ(job->runs.load(), 1);
            ++collected;
        }
        EXPECT_EQ(workers.CollectOldest(), nullptr);
    }
}

TEST(OrderedWorkersTest, APoolWhoseWorkersSleepStopsWithJobsLeftUncollected) {
    for (bool sleep : {false, true}) {
        SCOPED_TRACE(sleep ? "waits sleep at once" : "waits spin first");
        std::vector<Job> jobs(3);
        {
            COrderedWorkers workers;
            workers.SetWaitsWithoutSpinning(sleep);
            ASSERT_TRUE(workers.Start(3, 4, RunJob));
            // The workers have gone to sleep by now.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (Job& job : jobs)
                workers.Submit(&job);
        }
        for (const Job& job : jobs)
            EXPECT_EQ(job.runs.load(), 1);
    }
}

} // namespace ordered_workers_test
} // namespace
