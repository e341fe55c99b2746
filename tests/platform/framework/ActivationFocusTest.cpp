// Where the keyboard focus goes when a window is activated again after a modal dialog it owned:
// a frame's to its view, a dialog's back to the control that had it.
#include "platform/framework/Dialog.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/WindowState.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>

#include <functional>

namespace {
namespace activation_focus_test {

bool WaitUntil(const std::function<bool()>& holds, int milliseconds = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!holds() && timer.elapsed() < ScaledTestTime(milliseconds))
        PumpFor(10);
    return holds();
}

// A control of a window: an edit that takes the focus by Tab, as the tool bar's zoom box does.
HWND MakeEdit(HWND parent, int id, int y) {
    return CreateWindowEx(0, "Edit", "100%", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 4, y,
                          80, 20, parent, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)),
                          nullptr, nullptr);
}

// Cancels the dialog once it holds the activation, as the user would.
void CancelWhenActive(ModalRun& run) {
    EXPECT_TRUE(WaitUntil([&] { return GetActiveWindow() == run.handle; }))
        << "the dialog never became active: " << GetActiveWindow() << " is, not " << run.handle;
    ClickButton(run.handle, IDCANCEL);
}

class ActivationFocusTest : public FrameworkTest {};

TEST_F(ActivationFocusTest, AFrameActiveAgainAfterADialogHandsTheFocusToItsView) {
    // The frame deletes itself, and its view with it, when its window goes.
    auto* frame = new CFrameWnd();
    ASSERT_TRUE(frame->CreateEx(0, nullptr, "frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                nullptr));
    ASSERT_NE(MakeEdit(frame->m_hWnd, 1, 4), nullptr);
    WNDCLASS viewClass = {};
    viewClass.lpfnWndProc = DefWindowProc;
    viewClass.lpszClassName = "ActivationTestView";
    RegisterClass(&viewClass);
    auto* view = new CView();
    ASSERT_TRUE(view->CreateEx(0, viewClass.lpszClassName, "", WS_CHILD | WS_VISIBLE, 0, 40, 400,
                               200, frame->m_hWnd, nullptr));
    frame->SetActiveView(view);
    frame->ShowWindow(SW_SHOW);
    ASSERT_TRUE(WaitUntil([&] { return GetActiveWindow() == frame->m_hWnd; }));
    view->SetFocus();

    CDialog dialog(IDD_TGA_OPTIONS, frame);
    Script().ExpectDialog(IDD_TGA_OPTIONS, CancelWhenActive);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Not the first control of the frame, which Qt would choose for a window whose focus went.
    EXPECT_TRUE(WaitUntil([&] { return GetFocus() == view->m_hWnd; }))
        << "the focus is on " << GetFocus() << ", not on the view " << view->m_hWnd;
    frame->DestroyWindow();
}

TEST_F(ActivationFocusTest, ADialogActiveAgainGivesTheFocusBackToItsControl) {
    CDialog outer(IDD_TIFF_OPTIONS);
    Script().ExpectDialog(IDD_TIFF_OPTIONS, [](ModalRun& run) {
        ASSERT_TRUE(WaitUntil([&] { return GetActiveWindow() == run.handle; }));
        // The user moved to a control other than the first.
        const HWND chosen = GetDlgItem(run.handle, IDC_TIFF_LZW);
        ASSERT_NE(chosen, GetFocus());
        SetFocus(chosen);
        CDialog inner(IDD_TGA_OPTIONS, CWnd::FromHandle(run.handle));
        Script().ExpectDialog(IDD_TGA_OPTIONS, CancelWhenActive);
        EXPECT_EQ(inner.DoModal(), IDCANCEL);
        EXPECT_TRUE(WaitUntil([&] { return GetFocus() == chosen; }))
            << "the focus is on " << GetFocus() << ", not on " << chosen;
        ClickButton(run.handle, IDCANCEL);
    });
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
}

} // namespace activation_focus_test
} // namespace
