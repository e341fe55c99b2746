// Modal runs under a close of the window they were opened over, and at the session's end: the
// windows below a run stay until it has ended, and the dialogs on the runs' stacks are theirs.
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/FrameWnd.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>

#include <string>
#include <vector>

namespace {
namespace modal_run_test {

// The main window's end would end the tests' process's event loops for good (as the program's
// last window ends its message loop): this one stops being the main window as it closes.
class CClosingFrame : public CFrameWnd {
protected:
    void OnClose() {
        if (AfxGetMainWnd() == this)
            AfxGetApp()->m_pMainWnd = nullptr;
        CFrameWnd::OnClose();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CClosingFrame, CFrameWnd)
ON_WM_CLOSE()
END_MESSAGE_MAP()

class ModalRunTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // The frame deletes itself when its window goes.
        frame = new CClosingFrame();
        ASSERT_TRUE(frame->CreateEx(0, nullptr, "frame", WS_OVERLAPPEDWINDOW, 0, 0, 500, 300,
                                    nullptr, nullptr));
        frame->ShowWindow(SW_SHOW);
        handle = frame->m_hWnd;
    }
    void TearDown() override {
        if (IsWindow(handle))
            DestroyWindow(handle);
        AfxGetApp()->m_pMainWnd = nullptr;
        FrameworkTest::TearDown();
    }
    // Lets the event loop run until the frame's window has gone, or the time is up.
    bool FrameGoes(int milliseconds = 2000) {
        QElapsedTimer timer;
        timer.start();
        while (IsWindow(handle) && timer.elapsed() < ScaledTestTime(milliseconds))
            PumpFor(10);
        return !IsWindow(handle);
    }

    CFrameWnd* frame = nullptr;
    HWND handle = nullptr;
};

TEST_F(ModalRunTest, TheSessionsEndCancelsTheRunsInnermostFirstThenClosesTheMainWindow) {
    AfxGetApp()->m_pMainWnd = frame;
    std::vector<std::string> ended;
    CDialog dialog(IDD_TGA_OPTIONS, frame);
    Script().ExpectDialog(IDD_TGA_OPTIONS, [&](ModalRun&) {
        CFileDialog files(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, nullptr, frame);
        Script().Expect(MODAL_FILE_DIALOG, [](ModalRun&) { AfxEndSession(); });
        EXPECT_EQ(files.DoModal(), IDCANCEL);
        ended.push_back("file dialog");
        EXPECT_TRUE(IsWindow(handle)) << "the main window went under the dialog that opened it";
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ended.push_back("dialog");
    EXPECT_EQ(ended, (std::vector<std::string>{"file dialog", "dialog"}));
    ASSERT_TRUE(IsWindow(handle)) << "the main window went under the code that ran the dialog";

    // A run that starts before the close has arrived is cancelled as well.
    CFileDialog late(FALSE, nullptr, nullptr, 0, nullptr, frame);
    EXPECT_EQ(late.DoModal(), IDCANCEL);
    EXPECT_TRUE(FrameGoes()) << "the main window did not close after the runs";
}

TEST_F(ModalRunTest, ACloseThatComesDuringARunWaitsForItsEnd) {
    CFileDialog files(TRUE, nullptr, nullptr, 0, nullptr, frame);
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        frame->PostMessage(WM_CLOSE);
        PumpFor(50);
        EXPECT_TRUE(IsWindow(handle)) << "closed under the file dialog";
        // Not cancelled: the user ends the dialog.
        static_cast<CFileDialog*>(run.window)->PressCancel();
    });
    EXPECT_EQ(files.DoModal(), IDCANCEL);
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_TRUE(FrameGoes()) << "the close was lost";
}

TEST_F(ModalRunTest, ACommonDialogOutlivesTheWindowItWasOpenedOver) {
    // Qt deletes a widget's children with it: a dialog on the run's stack must not be one.
    CFileDialog files(TRUE, nullptr, nullptr, 0, nullptr, frame);
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        frame->DestroyWindow();
        PumpFor(50);
        static_cast<CFileDialog*>(run.window)->PressCancel();
    });
    EXPECT_EQ(files.DoModal(), IDCANCEL);
    EXPECT_FALSE(IsWindow(handle));
}

} // namespace modal_run_test
} // namespace
