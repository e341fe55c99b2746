/*
 * Runs jobs through RunWithDelayedProgress and checks when its dialog appears, how long it stays
 * and what result comes back; further tests cover window centring, a wait that keeps dispatching
 * messages, and the rows of a file information list. One Observed record ties a progress run
 * together: the job receives it as its user pointer and publishes its DelayedJob there, while a
 * timer callback reaches it through a global and samples the dialog. The fixture has to start the
 * timer before a run, because the samples are taken while the run's own message loop dispatches.
 */
#include "browser/ui/DelayedProgress.h"
#include "core/CancelToken.h"

#include "browser/ui/BrowserDialogHelpers.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/ShellHelpers.h"
#include "core/Formatting.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowState.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinThread.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace delayed_progress_test {

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

HWND MakeWindow(DWORD style, HWND parent, int x, int y, int width, int height) {
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = PlainProc;
    windowClass.lpszClassName = "OrvxTestPlain";
    // Several tests create windows of this class, and registering a name twice fails, so
    // registration happens only when the lookup finds nothing.
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, windowClass.lpszClassName, &existing))
        RegisterClass(&windowClass);
    return CreateWindowEx(0, windowClass.lpszClassName, "", style, x, y, width, height, parent,
                          nullptr, nullptr, nullptr);
}

// What the test's job and its observer share.
struct Observed {
    DWORD sleep = 0;            // the job's length
    bool waitForCancel = false; // the job runs until cancelled, then a little longer
    DelayedJob* job = nullptr;  // set by the job when it starts
    std::atomic<int> cancelCalls{0};
    // A raw tick count, while the three times below are milliseconds counted from it. In those, 0
    // means that the event has not happened.
    ULONGLONG start = 0;
    ULONGLONG firstVisible = 0;
    ULONGLONG lastVisible = 0;
    ULONGLONG cancelled = 0;
    bool clickCancel = false;
    // Starts true and is and-ed with each sample, so a single sample with an enabled parent makes
    // it false for good. It also stays true when no sample was taken, so it means something only
    // together with a nonzero firstVisible.
    bool parentDisabledWhileShown = true;
    bool dialogAtJobEnd = false;
    std::string caption;
    std::string text;
};

// A timer callback gets no user pointer, so Observe finds the current run's record here. While it
// is null, the timer ticks have no effect.
Observed* g_observed = nullptr;

// Ends in one of two ways: after a fixed sleep with result 7, or after a cancel with another
// value. The tests expect Run to return exactly these values, which shows that the job's result
// passes through unchanged.
void TestJob(DelayedJob* job) {
    auto* observed = static_cast<Observed*>(job->user);
    {
        CriticalSectionLock lock(&job->lock);
        observed->job = job;
    }
    if (observed->waitForCancel) {
        while (!job->cancel->IsCancelled())
            Sleep(5);
        // Keeps working well past the cancel, so that a dialog closed by the click itself would
        // already be gone at the check below.
        Sleep(300);
        // The runner forgets the dialog just before it destroys it.
        CriticalSectionLock lock(&job->lock);
        observed->dialogAtJobEnd = job->dialog != nullptr;
        job->result = 0x20000fa4;
        return;
    }
    Sleep(observed->sleep);
    job->result = 7;
}

void CountCancel(void* user) {
    ++static_cast<Observed*>(user)->cancelCalls;
}

// Looks at the dialog every few milliseconds from the message loop that runs the dialog.
void Observe(HWND window, UINT, UINT_PTR, DWORD) {
    Observed* observed = g_observed;
    if (observed == nullptr || observed->job == nullptr)
        return;
    HWND dialog;
    {
        // Held only while the handle is copied. The window calls below send messages to the dialog
        // and run without the lock.
        CriticalSectionLock lock(&observed->job->lock);
        dialog = observed->job->dialog;
    }
    if (dialog == nullptr || !IsWindowVisible(dialog))
        return;
    ULONGLONG now = GetTickCount64() - observed->start;
    // Caption and text are read once, at the first sighting; later ticks only move lastVisible.
    if (observed->firstVisible == 0) {
        observed->firstVisible = now;
        observed->caption = WindowText(dialog);
        observed->text = WindowText(GetDlgItem(dialog, IDC_PROGRESS_TEXT));
    }
    observed->lastVisible = now;
    observed->parentDisabledWhileShown =
        observed->parentDisabledWhileShown && !IsWindowEnabled(window);
    // The recorded time doubles as a latch. It is set before the click, so a tick dispatched
    // during the click's handling cannot click a second time.
    if (observed->clickCancel && observed->cancelled == 0) {
        observed->cancelled = now;
        ClickButton(dialog, IDCANCEL);
    }
}

class DelayedProgressTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        m_parent = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 50, 50, 500, 400);
        // Every 10 ms, but the callback runs only when this thread dispatches messages, which
        // during a run happens in the runner's loop.
        SetTimer(m_parent, 1, 10, Observe);
    }
    void TearDown() override {
        KillTimer(m_parent, 1);
        DestroyWindow(m_parent);
        g_observed = nullptr;
        FrameworkTest::TearDown();
    }
    // Blocks until the run is over and returns the job's result. The record must be in g_observed
    // and its start time set before the call, since ticks measure against both.
    uint32_t Run(Observed& observed) {
        g_observed = &observed;
        observed.start = GetTickCount64();
        return RunWithDelayedProgress(m_parent, IDS_FOLDER_ATTRIBUTES_CAPTION,
                                      IDS_FOLDER_ATTRIBUTES_TEXT, TestJob, CountCancel, &observed);
    }
    HWND m_parent = nullptr;
};

// 20 ms is far below the one second delay, so no tick may ever see a dialog, and the parent must
// be enabled afterwards.
TEST_F(DelayedProgressTest, QuickJobShowsNoDialog) {
    Observed observed;
    observed.sleep = 20;
    EXPECT_EQ(Run(observed), 7u);
    EXPECT_EQ(observed.firstVisible, 0u);
    EXPECT_TRUE(IsWindowEnabled(m_parent));
    // With zero ids and a null job the call returns 87 and no job runs.
    EXPECT_EQ(RunWithDelayedProgress(m_parent, 0, 0, nullptr, nullptr, nullptr), 87u);
}

// Shown after a second, the dialog stays a second more although the job ends half a second
// later: the run cannot end before two seconds.
TEST_F(DelayedProgressTest, SlowJobShowsTheDialogAtLeastASecond) {
    Observed observed;
    observed.sleep = 1500;
    EXPECT_EQ(Run(observed), 7u);
    ULONGLONG total = GetTickCount64() - observed.start;
    // The time checks are lower bounds only, since a loaded machine can make ticks and sleeps late
    // but not early. This one also proves that the dialog was seen, which the check of the
    // disabled parent relies on.
    EXPECT_GE(observed.firstVisible, 1000u);
    EXPECT_GE(total, 2000u);
    EXPECT_GE(observed.lastVisible, observed.firstVisible);
    EXPECT_TRUE(observed.parentDisabledWhileShown);
    EXPECT_TRUE(IsWindowEnabled(m_parent));
    std::string caption, text;
    AfxLoadString(IDS_FOLDER_ATTRIBUTES_CAPTION, caption);
    AfxLoadString(IDS_FOLDER_ATTRIBUTES_TEXT, text);
    EXPECT_EQ(observed.caption, caption);
    EXPECT_EQ(observed.text, text);
    EXPECT_EQ(observed.cancelCalls, 0);
}

// The job loops until its token is cancelled, so the run ends only because Observe clicks Cancel
// on its first sighting. The job's own result must survive the cancel, and the callback must come
// exactly once.
TEST_F(DelayedProgressTest, CancelKeepsTheDialogUntilTheJobEnds) {
    Observed observed;
    observed.waitForCancel = true;
    observed.clickCancel = true;
    EXPECT_EQ(Run(observed), 0x20000fa4u);
    EXPECT_EQ(observed.cancelCalls, 1);
    EXPECT_GT(observed.cancelled, 0u);
    // The job went on for 300 ms after the Cancel, and its dialog with it.
    EXPECT_TRUE(observed.dialogAtJobEnd);
}

struct Placement {
    const char* name;
    int ownerX, ownerY, ownerWidth, ownerHeight; // relative to the work area
    bool ownerMinimized;
    bool ownerHidden;
    int width, height;
    int x, y; // expected, relative to the work area; -1: centred in the work area
};

TEST_F(DelayedProgressTest, PopUpsAreCentredOnTheirOwnerInsideTheWorkArea) {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &monitor));
    const RECT& work = monitor.rcWork;
    int workWidth = work.right - work.left;
    int workHeight = work.bottom - work.top;
    // Centred: x = 100 + (300 - 100) / 2 = 200, y = 100 + (200 - 50) / 2 = 175. Sticking out
    // right: x would be workWidth - 150 and is pulled back to workWidth - 300, so that the 300
    // wide window ends at the edge. Left and top: -250 and -110 both become 0.
    const Placement cases[] = {
        {"centred", 100, 100, 300, 200, false, false, 100, 50, 200, 175},
        {"sticks out right", workWidth - 100, 100, 200, 100, false, false, 300, 50, workWidth - 300,
         125},
        {"sticks out left and top", -200, -100, 100, 100, false, false, 200, 120, 0, 0},
        {"owner minimised", 100, 100, 300, 200, true, false, 100, 50, -1, -1},
        {"owner hidden", 100, 100, 300, 200, false, true, 100, 50, -1, -1},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        HWND owner =
            MakeWindow(WS_POPUP | (c.ownerHidden ? 0 : WS_VISIBLE), nullptr, work.left + c.ownerX,
                       work.top + c.ownerY, c.ownerWidth, c.ownerHeight);
        // CloseWindow minimises a window and does not destroy it, so the owner still exists for
        // the centring.
        if (c.ownerMinimized)
            CloseWindow(owner);
        EXPECT_EQ(IsIconic(owner), c.ownerMinimized);
        HWND window = MakeWindow(WS_POPUP | WS_VISIBLE, owner, work.left + 5, work.top + 5, c.width,
                                 c.height);
        // No owner is passed, so the expected positions hold only if the function finds it from
        // the window itself.
        CenterWindowOnOwner(nullptr, window);
        RECT placed;
        GetWindowRect(window, &placed);
        int x = c.x >= 0 ? c.x : (workWidth - c.width) / 2;
        int y = c.y >= 0 ? c.y : (workHeight - c.height) / 2;
        EXPECT_EQ(placed.left - work.left, x);
        EXPECT_EQ(placed.top - work.top, y);
        EXPECT_EQ(placed.right - placed.left, c.width) << "the size stays";
        // The owned window goes first, because destroying an owner also destroys the windows it
        // owns.
        DestroyWindow(window);
        DestroyWindow(owner);
    }
}

// Here the reference window is a sibling passed explicitly, and the limits are the parent's client
// area. First case: x = 10 + (100 - 100) / 2 = 10, y = 10 + (100 - 50) / 2 = 35. Second: 450 and
// 395 are pulled back to 500 - 100 = 400 and 400 - 50 = 350.
TEST_F(DelayedProgressTest, ChildWindowsAreCentredInsideTheirParent) {
    struct Case {
        int ownerX, ownerY;
        int x, y;
    };
    // The parent's client area is 500 by 400.
    const Case cases[] = {{10, 10, 10, 35}, {450, 370, 400, 350}};
    for (const Case& c : cases) {
        HWND owner = MakeWindow(WS_CHILD | WS_VISIBLE, m_parent, c.ownerX, c.ownerY, 100, 100);
        HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, m_parent, 0, 0, 100, 50);
        CenterWindowOnOwner(owner, child);
        RECT placed;
        GetWindowRect(child, &placed);
        POINT corner = {placed.left, placed.top};
        // GetWindowRect gives screen coordinates, while the expected positions are relative to the
        // parent's client area.
        ScreenToClient(m_parent, &corner);
        EXPECT_EQ(corner.x, c.x) << c.ownerX;
        EXPECT_EQ(corner.y, c.y) << c.ownerY;
        DestroyWindow(child);
        DestroyWindow(owner);
    }
}

struct Received {
    std::atomic<int> count{0};
};
Received g_received;

LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The answer 5 differs from the 0 that DefWindowProc gives for such a message and from the
    // initial value of the test's answer, so it proves that this branch ran.
    if (message == WM_USER + 77) {
        ++g_received.count;
        return 5;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// The wait times out on an event that is never set, while a message sent from another thread
// gets its answer meanwhile.
TEST_F(DelayedProgressTest, WaitWithMessagesDispatchesWhileItWaits) {
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.lpszClassName = "OrvxTestCounting";
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, windowClass.lpszClassName, &existing))
        RegisterClass(&windowClass);
    HWND window = CreateWindowEx(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
    HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<LRESULT> answer{0};
    // SendMessage from another thread blocks until the window's own thread handles the message.
    // The short sleep lets the main thread enter its wait first, so the answer depends on the wait
    // dispatching.
    std::thread sender([&] {
        Sleep(20);
        answer = SendMessage(window, WM_USER + 77, 0, 0);
    });
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitWithMessages(never, 1000), WAIT_TIMEOUT);
    // Handling the message must not cut the wait short: the full 1000 ms still have to pass.
    EXPECT_GE(GetTickCount64() - start, 1000u);
    EXPECT_EQ(g_received.count, 1);
    sender.join();
    EXPECT_EQ(answer, 5);

    // The event is manual-reset and now stays signalled, so even an infinite wait returns at once.
    SetEvent(never);
    EXPECT_EQ(WaitWithMessages(never, INFINITE), WAIT_OBJECT_0);
    CloseHandle(never);
    DestroyWindow(window);
}

TEST_F(DelayedProgressTest, FileInformationRows) {
    HWND list = CreateWindowEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0,
                               400, 200, m_parent, nullptr, nullptr, nullptr);
    EXPECT_EQ(InitFileInfoList(nullptr), 0);
    ASSERT_EQ(InitFileInfoList(list), 1);
    EXPECT_EQ(SendMessage(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0),
              reinterpret_cast<LRESULT>(GetSystemImageList(TRUE)));
    int charWidth = GetAverageCharWidth(list);
    // Expected column widths in average characters of the list's font, multiplied by the measured
    // width below.
    const int widths[] = {16, 12, 14, 24};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, column, 0), widths[column] * charWidth);

    std::string path = UniqueTestPath("-info.jpg");
    // The content is 2048 letters and no picture, so the type text expected below can come only
    // from the extension.
    ASSERT_TRUE(WriteWholeFile(path, std::string(2048, 'x')));
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(path.c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    ASSERT_EQ(AddFileInfoRow(list, 0, IDS_FILE_INFO_LABEL_COLUMN, &data,
                             FILE_INFO_ATTRIBUTES | FILE_INFO_SIZE | FILE_INFO_TIME, path.c_str()),
              0);
    // The same path without find data: the type is still expected, but size and time must show as
    // dashes.
    ASSERT_EQ(
        AddFileInfoRow(list, 1, IDS_FILE_INFO_LABEL_COLUMN, nullptr, FILE_INFO_SIZE, path.c_str()),
        1);
    auto text = [&](int row, int column) {
        char buffer[256] = {};
        LVITEM item = {};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = sizeof buffer;
        SendMessage(list, LVM_GETITEMTEXT, row, reinterpret_cast<LPARAM>(&item));
        return std::string(buffer);
    };
    char size[64], time[64];
    // The expected texts come from the program's own formatters, so the test checks which values
    // reach the columns and not how they are written.
    FormatByteSize(size, 2048);
    FormatFileTime(time, data.ftLastWriteTime);
    EXPECT_EQ(text(0, 0), "File");
    EXPECT_EQ(text(0, 1), "JPEG image");
    EXPECT_EQ(text(0, 2), size);
    EXPECT_EQ(text(0, 3), time);
    EXPECT_EQ(text(1, 1), "JPEG image");
    EXPECT_EQ(text(1, 2), "--") << "without find data nothing is shown of it";
    EXPECT_EQ(text(1, 3), "--");
    LVITEM item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = 0;
    SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_GE(item.iImage, 0);
    DestroyWindow(list);
}

} // namespace delayed_progress_test
} // namespace
