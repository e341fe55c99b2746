// Background tasks: the completion message, the cancel token through a decoder, and the
// delayed progress dialog's timing.
#include "platform/framework/TaskService.h"
#include "platform/framework/DelayedProgressDlg.h"

#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/ImageLoader.h"
#include "formats/png/PngCodec.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinFolder.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {
namespace task_service_test {

constexpr UINT UM_TEST_DONE = WM_USER + 40;

struct Done {
    HWND window;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Done> g_done;
// What the owner does as it takes the message in, as a window's handler does.
std::function<void(const Done&)> g_onDone;

LRESULT DoneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_TEST_DONE) {
        g_done.push_back(Done{window, wParam, lParam});
        if (g_onDone)
            g_onDone(g_done.back());
    }
    return DefWindowProc(window, message, wParam, lParam);
}

class TaskServiceTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        g_done.clear();
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = DoneProc;
        windowClass.lpszClassName = "OrvxTaskOwner";
        RegisterClass(&windowClass); // a second test in the process finds it registered
    }
    HWND MakeOwner() {
        return CreateWindowEx(0, "OrvxTaskOwner", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                              nullptr, nullptr);
    }
};

TEST_F(TaskServiceTest, TheCompletionMessageReachesItsOwnerOnItsThread) {
    HWND owner = MakeOwner();
    ASSERT_NE(owner, nullptr);
    CTask task;
    TaskStart start;
    start.name = "completion";
    start.owner = owner;
    start.doneMessage = UM_TEST_DONE;
    start.doneParam = 77;
    ASSERT_TRUE(task.Start(start, [](const CancelToken&, CProgressSink*) { return 42u; }));
    task.Wait();
    EXPECT_TRUE(task.IsDone());
    EXPECT_EQ(task.Result(), 42u);
    EXPECT_TRUE(g_done.empty()) << "posted, so it waits for the owner's thread";
    PumpFor(50);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].window, owner);
    EXPECT_EQ(g_done[0].wParam, 42u);
    EXPECT_EQ(g_done[0].lParam, 77);

    // Run in place (no thread to be had), the work still ends with the same message.
    EXPECT_EQ(task.RunInPlace(start, [](const CancelToken&, CProgressSink*) { return 5u; }), 5u);
    PumpFor(20);
    ASSERT_EQ(g_done.size(), 2u);
    EXPECT_EQ(g_done[1].wParam, 5u);

    // An owner gone before the work ends misses the message quietly.
    ASSERT_TRUE(task.Start(start, [](const CancelToken&, CProgressSink*) { return 1u; }));
    DestroyWindow(owner);
    task.Wait();
    PumpFor(20);
    EXPECT_EQ(g_done.size(), 2u);
}

// Every thread of this process, and those it starts meanwhile (the process's thread maker is
// among them), on one processor for the object's life.
class OneProcessor {
public:
    OneProcessor() {
        if (sched_getaffinity(0, sizeof m_saved, &m_saved) != 0)
            return;
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &m_saved))
            ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        m_pinned = SetAll(one);
    }
    ~OneProcessor() { (void)SetAll(m_saved); }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;
    bool Pinned() const { return m_pinned; }

private:
    static bool SetAll(const cpu_set_t& set) {
        std::error_code error;
        bool all = true;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
            const pid_t thread = static_cast<pid_t>(std::stol(entry.path().filename().string()));
            // A thread that ended since the listing has nothing left to place.
            if (sched_setaffinity(thread, sizeof set, &set) != 0 && errno != ESRCH)
                all = false;
        }
        return all && !error;
    }

    cpu_set_t m_saved = {};
    bool m_pinned = false;
};

// The completion message's handler waits for the task (it has ended: its message is its last
// act), and that wait must not wait for what is left of the thread after the message, which a
// busy machine may give a below-normal thread long after. Here that tail is held until the wait
// has returned, or two seconds at most. Then again with the run's thread as a busy machine
// treats it: on the owner's processor, at the lowest priority once its work is done, so that the
// owner's thread, woken by the message's post, takes the processor from the run at once, before
// the run has told that its post was its last act.
std::atomic<bool> g_tailLetGo{false};
std::atomic<bool> g_tailEnded{false};
struct HeldTail {
    ~HeldTail() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!g_tailLetGo.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_tailEnded = true;
    }
};

TEST_F(TaskServiceTest, AWaitAtTheCompletionMessageDoesNotWaitForTheThreadsEnd) {
    HWND owner = MakeOwner();
    ASSERT_NE(owner, nullptr);
    TaskStart start;
    start.name = "tail";
    start.owner = owner;
    start.doneMessage = UM_TEST_DONE;
    for (bool preempted : {false, true}) {
        std::optional<OneProcessor> processor;
        if (preempted) {
            processor.emplace();
            ASSERT_TRUE(processor->Pinned());
        }
        for (int round = 0; round < (preempted ? 5 : 1); ++round) {
            for (bool again : {false, true}) {
                SCOPED_TRACE(std::string(preempted ? "preempted at its post, " : "") +
                             (again ? "started again" : "waited for"));
                g_done.clear();
                g_tailLetGo = false;
                g_tailEnded = false;
                // The run's own message: the run started again last time posts one of its own.
                ++start.doneParam;
                auto task = std::make_unique<CTask>();
                // The owner's two ways on as the message comes: waiting for the run, or starting
                // the next (and, at its end, the task's destructor).
                qint64 waited = -1;
                struct Unhook {
                    ~Unhook() { g_onDone = nullptr; }
                } unhook;
                g_onDone = [&](const Done& done) {
                    if (done.lParam != start.doneParam || waited >= 0)
                        return;
                    QElapsedTimer timer;
                    timer.start();
                    if (again)
                        EXPECT_TRUE(task->Start(
                            start, [](const CancelToken&, CProgressSink*) { return 1u; }));
                    else
                        task->Wait();
                    waited = timer.elapsed();
                    g_tailLetGo = true;
                };
                ASSERT_TRUE(task->Start(start, [preempted, tail = std::make_shared<HeldTail>()](
                                                   const CancelToken&, CProgressSink*) {
                    if (preempted)
                        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
                    return 9u;
                }));
                QElapsedTimer sincePost;
                sincePost.start();
                while (waited < 0 && sincePost.elapsed() < ScaledTestTime(10000))
                    PumpFor(5);
                ASSERT_GE(waited, 0) << "no completion message";
                EXPECT_LT(waited, ScaledTestTime(500)) << "the wait waited for the thread's end";
                if (!again) {
                    EXPECT_EQ(task->Result(), 9u);
                }
                task.reset();
                QElapsedTimer ended;
                ended.start();
                while (!g_tailEnded.load() && ended.elapsed() < ScaledTestTime(10000))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_TRUE(g_tailEnded.load()) << "the thread never ended";
            }
        }
    }
    DestroyWindow(owner);
}

// Starting the work again, on a thread or in place, supersedes a run still going: that run hears
// it is cancelled before it is waited for, and the new run starts with a fresh token.
TEST_F(TaskServiceTest, AStartWhileARunIsGoingCancelsThatRunFirst) {
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "on a thread");
        CTask task;
        std::atomic<bool> started{false};
        std::atomic<int> firstEnd{0}; // 1 cancelled, 2 waited out
        ASSERT_TRUE(task.Start(TaskStart{}, [&](const CancelToken& cancel, CProgressSink*) {
            started = true;
            for (int i = 0; i < 1000; ++i) {
                if (cancel.IsCancelled()) {
                    firstEnd = 1;
                    return ERR_CANCELLED;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            firstEnd = 2;
            return 0u;
        }));
        while (!started)
            std::this_thread::yield();
        bool secondSawCancel = true;
        auto second = [&](const CancelToken& cancel, CProgressSink*) {
            secondSawCancel = cancel.IsCancelled();
            return 0u;
        };
        if (inPlace)
            EXPECT_EQ(task.RunInPlace(TaskStart{}, second), 0u);
        else
            ASSERT_TRUE(task.Start(TaskStart{}, second));
        task.Wait();
        EXPECT_EQ(firstEnd.load(), 1) << "the first run was waited out instead of cancelled";
        EXPECT_FALSE(secondSawCancel);
    }
}

// A run inside a call that hears no token (listing a large folder for a view, again and again):
// the wait after Cancel stops the listing it is in, and the run ends with the listing's failure.
TEST_F(TaskServiceTest, AWaitAfterCancelStopsTheListingTheRunIsIn) {
    const std::string folder = UniqueTestPath();
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 20000; ++i)
        std::ofstream(folder + "/f" + std::to_string(i)).close();
    CTask task;
    std::atomic<bool> started{false};
    std::atomic<DWORD> ended{0};
    ASSERT_TRUE(task.Start(TaskStart{}, [&](const CancelToken&, CProgressSink*) {
        started = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            WIN32_FIND_DATA data;
            const CSynchronousIo stoppable; // a listing for a view
            HANDLE find = FindFirstFile((folder + "/*").c_str(), &data);
            if (find == INVALID_HANDLE_VALUE) {
                ended = GetLastError();
                return 1u;
            }
            FindClose(find);
        }
        return 0u;
    }));
    while (!started)
        std::this_thread::yield();
    task.Cancel();
    task.Wait();
    EXPECT_EQ(ended.load(), ERROR_OPERATION_ABORTED);
    std::filesystem::remove_all(folder);
}

// Lets the decoder's steps through to the task's channel, and at its n-th step stops the decoder's
// thread until the user-interface thread has pressed Cancel.
class GateSink final : public CProgressSink {
public:
    GateSink(CProgressSink* inner, int32_t gateAt) : m_inner(inner), m_gateAt(gateAt) {}
    int32_t Begin(int32_t total) override { return m_inner->Begin(total); }
    uint32_t Step(int32_t position) override {
        if (++m_steps == m_gateAt) {
            std::unique_lock<std::mutex> lock(mutex);
            reached = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        return m_inner->Step(position);
    }
    void End() override { m_inner->End(); }

    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;

private:
    CProgressSink* m_inner;
    int32_t m_gateAt;
    int32_t m_steps = 0;
};

TEST_F(TaskServiceTest, CancelReachesTheDecoderOfARunningLoad) {
    // A picture large enough to be decoded row by row.
    ImagePtr picture(CreateRasterImage(0));
    ASSERT_TRUE(picture != nullptr && picture->Create(64, 400));
    CMemoryByteStream encoded;
    ASSERT_TRUE(encoded.Open(nullptr, GENERIC_READ | GENERIC_WRITE));
    ASSERT_EQ(SavePngImage(&encoded, picture.get(), nullptr, nullptr), 0u);
    const std::string bytes = MemoryContents(encoded);

    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled at row 100" : "left to finish");
        auto stream = MemoryOver(bytes);
        CTask task;
        GateSink* gate = nullptr;
        std::mutex gateMutex;
        std::condition_variable gateMade;
        int32_t rowsLoaded = 0;
        ASSERT_TRUE(
            task.Start(TaskStart{}, [&](const CancelToken& cancel, CProgressSink* progress) {
                GateSink sink(progress, 100);
                {
                    std::lock_guard<std::mutex> lock(gateMutex);
                    gate = &sink;
                }
                gateMade.notify_all();
                ImageLoadRequest request;
                request.reader = LoadPngImage;
                request.cancel = &cancel;
                request.progress = &sink;
                LoadedImage loaded;
                const uint32_t code = LoadImageFromStream(stream.get(), request, &loaded);
                if (code == 0)
                    rowsLoaded = loaded.image->rowCount;
                return code;
            }));
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            gateMade.wait(lock, [&] { return gate != nullptr; });
        }
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->changed.wait(lock, [&] { return gate->reached; });
            EXPECT_EQ(task.Progress().Total(), 400);
            EXPECT_EQ(task.Progress().Position(), 99) << "the channel carries the decoder's rows";
            if (cancelled)
                task.Cancel();
            gate->released = true;
            // Under the lock: once it is let go the worker may end and take the gate with it.
            gate->changed.notify_all();
        }
        task.Wait();
        EXPECT_EQ(task.Result(), cancelled ? ERR_CANCELLED : 0u);
        EXPECT_EQ(task.Progress().Position(), cancelled ? 99 : 400)
            << "a cancelled decoder stops at its next row";
        EXPECT_EQ(rowsLoaded, cancelled ? 0 : 400);
    }
}

// A clock the test moves; every reading inside a wait lets 10 ms pass.
std::atomic<uint64_t> g_now{0};
std::atomic<bool> g_clockRuns{false};
uint64_t TestClock() {
    return g_clockRuns ? g_now.fetch_add(10) + 10 : g_now.load();
}

TEST_F(TaskServiceTest, TheDelayedDialogShowsAfterASecondAndStaysASecond) {
    struct Case {
        const char* name;
        uint64_t workEndsAt; // ms after the start
        bool shown;
    };
    const Case kCases[] = {
        {"a short job shows nothing", 990, false},
        {"a job of a second shows the dialog", 1000, true},
        {"a long job shows it", 5000, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        g_now = 100000;
        g_clockRuns = false;
        int made = 0;
        HWND shownDialog = nullptr;
        CDelayedProgress progress(
            nullptr,
            [&](CWnd* owner) -> CDialog* {
                ++made;
                auto* dialog = new CDialog;
                if (!dialog->Create(IDD_DELAYED_PROGRESS, owner)) {
                    delete dialog;
                    return nullptr;
                }
                return dialog;
            },
            TestClock);
        // The work polls every 10 ms until it ends.
        for (uint64_t t = 0; t <= c.workEndsAt; t += 10) {
            g_now = 100000 + t;
            progress.Poll();
            if (progress.Dialog() != nullptr && shownDialog == nullptr) {
                shownDialog = progress.Dialog()->m_hWnd;
                EXPECT_EQ(t, 1000u) << "shown the moment its second is up";
                EXPECT_TRUE(IsWindowVisible(shownDialog));
            }
        }
        EXPECT_EQ(made, c.shown ? 1 : 0) << "made once, and only when due";
        EXPECT_EQ(progress.IsShown(), c.shown);
        const uint64_t ended = g_now;
        g_clockRuns = true;
        progress.Finish();
        g_clockRuns = false;
        const uint64_t finished = g_now;
        EXPECT_EQ(progress.Dialog(), nullptr);
        if (!c.shown) {
            EXPECT_EQ(finished, ended) << "nothing shown, nothing to wait for";
        } else {
            // Shown at 1000 ms: it stays until 2000 ms, later work closes it at once.
            const uint64_t closesAt = 100000 + std::max<uint64_t>(2000, c.workEndsAt);
            EXPECT_GE(finished, closesAt);
            EXPECT_LT(finished, closesAt + 20);
            EXPECT_FALSE(IsWindow(shownDialog));
        }
    }
}

TEST_F(TaskServiceTest, TheDelayedDialogGivesItsOwnerBackEnabled) {
    HWND owner = MakeOwner();
    ASSERT_NE(owner, nullptr);
    g_now = 0;
    g_clockRuns = false;
    {
        CDelayedProgress progress(
            owner,
            [](CWnd* parent) -> CDialog* {
                auto* dialog = new CDialog;
                if (!dialog->Create(IDD_DELAYED_PROGRESS, parent)) {
                    delete dialog;
                    return nullptr;
                }
                return dialog;
            },
            TestClock);
        g_now = 1000;
        progress.Poll();
        ASSERT_NE(progress.Dialog(), nullptr);
        EXPECT_FALSE(IsWindowEnabled(owner)) << "the owner waits while the dialog is up";
        g_clockRuns = true;
    }
    g_clockRuns = false;
    EXPECT_TRUE(IsWindowEnabled(owner));

    // A dialog that cannot be made is tried once and leaves the owner as it was.
    int tries = 0;
    {
        CDelayedProgress progress(
            owner,
            [&](CWnd*) -> CDialog* {
                ++tries;
                return nullptr;
            },
            TestClock);
        g_now = 5000;
        progress.Poll();
        progress.Poll();
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    EXPECT_EQ(tries, 1);
    DestroyWindow(owner);
}

} // namespace task_service_test
} // namespace
