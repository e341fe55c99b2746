// The folder watcher on real folders: what counts as a change, the one-second pause, the
// program's own changes, the watch budget and stopping in the middle of a pause.
#include "browser/ui/FolderWatcher.h"

#include "browser/ui/FolderController.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace folder_watcher_test {

namespace fs = std::filesystem;

std::vector<qint64> g_reloads;
std::vector<qint64> g_treeRefreshes;
QElapsedTimer g_clock;

LRESULT ReceiverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_RELOAD_LIST)
        g_reloads.push_back(g_clock.elapsed());
    if (message == UM_REFRESH_TREE)
        g_treeRefreshes.push_back(g_clock.elapsed());
    return DefWindowProc(window, message, wParam, lParam);
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// The ids of this process's threads called name.
std::vector<pid_t> ThreadsNamed(const std::string& name) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name)
            found.push_back(static_cast<pid_t>(std::stoi(task.path().filename().string())));
    }
    return found;
}

class FolderWatcherTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = ReceiverProc;
        windowClass.lpszClassName = "OrvxTestWatchReceiver";
        WNDCLASS existing;
        if (!GetClassInfo(nullptr, windowClass.lpszClassName, &existing))
            RegisterClass(&windowClass);
        receiver = CreateWindowEx(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
        folder = UniqueTestPath("-watch");
        fs::create_directories(folder / "sub");
        Write(folder / "old.txt", "old");
        Write(folder / "sub" / "deep.txt", "deep");
        g_reloads.clear();
        g_treeRefreshes.clear();
    }
    void TearDown() override {
        watch.Stop();
        SetFolderWatchBudgetForTesting(0);
        SetFolderWatchPauseForTesting(0);
        DestroyWindow(receiver);
        fs::remove_all(folder);
        FrameworkTest::TearDown();
    }
    // Starts the watcher and waits until its watches are in place: a loaded machine may run its
    // thread (below normal priority) long after the start.
    void StartWatching() {
        const int opened = FolderWatchesOpenedForTesting();
        ASSERT_TRUE(watch.Start(receiver, receiver, folder.c_str()));
        QElapsedTimer waited;
        waited.start();
        while (FolderWatchesOpenedForTesting() == opened &&
               waited.elapsed() < ScaledTestTime(20000))
            PumpFor(10);
        ASSERT_NE(FolderWatchesOpenedForTesting(), opened) << "the watches were never made";
    }
    // Runs the change under a fresh watcher with the given pause (0: the real second). A reload
    // is waited for up to the pause and ten seconds more (a loaded machine may be slow to post
    // it), then the pause and half a second more show whether a second one follows; without a
    // reload, the pause and two seconds of quiet must pass.
    void Observe(const std::function<void()>& change, bool expectReload,
                 int pauseMs = kShortPauseMs) {
        SetFolderWatchPauseForTesting(pauseMs);
        const int pause = pauseMs > 0 ? pauseMs : 1000;
        StartWatching();
        g_reloads.clear();
        g_treeRefreshes.clear();
        g_clock.start();
        change();
        qint64 deadline = g_clock.elapsed() + pause + ScaledTestTime(expectReload ? 10000 : 2000);
        while (g_reloads.empty() && g_clock.elapsed() < deadline)
            PumpFor(20);
        if (!g_reloads.empty())
            PumpFor(pause + 500);
        watch.Stop();
    }
    // The pause of most tests: what they check does not depend on its length, and the real
    // second is checked once.
    static constexpr int kShortPauseMs = 200;
    HWND receiver = nullptr;
    fs::path folder;
    CFolderWatch watch;
};

TEST_F(FolderWatcherTest, EntryChangesReloadOnceAfterTheirPause) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    const Case kCases[] = {
        {"created", [](const fs::path& f) { Write(f / "new.txt", "x"); }},
        {"changed", [](const fs::path& f) { Write(f / "old.txt", "more"); }},
        {"renamed", [](const fs::path& f) { fs::rename(f / "old.txt", f / "renamed.txt"); }},
        {"deleted", [](const fs::path& f) { fs::remove(f / "renamed.txt"); }},
        {"in a sub-folder", [](const fs::path& f) { Write(f / "sub" / "deep.txt", "more"); }},
        {"in a new sub-folder",
         [](const fs::path& f) {
             // Written at once: the file may come before the new folder's watch.
             fs::create_directory(f / "fresh");
             Write(f / "fresh" / "a.txt", "x");
         }},
    };
    // The first change runs with the real second; the others with a short pause.
    int pause = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Observe([&] { c.change(folder); }, true, pause);
        ASSERT_EQ(g_reloads.size(), 1u);
        EXPECT_GE(g_reloads[0], pause > 0 ? pause : 1000) << "the reload waits out its pause";
        EXPECT_EQ(g_treeRefreshes.size(), 1u);
        pause = kShortPauseMs;
    }
}

TEST_F(FolderWatcherTest, FolderNamesAndTheProgramsOwnChangesPostNothing) {
    Observe([&] { fs::rename(folder / "sub", folder / "moved"); }, false);
    EXPECT_TRUE(g_reloads.empty()) << "a folder rename";
    Observe(
        [&] {
            g_watchSuspended = 1;
            Write(folder / "own.txt", "x");
            PumpFor(100);
            g_watchSuspended = 0;
        },
        false);
    EXPECT_TRUE(g_reloads.empty()) << "a suspended change";
}

TEST_F(FolderWatcherTest, ManyFilesInThePauseGiveOneReloadAndLaterChangesStillCount) {
    // A long pause holds the whole burst, however slowly the files are made; the burst
    // overflows the event queue, which must end in one reload and fresh watches.
    SetFolderWatchPauseForTesting(6000);
    StartWatching();
    g_clock.start();
    Write(folder / "first.txt", "x");
    for (int i = 0; i < 20000; ++i)
        std::ofstream(folder / ("f" + std::to_string(i)));
    while (g_reloads.empty() && g_clock.elapsed() < ScaledTestTime(16000))
        PumpFor(20);
    PumpFor(1500);
    EXPECT_EQ(g_reloads.size(), 1u);

    SetFolderWatchPauseForTesting(kShortPauseMs);
    Write(folder / "sub" / "later.txt", "x");
    qint64 deadline = g_clock.elapsed() + ScaledTestTime(11000);
    while (g_reloads.size() < 2 && g_clock.elapsed() < deadline)
        PumpFor(20);
    EXPECT_EQ(g_reloads.size(), 2u) << "the renewed watches see the sub-folder";
}

TEST_F(FolderWatcherTest, TheBudgetLimitsTheWatchedFolders) {
    SetFolderWatchBudgetForTesting(1);
    Observe([&] { Write(folder / "sub" / "deep.txt", "more"); }, false);
    EXPECT_TRUE(g_reloads.empty()) << "only the folder itself is watched";
    Observe([&] { Write(folder / "top.txt", "x"); }, true);
    EXPECT_EQ(g_reloads.size(), 1u);
}

TEST_F(FolderWatcherTest, StoppingDuringThePauseDoesNotWaitItOut) {
    // A pause of a minute: a stop that waited for it could not end within the bound.
    SetFolderWatchPauseForTesting(60000);
    StartWatching();
    Write(folder / "new.txt", "x");
    PumpFor(300); // the watcher is in its pause now
    QElapsedTimer timer;
    timer.start();
    watch.Stop();
    EXPECT_LT(timer.elapsed(), ScaledTestTime(5000));
    EXPECT_FALSE(watch.IsRunning());
    PumpFor(200);
    EXPECT_TRUE(g_reloads.empty());
}

TEST_F(FolderWatcherTest, StoppingDuringTheWalkOfALargeTreeDoesNotWaitForIt) {
    // The system's own programs: tens of thousands of folders, more than a budget of 16384,
    // which take the walk a second or more to watch; the window waits for the stop when the
    // user selects another folder or closes.
    SetFolderWatchBudgetForTesting(16384);
    for (int delay : {0, 30, 150}) {
        SCOPED_TRACE(delay);
        ASSERT_TRUE(watch.Start(receiver, receiver, "/usr"));
        PumpFor(delay);
        QElapsedTimer timer;
        timer.start();
        watch.Stop();
        EXPECT_LT(timer.elapsed(), ScaledTestTime(150));
        EXPECT_FALSE(watch.IsRunning());
    }
}

TEST_F(FolderWatcherTest, AStopDoesNotWaitForAWatchThatWaitsForAProcessor) {
    // A busy machine: the watch, below normal priority, waits for a processor that other work
    // holds, here the idle class on one processor beside a thread that spins on it. Selecting
    // another folder must not wait until the watch gets a turn to see its stop.
    SetFolderWatchBudgetForTesting(16384);
    const int cpu = sched_getcpu();
    ASSERT_GE(cpu, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    std::atomic<bool> spinning{true};
    std::thread busy([&] {
        (void)sched_setaffinity(0, sizeof one, &one);
        while (spinning.load(std::memory_order_relaxed)) {
        }
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(watch.Start(receiver, receiver, "/usr"));
        std::vector<pid_t> watchers;
        QElapsedTimer named;
        named.start();
        while ((watchers = ThreadsNamed("orvx-foldwatch")).empty() &&
               named.elapsed() < ScaledTestTime(10000))
            PumpFor(1);
        ASSERT_FALSE(watchers.empty()) << "the watch never started";
        sched_param idle = {};
        for (pid_t watcher : watchers) {
            (void)sched_setaffinity(watcher, sizeof one, &one);
            (void)sched_setscheduler(watcher, SCHED_IDLE, &idle);
        }
        QElapsedTimer timer;
        timer.start();
        watch.Stop();
        EXPECT_LT(timer.elapsed(), ScaledTestTime(20)) << "the stop waited for the watch";
        EXPECT_FALSE(watch.IsRunning());
    }
    spinning = false;
    busy.join();
}

} // namespace folder_watcher_test
} // namespace
