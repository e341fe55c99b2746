// Activation on a real X server, where it arrives later than the program asks for it: the owner
// of a modal dialog is active again when the dialog ends, also when the dialog ends just after a
// dialog it ran itself, before the activation handed back to it ever arrived. The server has no
// window manager, so nothing but the program moves the activation.
#include "platform/framework/Dialog.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/WindowState.h"
#include "platform/framework/XConnection.h"
#include "resources/ResourceIds.h"
#include "tests/support/DisplayConnection.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/XServerSupport.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>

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

// The window that holds the X server's keyboard focus, once the server has done what the
// connection asked before.
xcb_window_t FocusAfter(xcb_connection_t* connection) {
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply != nullptr ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    return focus;
}

// The user activates another program's window while the dialog runs: when the dialog ends, that
// window keeps the keyboard; the owner does not take it back.
TEST_F(ActivationDesktopTest, AFocusAnotherProgramTookWhileTheDialogRanStaysThere) {
    // Another program: a window made on a connection of its own, which the server tells apart.
    xcb_connection_t* other = ConnectToDisplay();
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t window = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, window, screen->root, 500, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(other, window);
    static_cast<void>(FocusAfter(other));

    CDialog dialog(IDD_TGA_OPTIONS, frame);
    Script().ExpectDialog(IDD_TGA_OPTIONS, [&](ModalRun& run) {
        EXPECT_TRUE(BecomesActive(run.handle));
        xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        EXPECT_EQ(FocusAfter(other), window);
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Asked on the program's own connection, the answer comes after all it asked on ending.
    EXPECT_EQ(FocusAfter(QtXConnection()), window);
    xcb_destroy_window(other, window);
    xcb_disconnect(other);
}

} // namespace activation_desktop_test
} // namespace
