// Programs run with one deadline over the whole run: what a tool prints, how it ended, and that a
// tool that hangs, or closes its output and runs on, is killed once the deadline passes.
#include "platform/win32/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <unistd.h> // environ
#include <vector>

namespace {
namespace child_process_test {

// The process ids a script wrote into the file, one a line.
std::vector<pid_t> PidsIn(const std::string& path) {
    std::string text;
    std::vector<pid_t> pids;
    if (!ReadWholeFile(path, text))
        return pids;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pids.push_back(static_cast<pid_t>(std::stol(text.substr(start, end - start))));
        start = end + 1;
    }
    return pids;
}

bool Running(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// A deadline passes no sooner than its time after it was set, wherever in a millisecond that was.
TEST(ChildProcess, ADeadlinePassesNoSoonerThanItsTime) {
    for (int i = 0; i < 200; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const CDeadline deadline(1);
        while (!deadline.Passed()) {
        }
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        ASSERT_GE(took, 1000) << "at the " << i + 1 << ". deadline";
    }
}

TEST(ChildProcess, ATableOfToolsEndsByItselfOrAtTheDeadlineKilled) {
    constexpr int64_t kDeadlineMs = 400;
    // A hung tool's sleep outlasts every margin below: a run that waited for it would show.
    struct Case {
        const char* name;
        std::string script;
        bool succeeded;
        bool timedOut;
        std::string output;
        bool tookTheDeadline;
    };
    const std::string pids = UniqueTestPath(".pids");
    const Case cases[] = {
        {"prints and ends", "echo one; echo two", true, false, "one\ntwo\n", false},
        {"fails", "echo no; exit 3", false, false, "no\n", false},
        {"hangs with its output open", "echo $$ >> " + pids + "; echo started; exec sleep 60",
         false, true, "started\n", true},
        {"closes its output and runs on",
         "echo $$ >> " + pids + "; echo started; exec >&-; exec sleep 60", false, true, "started\n",
         true},
        // What it left running holds the output, but the tool itself has ended.
        {"leaves a process holding its output", "sleep 60 & echo $! >> " + pids + "; echo done",
         true, false, "done\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const ChildRun run = RunChild({"sh", "-c", c.script}, CDeadline(kDeadlineMs));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.Succeeded(), c.succeeded);
        EXPECT_EQ(run.timedOut, c.timedOut);
        EXPECT_EQ(run.output, c.output);
        if (c.tookTheDeadline)
            EXPECT_GE(took, kDeadlineMs);
        else
            EXPECT_LT(took, kDeadlineMs) << "the tool's own end ends the run";
        EXPECT_LT(took, kDeadlineMs + 5000) << "the deadline holds, the wait included";
    }
    // Of the processes left, only the one the last tool started on purpose still runs.
    const std::vector<pid_t> left = PidsIn(pids);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_FALSE(Running(left[0]));
    EXPECT_FALSE(Running(left[1]));
    EXPECT_TRUE(Running(left[2]));
    ::kill(left[2], SIGKILL);

    // A deadline that passed starts nothing; nor does a program that is not there.
    EXPECT_FALSE(RunChild({"sh", "-c", "echo x"}, CDeadline(0)).started);
    EXPECT_FALSE(RunChild({"no-such-tool-anywhere"}, CDeadline(kDeadlineMs)).started);
}

TEST(ChildProcess, WaitingForAChildStopsAtTheDeadlineAndAKillReapsIt) {
    const ChildRun quick = RunChild({"true"}, CDeadline(2000));
    EXPECT_TRUE(quick.Succeeded());

    pid_t child = -1;
    char sleep[] = "sleep", seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    EXPECT_FALSE(WaitForChild(child, CDeadline(100)));
    EXPECT_TRUE(Running(child));
    EXPECT_TRUE(KillChild(child, 2000));
    EXPECT_FALSE(Running(child)) << "reaped, not left a zombie";
}

} // namespace child_process_test
} // namespace
