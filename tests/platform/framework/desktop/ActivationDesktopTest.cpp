// Activation on a real X server, where it arrives later than the program asks for it: the owner
// of a modal dialog is active again when the dialog ends, also when the dialog ends just after a
// dialog it ran itself, before the activation handed back to it ever arrived. The server has no
// window manager, so nothing but the program moves the activation.
#include "platform/framework/Dialog.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/WindowState.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/XServerSupport.h"

#include <QApplication>
#include <QGuiApplication>

namespace {
namespace activation_desktop_test {

class ActivationDesktopTest : public FrameworkTest {
protected:
    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr)
            << "the test needs a process of its own for its X application";
        ASSERT_FALSE(StartProcessXServer().empty()) << "Xvfb did not start";
        FrameworkTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        frame = new CFrameWnd;
        ASSERT_TRUE(frame->CreateEx(0, nullptr, "frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                    nullptr, nullptr));
        frame->ShowWindow(SW_SHOW);
        SetActiveWindow(frame->m_hWnd);
        ASSERT_TRUE(WaitFor([&] { return GetActiveWindow() == frame->m_hWnd; }))
            << "the frame never became active";
    }
    void TearDown() override {
        frame->DestroyWindow();
        FrameworkTest::TearDown();
    }
    CFrameWnd* frame = nullptr;
};

bool BecomesActive(HWND window) {
    return WaitFor([&] { return GetActiveWindow() == window; }, 5000);
}

TEST_F(ActivationDesktopTest, TheOwnerIsActiveAgainWhenItsModalDialogEnds) {
    struct Case {
        const char* name;
        bool nested;
    };
    const Case cases[] = {
        {"a dialog ends", false},
        {"a dialog ends at once after the dialog it ran", true},
    };
    for (const Case& c : cases) {
        CDialog outer(IDD_TGA_OPTIONS, frame);
        Script().ExpectDialog(IDD_TGA_OPTIONS, [&](ModalRun& run) {
            EXPECT_TRUE(BecomesActive(run.handle)) << c.name;
            if (c.nested) {
                CDialog inner(IDD_BMP_OPTIONS, run.window);
                Script().ExpectDialog(IDD_BMP_OPTIONS, [&](ModalRun& innerRun) {
                    EXPECT_TRUE(BecomesActive(innerRun.handle)) << c.name;
                    ClickButton(innerRun.handle, IDOK);
                });
                EXPECT_EQ(inner.DoModal(), IDOK);
            }
            ClickButton(run.handle, IDOK);
        });
        EXPECT_EQ(outer.DoModal(), IDOK);
        EXPECT_TRUE(BecomesActive(frame->m_hWnd)) << c.name;
    }
}

} // namespace activation_desktop_test
} // namespace
