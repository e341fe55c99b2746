// The status-bar progress sink on the real frame: the percentages it shows, the cancel keys, and
// what the windows may do while an operation runs.
#include "app/ui/ErrorReport.h"
#include "app/ui/StatusBarProgress.h"
#include "core/ErrorCodes.h"
#include "resources/ResourceIds.h"
#include "tests/app/ui/document/DocumentTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <thread>
#include <vector>

namespace {
namespace progress_test {

class ProgressTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // The view, which these tests use as a window of the program, is shown in edit mode.
        ASSERT_EQ(Frame()->SetBrowseMode(FALSE), FRAME_MODE_EDIT);
    }
    // The progress pane's value, or -1 while it shows no bar.
    long Shown() {
        long current = 0, total = 0;
        if (!Frame()->StatusBar().GetPaneProgress(1, &current, &total))
            return -1;
        EXPECT_EQ(total, 100);
        return current;
    }
    void Key(QObject* target, QEvent::Type type, int key,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(type, key, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }
    QWidget* ViewWidget() { return WidgetFromWindow(View()->m_hWnd); }
};

// A window that notes the posted messages it gets and counts its paints.
constexpr UINT kNote = WM_USER + 100;

class Recorder : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<int>* notes = nullptr;
    int paints = 0;
    int clicks = 0;
    void OnLButtonDown(UINT, CPoint) { ++clicks; }
    LRESULT OnNote(WPARAM value, LPARAM) {
        notes->push_back(static_cast<int>(value));
        return 0;
    }
    void OnPaint() {
        ++paints;
        CPaintDC dc(this);
    }
};

BEGIN_MESSAGE_MAP(Recorder, CWnd)
ON_MESSAGE(kNote, OnNote)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

void WaitForPump() {
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
}

TEST_F(ProgressTest, PercentagesMoveOnAtLeastOneUnitAndNeverBack) {
    {
        CStatusBarProgress progress;
        EXPECT_EQ(Shown(), -1);
        ASSERT_EQ(progress.Begin(10), 0);
        EXPECT_EQ(Shown(), 0);
        // Step(0) counts one step each time.
        for (long expected = 10; expected <= 100; expected += 10) {
            EXPECT_EQ(progress.Step(0), 0u);
            EXPECT_EQ(Shown(), expected);
        }
        // A second Begin keeps the first count, so the bar stays full.
        EXPECT_EQ(progress.Begin(1000), 0);
        EXPECT_EQ(progress.Step(0), 0u);
        EXPECT_EQ(Shown(), 100);
        progress.End();
        EXPECT_EQ(Shown(), -1);

        ASSERT_EQ(progress.Begin(100), 0);
        EXPECT_EQ(progress.Step(500), 0u);
        EXPECT_EQ(Shown(), 100);
        EXPECT_EQ(progress.Step(50), 0u);
        EXPECT_EQ(Shown(), 100);
        progress.End();

        // Nothing to count: nothing shown, every Step says so.
        EXPECT_EQ(progress.Begin(0), 1);
        EXPECT_EQ(progress.Step(3), 1u);
        EXPECT_EQ(Shown(), -1);
        ASSERT_EQ(progress.Begin(7), 0);
    }
    // The sink's end hides a bar it still showed.
    EXPECT_EQ(Shown(), -1);
}

TEST_F(ProgressTest, EscOrCtrlBreakInAProgramWindowCancelsAndEscElsewhereDoesNot) {
    QWidget* view = ViewWidget();
    ASSERT_NE(view, nullptr);
    // A press before the operation began was meant for something else.
    Key(view, QEvent::KeyPress, Qt::Key_Escape);
    Key(view, QEvent::KeyRelease, Qt::Key_Escape);

    CStatusBarProgress progress;
    ASSERT_EQ(progress.Begin(100), 0);
    EXPECT_EQ(progress.Step(1), 0u);

    // A window that is not one of the program's.
    QWindow elsewhere;
    Key(&elsewhere, QEvent::KeyPress, Qt::Key_Escape);
    Key(&elsewhere, QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_EQ(progress.Step(2), 0u);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0);

    // Pressed and let go between two steps: the press waits for the next one.
    Key(view, QEvent::KeyPress, Qt::Key_Escape);
    Key(view, QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_NE(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0) << "readers that poll see it too";
    EXPECT_EQ(progress.Step(3), ERR_CANCELLED);
    EXPECT_EQ(progress.Step(4), 0u) << "the press was taken";

    // Held down: every step is cancelled, however soon after the last.
    Key(view, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(progress.Step(5), ERR_CANCELLED);
    EXPECT_EQ(progress.Step(6), ERR_CANCELLED);
    Key(view, QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_EQ(progress.Step(7), 0u);

    // Ctrl+Break, as Cancel or as Pause with Ctrl.
    Key(view, QEvent::KeyPress, Qt::Key_Cancel);
    Key(view, QEvent::KeyRelease, Qt::Key_Cancel);
    EXPECT_EQ(progress.Step(8), ERR_CANCELLED);
    Key(view, QEvent::KeyPress, Qt::Key_Pause, Qt::ControlModifier);
    Key(view, QEvent::KeyRelease, Qt::Key_Pause, Qt::ControlModifier);
    EXPECT_EQ(progress.Step(9), ERR_CANCELLED);
    // Let go over a window that is not the program's (a menu the press closed, already gone):
    // the key is up all the same, so only the press itself cancels.
    Key(view, QEvent::KeyPress, Qt::Key_Escape);
    Key(&elsewhere, QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_EQ(progress.Step(10), ERR_CANCELLED);
    EXPECT_EQ(progress.Step(11), 0u);
    progress.End();
    // A cancel is never reported, also when a reader answers it with its own code.
    EXPECT_EQ(ReportError(ERR_CANCELLED), 0);
    EXPECT_EQ(ReportError(ERR_READ_CANCELLED), 0);
}

TEST_F(ProgressTest, PaintGoesOnWhilePostedMessagesAndCommandsWaitForTheEnd) {
    const char* className = "ProgressTestRecorder";
    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = className;
    RegisterClass(&wc);
    std::vector<int> notes;
    Recorder recorder;
    recorder.notes = &notes;
    ASSERT_TRUE(
        recorder.Create(className, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 40, 40}, View(), 1));
    PumpFor(20);

    CStatusBarProgress progress;
    ASSERT_EQ(progress.Begin(1000), 0);
    ASSERT_TRUE(recorder.PostMessage(kNote, 1));
    // A command that would open a dialog in the middle of the operation.
    ASSERT_TRUE(Frame()->PostMessage(WM_COMMAND, ID_APP_ABOUT));
    ASSERT_TRUE(recorder.PostMessage(kNote, 2));
    const int paintsBefore = recorder.paints;
    recorder.Invalidate(TRUE);
    // A click is input: it is dropped, not kept for later.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(WidgetFromWindow(recorder.m_hWnd), &click);
    for (int i = 1; i <= 3; ++i) {
        WaitForPump();
        EXPECT_EQ(progress.Step(i), 0u);
    }
    EXPECT_GT(recorder.paints, paintsBefore) << "the window was not painted during the operation";
    EXPECT_TRUE(notes.empty()) << "a posted message ran inside the operation";
    progress.End();

    // After the end they arrive in their order; the command runs then.
    Script().ExpectDialog(IDD_ABOUTBOX, [&](ModalRun& run) {
        notes.push_back(0);
        ClickButton(run.handle, IDOK);
    });
    PumpFor(100);
    std::vector<int> posted;
    for (int note : notes)
        if (note != 0)
            posted.push_back(note);
    EXPECT_EQ(posted, (std::vector<int>{1, 2}));
    EXPECT_EQ(std::count(notes.begin(), notes.end(), 0), 1) << "the command did not run";
    EXPECT_EQ(recorder.clicks, 0);
    recorder.DestroyWindow();
    UnregisterClass(className, nullptr);
}

} // namespace progress_test
} // namespace
