// Windows, messages, timers, focus and capture.
#include "platform/framework/Wnd.h"
#include "platform/win32/WinError.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <atomic>
#include <thread>
#include <vector>

namespace {
namespace window_test {

// Exercises the window layer from the outside: each test makes windows of one shared class, acts
// on them through Win32-style calls, and then checks return values and what the window procedure
// was told. RecordingProc appends chosen messages to the global log g_seen, and the tests read it
// back by count or by position. Posted messages and timers reach the procedure only while a test
// pumps with PumpFor, whereas sent messages run before the call returns. The fixture empties the
// log before each test, and tests empty it again to drop the messages of their own preparation.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> g_seen;

// Logs only the messages the tests ask about, so that others cannot disturb counts or positions in
// g_seen. WM_USER + 7 is answered with the sum of its parameters, which lets a sender prove that
// its result came from here: 40 and 2 give 42.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_USER || message == WM_TIMER || message == WM_SETFOCUS ||
        message == WM_KILLFOCUS || message == WM_CAPTURECHANGED || message == WM_DESTROY ||
        message == WM_NCDESTROY || message == WM_CONTEXTMENU)
        g_seen.push_back(Seen{message, wParam, lParam});
    if (message == WM_USER + 7)
        return static_cast<LRESULT>(wParam + lParam);
    return DefWindowProc(window, message, wParam, lParam);
}

class WindowTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        g_seen.clear();
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.lpszClassName = "OrvxRecordingWindow";
        RegisterClass(&windowClass); // a second test in the process finds it registered
    }
    HWND MakeWindow(HWND parent = nullptr, DWORD style = WS_POPUP, int id = 0) {
        // The id travels in the menu argument, which for a WS_CHILD window is its child
        // identifier; GetDlgItem later finds the child by it.
        return CreateWindowEx(0, "OrvxRecordingWindow", "", style, 0, 0, 100, 80, parent,
                              reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr,
                              nullptr);
    }
    int Count(UINT message) const {
        int n = 0;
        for (const Seen& s : g_seen)
            n += s.message == message;
        return n;
    }
};

TEST_F(WindowTest, SendMessageRunsTheProcedureAndReturnsItsResult) {
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessage(window, WM_USER + 7, 40, 2), 42);
    // A message sent from another thread is run on the window's thread; the sender waits.
    std::atomic<LRESULT> fromThread = 0;
    // Zero means no answer yet, so the two parameters must not add up to zero. The loop has to
    // pump before the join: the sender is blocked until this thread runs the message, and joining
    // first would wait for ever.
    std::thread sender([&] { fromThread = SendMessage(window, WM_USER + 7, 1, 2); });
    while (fromThread == 0)
        PumpFor(5);
    sender.join();
    EXPECT_EQ(fromThread.load(), 3);
    DestroyWindow(window);
}

TEST_F(WindowTest, PostedMessagesArriveInOrderFromAnyThread) {
    HWND window = MakeWindow();
    ASSERT_TRUE(PostMessage(window, WM_USER + 1, 1, 0));
    std::thread poster([window] {
        for (int i = 2; i <= 4; ++i)
            PostMessage(window, WM_USER + 1, static_cast<WPARAM>(i), 0);
    });
    // Joining before the pump puts all four messages in the queue first, with 1 posted ahead of
    // the thread's 2, 3 and 4.
    poster.join();
    EXPECT_EQ(Count(WM_USER + 1), 0) << "posting must not run the procedure at once";
    PumpFor(20);
    ASSERT_EQ(Count(WM_USER + 1), 4);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(g_seen[i].wParam, i + 1);
    DestroyWindow(window);
}

TEST_F(WindowTest, MessagesToADestroyedWindowAreDroppedAndPostingFails) {
    HWND window = MakeWindow();
    ASSERT_TRUE(PostMessage(window, WM_USER + 2, 0, 0));
    ASSERT_TRUE(DestroyWindow(window));
    g_seen.clear();
    PumpFor(20);
    EXPECT_EQ(Count(WM_USER + 2), 0) << "a message queued before the window went must be dropped";
    EXPECT_FALSE(IsWindow(window));
    // Resetting the error shows that the code read below was set by the failing PostMessage.
    SetLastError(0);
    EXPECT_FALSE(PostMessage(window, WM_USER + 2, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // Had the procedure run, the result would be 1 + 1 = 2, so 0 shows that it was not reached.
    EXPECT_EQ(SendMessage(window, WM_USER + 7, 1, 1), 0);
    // Handles are never reused, so an old handle cannot reach a new window.
    HWND next = MakeWindow();
    EXPECT_NE(next, window);
    EXPECT_FALSE(IsWindow(window));
    DestroyWindow(next);
}

TEST_F(WindowTest, DestroyingAParentDestroysItsChildrenAfterTellingIt) {
    HWND parent = MakeWindow();
    HWND child = MakeWindow(parent, WS_CHILD | WS_VISIBLE, 5);
    ASSERT_EQ(GetDlgItem(parent, 5), child);
    ASSERT_EQ(GetParent(child), parent);
    g_seen.clear();
    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(child));
    // Seen stores no window handle, so the two entries of each message stand for the parent and
    // its child together.
    ASSERT_EQ(Count(WM_DESTROY), 2);
    ASSERT_EQ(Count(WM_NCDESTROY), 2);
    EXPECT_EQ(g_seen.front().message, static_cast<UINT>(WM_DESTROY));
}

TEST_F(WindowTest, TimersSendWmTimerUntilKilled) {
    HWND window = MakeWindow();
    EXPECT_EQ(SetTimer(window, 16, 10, nullptr), 16u);
    PumpFor(80);
    int ticks = Count(WM_TIMER);
    // A 10 ms timer could tick about eight times in 80 ms; asking for only two leaves room for a
    // slow machine.
    EXPECT_GE(ticks, 2);
    for (const Seen& s : g_seen) {
        if (s.message == WM_TIMER) {
            EXPECT_EQ(s.wParam, 16u);
        }
    }
    EXPECT_TRUE(KillTimer(window, 16));
    // The second call fails because the first already removed the timer.
    EXPECT_FALSE(KillTimer(window, 16));
    g_seen.clear();
    PumpFor(40);
    EXPECT_EQ(Count(WM_TIMER), 0);
    DestroyWindow(window);
}

TEST_F(WindowTest, FocusAndCaptureChangesAreAnnounced) {
    HWND parent = MakeWindow(nullptr, WS_POPUP | WS_VISIBLE);
    HWND a = MakeWindow(parent, WS_CHILD | WS_VISIBLE, 1);
    HWND b = MakeWindow(parent, WS_CHILD | WS_VISIBLE, 2);
    // Gives a the focus first, so that moving it to b has a previous holder to return and to
    // notify; the clear then drops the messages of this step.
    SetFocus(a);
    g_seen.clear();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    ASSERT_EQ(Count(WM_KILLFOCUS), 1);
    ASSERT_EQ(Count(WM_SETFOCUS), 1);

    SetCapture(a);
    EXPECT_EQ(GetCapture(), a);
    g_seen.clear();
    SetCapture(b); // a loses the capture and is told so
    EXPECT_EQ(Count(WM_CAPTURECHANGED), 1);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    // The log was not cleared since a lost the capture, so the release adds b's notice to that
    // one.
    EXPECT_EQ(Count(WM_CAPTURECHANGED), 2);
    DestroyWindow(parent);
    // The focus was on b, which goes down with its parent.
    EXPECT_EQ(GetFocus(), nullptr);
}

// The right button's release asks for the context menu at the pointer's place on the screen;
// a child with no menu of its own hands the request to its parent.
TEST_F(WindowTest, ARightClickAsksForTheContextMenuThroughTheParents) {
    HWND parent = MakeWindow(nullptr, WS_POPUP | WS_VISIBLE);
    HWND child = MakeWindow(parent, WS_CHILD | WS_VISIBLE, 1);
    QWidget* widget = WidgetFromWindow(child);
    const QPointF at(10, 20);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // Qt's buttons argument holds the state after the event, so the release names the right
        // button as its cause but lists none as held.
        QMouseEvent click(type, at, widget->mapToGlobal(at), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &click);
    }
    const QPoint screen = widget->mapToGlobal(at.toPoint());
    // Screen x goes in the low word and y in the high word, each cut to 16 bits.
    const LPARAM place = MAKELPARAM(static_cast<WORD>(screen.x()), static_cast<WORD>(screen.y()));
    ASSERT_EQ(Count(WM_CONTEXTMENU), 2) << "the child's request and its parent's";
    for (const Seen& seen : g_seen) {
        // Both entries name the child, since the parent receives the request with the original
        // window still in wParam.
        EXPECT_EQ(seen.wParam, reinterpret_cast<WPARAM>(child));
        EXPECT_EQ(seen.lParam, place);
    }
    DestroyWindow(parent);
}

TEST_F(WindowTest, WindowDataAndScrollInfoAreKept) {
    HWND window = MakeWindow(nullptr, WS_POPUP | WS_VSCROLL);
    // The call returns the previous value, which is 0 on a new window.
    EXPECT_EQ(SetWindowLongPtr(window, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtr(window, GWLP_USERDATA), 1234);
    // Range 0 to 999, page 100 and an oversized position of 5000: the last valid position is 999 -
    // 100 + 1 = 900.
    SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 999, 100, 5000, 0};
    // The position is kept within the range less one page.
    EXPECT_EQ(SetScrollInfo(window, SB_VERT, &info, FALSE), 900);
    SCROLLINFO read = {sizeof read, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(window, SB_VERT, &read));
    EXPECT_EQ(read.nMax, 999);
    EXPECT_EQ(read.nPage, 100u);
    EXPECT_EQ(read.nPos, 900);
    EXPECT_FALSE(GetScrollInfo(window, SB_HORZ, &read)) << "the window has no horizontal bar";
    DestroyWindow(window);
}

} // namespace window_test
} // namespace
