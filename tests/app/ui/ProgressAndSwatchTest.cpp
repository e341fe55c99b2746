// The progress window class and the colour swatch.
#include "app/ui/ProgressCtrl.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/Dialog.h"
#include "tests/support/FrameworkTestSupport.h"
#include "ui/controls/ColorSwatchCtrl.h"

#include <vector>

namespace {
namespace progress_and_swatch_test {

// Drives two custom controls by window messages, each inside a small dialog built from a template
// in memory. The progress tests treat the control's state as one struct: they read it, change some
// fields, send it back and read it again, so fields they leave alone keep their current values.
// The swatch tests attach the swatch to a static control and send it presses, moves and releases,
// with the colour dialog answered by a handler queued beforehand. Both fixtures create the host
// dialog after the base set-up and destroy it before the base tear-down.
class ProgressCtrlTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        WNDCLASS existing;
        // A window class stays registered for the whole process, so a later test in the same run
        // finds it already there. Registering the same name twice fails under the Win32 rules.
        if (!GetClassInfo(nullptr, PROGRESS_CTRL_CLASS, &existing)) {
            ASSERT_TRUE(RegisterProgressCtrlClass(nullptr));
        }
        // A dialog template can name the class.
        static const ResDialogItem items[] = {
            {PROGRESS_CTRL_CLASS, "", 20, WS_CHILD | WS_VISIBLE, 0, 0, 0, 100, 10},
        };
        static const ResDialogTemplate dialogTemplate = {9300, WS_POPUP, 0,  0,     0,
                                                         100,  10,       "", items, 1};
        ASSERT_TRUE(host.CreateIndirect(&dialogTemplate));
        bar = GetDlgItem(host, 20);
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override {
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // SendMessage returns only after the control has handled the message, so passing the address
    // of a local is sound. A value other than 1 is recorded as a failure, and the caller then gets
    // whatever was filled in over the zeros.
    ProgressCtrlState State() {
        ProgressCtrlState state = {};
        EXPECT_EQ(SendMessage(bar, UM_PROGRESSCTRL_GETSTATE, 0, reinterpret_cast<LPARAM>(&state)),
                  1);
        return state;
    }
    CDialog host;
    HWND bar = nullptr;
};

TEST_F(ProgressCtrlTest, StartsAnimatedWithItsDefaultsAndReportsNoTimerBit) {
    ProgressCtrlState state = State();
    // Compared for equality, not tested as a bit, so any further flag in the reply, such as one
    // for a running timer, fails the test.
    EXPECT_EQ(state.flags, PROGRESS_ANIMATE);
    EXPECT_EQ(state.step, 1);
    EXPECT_EQ(state.block, 100);
    EXPECT_EQ(state.range, 100);
    EXPECT_EQ(state.firstColor, GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(state.secondColor, GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(state.background, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(SendMessage(bar, UM_PROGRESSCTRL_GETSTATE, 0, 0), 0) << "no pointer, no state";
    EXPECT_EQ(GetWindowLongPtr(bar, GWL_STYLE) & WS_TABSTOP, 0);
    // DLGC_STATIC and the missing WS_TABSTOP together keep the bar out of the dialog's keyboard
    // navigation.
    EXPECT_EQ(SendMessage(bar, WM_GETDLGCODE, 0, 0), static_cast<LRESULT>(DLGC_STATIC));
}

TEST_F(ProgressCtrlTest, NewStatesAreKeptWithinTheirRange) {
    ProgressCtrlState wanted = State();
    // Zero is not accepted for the range or the step, which come back as 100 and 1. The block of
    // 500 and the position of 300 are then cut to the corrected range, not to the 0 that was sent,
    // and the head follows the position.
    wanted.range = 0;
    wanted.step = 0;
    wanted.block = 500;
    wanted.position = 300;
    ASSERT_EQ(SendMessage(bar, UM_PROGRESSCTRL_SETSTATE, 0, reinterpret_cast<LPARAM>(&wanted)), 1);
    ProgressCtrlState state = State();
    EXPECT_EQ(state.range, 100);
    EXPECT_EQ(state.step, 1);
    EXPECT_EQ(state.block, 100);
    EXPECT_EQ(state.position, 100);
    EXPECT_EQ(state.head, 100);
}

TEST_F(ProgressCtrlTest, TheBlockBouncesBetweenTheEnds) {
    ProgressCtrlState wanted = State();
    wanted.flags = 0; // stepped by hand
    wanted.range = 100;
    wanted.block = 20;
    wanted.step = 5;
    wanted.position = 0;
    wanted.direction = 0;
    SendMessage(bar, UM_PROGRESSCTRL_SETSTATE, 0, reinterpret_cast<LPARAM>(&wanted));
    std::vector<int> turns;
    // Matches the direction sent above, so the first entry recorded is a real turn and not the
    // starting state.
    int lastDirection = 0;
    for (int i = 0; i < 100; ++i) {
        SendMessage(bar, UM_PROGRESSCTRL_STEP, 0, 0);
        ProgressCtrlState state = State();
        if (state.direction != lastDirection) {
            turns.push_back(state.head);
            lastDirection = state.direction;
        }
    }
    // It turns when its tail reaches the end (head 119: 119 - 20 + 1 >= 100) and when its end
    // passes the start (head -20: -20 + 20 - 1 < 0).
    ASSERT_GE(turns.size(), 3u);
    // Steps of 5 from 0 never land on 119, so the first head past the limit is 120. Reaching it
    // takes 24 steps, then 28 down to -20 and 28 back up, 80 in all, which is why a hundred steps
    // are enough for three turns.
    EXPECT_EQ(turns[0], 120);
    EXPECT_EQ(turns[1], -20);
    EXPECT_EQ(turns[2], 120);
}

TEST_F(ProgressCtrlTest, APlainBarPaintsUpToItsPosition) {
    ProgressCtrlState wanted = State();
    wanted.flags = 0;
    wanted.range = 100;
    // With the head at 40 a block of 100 has its tail at 40 - 100 + 1 = -59, before the start, so
    // the bar is filled from its first pixel.
    wanted.block = 100;
    wanted.position = 40;
    // The same colour at both ends leaves no blend between them, so exact pixel values can be
    // expected.
    wanted.firstColor = RGB(0, 0, 255);
    wanted.secondColor = RGB(0, 0, 255);
    wanted.background = RGB(255, 255, 0);
    SendMessage(bar, UM_PROGRESSCTRL_SETSTATE, 0, reinterpret_cast<LPARAM>(&wanted));
    RECT client;
    GetClientRect(bar, &client);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    SelectObject(dc, bitmap);
    // The control takes a device context from wParam and paints there, which lets the test read
    // the pixels from its own bitmap instead of the window.
    SendMessage(bar, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    // The block ends at its head, so the bar covers units 0 to 40: 41 of the 100.
    int edge = (41 * client.right + 50) / 100;
    // Adding 50 before the division rounds the edge to the nearest pixel: at a width of 150, 41
    // units are 61.5 pixels and the edge is 62, so pixel 61 is the last blue one.
    EXPECT_EQ(GetPixel(dc, 0, 2), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, edge - 1, 2), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, edge, 2), RGB(255, 255, 0));
    EXPECT_EQ(GetPixel(dc, client.right - 1, 2), RGB(255, 255, 0));
    SelectObject(dc, nullptr);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(ProgressCtrlTest, TheTimerMovesTheBlockOnlyWhileAnimating) {
    ProgressCtrlState wanted = State();
    wanted.block = 10;
    wanted.step = 1;
    SendMessage(bar, UM_PROGRESSCTRL_SETSTATE, 0, reinterpret_cast<LPARAM>(&wanted));
    // There is room for three ticks here, and asking for only two steps leaves slack for a late
    // one.
    PumpFor(350);
    EXPECT_GE(State().head, 2) << "the 100 ms timer stepped the block";
    // Read again so that the position sent back is the one the timer has reached, with only the
    // flags changed.
    wanted = State();
    wanted.flags = 0;
    SendMessage(bar, UM_PROGRESSCTRL_SETSTATE, 0, reinterpret_cast<LPARAM>(&wanted));
    int head = State().head;
    // Long enough for two ticks, had the timer still been moving the block.
    PumpFor(250);
    EXPECT_EQ(State().head, head);
}

// A dialog with a swatch bound to a static control.
class ColorSwatchTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        static const ResDialogItem items[] = {
            {"Static", "", 30, WS_CHILD | WS_VISIBLE, 0, 10, 10, 20, 16}};
        static const ResDialogTemplate dialogTemplate = {
            9301, WS_POPUP | WS_VISIBLE, 0, 0, 0, 60, 40, "", items, 1};
        ASSERT_TRUE(host.CreateIndirect(&dialogTemplate));
        ASSERT_TRUE(swatch.SubclassWindow(GetDlgItem(host, 30)));
        swatch.SetColor(RGB(10, 20, 30));
    }
    void TearDown() override {
        // Done while the window still exists, because destroying the host takes the static control
        // with it.
        swatch.UnsubclassWindow();
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    void Press(int x, int y) { swatch.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
    void Move(int x, int y) { swatch.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
    // Coordinates travel as 16-bit words, so -5 is sent as 0xFFFB and the control must read it as
    // signed to see a point on the left. wParam is 0 because the button is already up when this
    // message arrives.
    void Release(int x, int y) {
        swatch.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    }
    CDialog host;
    CColorSwatchCtrl swatch;
};

TEST_F(ColorSwatchTest, AClickOpensTheColourDialogAndOkKeepsTheChoice) {
    // A plain static control answers HTTRANSPARENT, which passes the mouse on to its parent. The
    // swatch has to claim the point as its own to be clicked at all.
    EXPECT_EQ(swatch.SendMessage(WM_NCHITTEST), HTCLIENT);
    Script().Expect(MODAL_COLOR_DIALOG, [](ModalRun& run) {
        auto* dialog = dynamic_cast<CColorDialog*>(run.window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetCurrentColor(), RGB(10, 20, 30))
            << "the dialog starts at the swatch's colour";
        dialog->SetCurrentColor(RGB(200, 100, 50));
        dialog->PressOK();
    });
    Press(3, 3);
    EXPECT_EQ(GetCapture(), swatch.m_hWnd);
    EXPECT_EQ(swatch.GetState(), SWATCH_PRESSED | SWATCH_TRACKING);
    // The dialog opens and closes inside this call, because the release, not the press, is what
    // completes the click. The new colour can therefore be checked straight away.
    Release(3, 3);
    EXPECT_EQ(swatch.GetColor(), RGB(200, 100, 50));
    EXPECT_EQ(swatch.GetState(), 0u);
    EXPECT_EQ(GetCapture(), nullptr);

    Script().Expect(MODAL_COLOR_DIALOG, [](ModalRun& run) {
        // The dialog's colour is changed before it is cancelled, so a swatch that took the colour
        // without looking at the answer would show it.
        dynamic_cast<CColorDialog*>(run.window)->SetCurrentColor(RGB(1, 1, 1));
        dynamic_cast<CColorDialog*>(run.window)->PressCancel();
    });
    Press(3, 3);
    Release(3, 3);
    EXPECT_EQ(swatch.GetColor(), RGB(200, 100, 50)) << "Cancel keeps the colour";
}

TEST_F(ColorSwatchTest, ReleasingOutsideOpensNothingAndThePressedLookFollowsTheMouse) {
    Press(3, 3);
    Move(200, 3);
    // Leaving the swatch drops only the pressed look. Tracking goes on, so coming back with the
    // button still down restores it.
    EXPECT_EQ(swatch.GetState(), SWATCH_TRACKING);
    Move(4, 4);
    EXPECT_EQ(swatch.GetState(), SWATCH_PRESSED | SWATCH_TRACKING);
    // The last move left the swatch looking pressed, so it is the release's own point that decides
    // whether the click counts.
    Release(-5, 3); // no dialog is expected by the script
    EXPECT_EQ(swatch.GetState(), 0u);
    EXPECT_EQ(swatch.GetColor(), RGB(10, 20, 30));

    Press(3, 3);
    // Windows sends this message to make a window give up its mouse capture, so a press in
    // progress has to end without a click.
    swatch.SendMessage(WM_CANCELMODE);
    EXPECT_EQ(swatch.GetState(), 0u);
    EXPECT_EQ(GetCapture(), nullptr);

    swatch.SetColor(CLR_INVALID);
    EXPECT_EQ(swatch.GetColor(), RGB(10, 20, 30)) << "-1 is no colour";
}

} // namespace progress_and_swatch_test
} // namespace
