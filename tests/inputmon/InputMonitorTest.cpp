// The input monitor on a display of its own: an Xvfb server started by the test, input made
// with the XTEST extension, the messages read back from a window of the framework.
#include "inputmon/InputMonitor.h"
#include "tests/support/DisplayConnection.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace input_monitor_test {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> g_seen;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    unsigned int mouse = 0, key = 0;
    picGetMsgs(&mouse, &key);
    if (message == mouse || message == key)
        g_seen.push_back({message, wParam, lParam});
    return DefWindowProc(window, message, wParam, lParam);
}

// An X server for this test alone. Display numbers are shared with every X server that can be
// reached by name on this machine, so a high one is drawn at random and another tried when it
// is taken; the server reports through -displayfd once it takes connections.
class Xvfb {
public:
    Xvfb() {
        std::srand(static_cast<unsigned>(::getpid()));
        for (int attempt = 0; attempt < 10 && m_display.empty(); ++attempt)
            Start(300 + std::rand() % 600);
    }
    ~Xvfb() { Stop(); }
    const std::string& Display() const { return m_display; }

private:
    void Start(int number) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            std::string log = std::string(std::getenv("TMPDIR")) + "/xvfb.log";
            FILE* err = std::fopen(log.c_str(), "a");
            if (err != nullptr)
                ::dup2(::fileno(err), 2);
            std::string fd = std::to_string(fds[1]);
            std::string display = ":" + std::to_string(number);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                     "640x480x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The number and its newline may come in two writes; the server ends when the second
        // finds the pipe closed.
        std::string reply;
        char c;
        while (reply.size() < 16 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            reply += c;
        ::close(fds[0]);
        if (!reply.empty() && std::atoi(reply.c_str()) == number)
            m_display = ":" + std::to_string(number);
        else
            Stop();
    }
    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    pid_t m_pid = -1;
    std::string m_display;
};

class InputMonitorTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        WNDCLASS wc = {};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "InputMonitorTarget";
        RegisterClass(&wc);
        m_window = CreateWindowEx(0, "InputMonitorTarget", "", 0, 0, 0, 50, 50, nullptr, nullptr,
                                  nullptr, nullptr);
        g_seen.clear();
        if (const char* display = std::getenv("DISPLAY"))
            m_savedDisplay = display;
    }
    void TearDown() override {
        (void)picUninstallInputMonitor(); // a test may have uninstalled it already
        DestroyWindow(m_window);
        if (m_symbols != nullptr)
            xcb_key_symbols_free(m_symbols);
        if (m_x != nullptr)
            xcb_disconnect(m_x);
        if (m_savedDisplay.has_value())
            ::setenv("DISPLAY", m_savedDisplay->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        FrameworkTest::TearDown();
    }
    // Starts the test's own server, makes it the display and connects to it as the test's hand.
    void StartDisplay() {
        m_server = std::make_unique<Xvfb>();
        ASSERT_FALSE(m_server->Display().empty()) << "Xvfb did not start";
        // The server may take a moment before it takes connections.
        int error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_x = ConnectToDisplay(m_server->Display().c_str());
            error = xcb_connection_has_error(m_x);
            if (error == 0)
                break;
            xcb_disconnect(m_x);
            m_x = nullptr;
            PumpFor(50);
        }
        ASSERT_NE(m_x, nullptr) << "no connection to " << m_server->Display() << ": error " << error
                                << "\n"
                                <<
            [] {
                std::string log;
                ReadWholeFile(std::string(std::getenv("TMPDIR")) + "/xvfb.log", log);
                return log;
            }();
        ::setenv("DISPLAY", m_server->Display().c_str(), 1);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_x);
    }
    xcb_keycode_t Code(xcb_keysym_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        const xcb_keycode_t code = codes != nullptr ? codes[0] : 0;
        std::free(codes);
        return code;
    }
    // Input as the devices make it, sent off at once: nothing runs between two of them.
    void Fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
        xcb_test_fake_input(m_x, type, detail, XCB_CURRENT_TIME, m_root, x, y, 0);
    }
    void Send() { std::free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr)); }
    // Whether another program could take the pointer now (it lets go of it at once).
    bool AnotherProgramGrabsThePointer() {
        xcb_connection_t* other = ConnectToDisplay(m_server->Display().c_str());
        xcb_grab_pointer_reply_t* grab = xcb_grab_pointer_reply(
            other,
            xcb_grab_pointer(other, 0, m_root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                             XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool grabbed = grab != nullptr && grab->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(grab);
        xcb_disconnect(other); // a grab goes with its connection
        return grabbed;
    }
    bool Has(UINT message, WPARAM wParam, bool released) const {
        for (const Seen& s : g_seen)
            if (s.message == message && s.wParam == wParam &&
                ((static_cast<uint32_t>(s.lParam) & 0x80000000u) != 0) == released)
                return true;
        return false;
    }

    std::optional<std::string> m_savedDisplay;
    std::unique_ptr<Xvfb> m_server;
    xcb_connection_t* m_x = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_key_symbols_t* m_symbols = nullptr;
    HWND m_window = nullptr;
    unsigned int m_mouse = [] {
        unsigned int mouse = 0;
        picGetMsgs(&mouse, nullptr);
        return mouse;
    }();
    unsigned int m_key = [] {
        unsigned int key = 0;
        picGetMsgs(nullptr, &key);
        return key;
    }();
};

TEST(InputMonitorKeysTest, KeysymsBecomeVirtualKeys) {
    struct Case {
        uint32_t keysym;
        UINT key;
    } cases[] = {{'a', 'A'},           {'Z', 'Z'},          {'7', '7'},          {0xFFBE, VK_F1},
                 {0xFFC9, VK_F1 + 11}, {0xFF1B, VK_ESCAPE}, {0xFF0D, VK_RETURN}, {0xFF61, 0x2C},
                 {0xFFE1, VK_SHIFT},   {0xFF51, VK_LEFT},   {0x00E9, 0},         {0x1234, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromKeysym(c.keysym), c.key) << std::hex << c.keysym;
}

TEST_F(InputMonitorTest, WithoutADisplayItCannotBeInstalled) {
    ::unsetenv("DISPLAY");
    EXPECT_EQ(picInstallInputMonitor(m_window, 7), 0);
    EXPECT_EQ(picUninstallInputMonitor(), 0); // nothing runs: harmless
    ::setenv("DISPLAY", ":65000", 1);         // a display that is not there
    EXPECT_EQ(picInstallInputMonitor(m_window, 7), 0);
}

TEST_F(InputMonitorTest, DeliversTheDisplaysInputUntilUninstalled) {
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NE(picInstallInputMonitor(m_window, 7), 0);
    ASSERT_NE(m_mouse, m_key);
    const xcb_keycode_t a = Code('a');
    ASSERT_NE(a, 0);
    auto fake = [&](uint8_t type, uint8_t detail, int16_t px = 0, int16_t py = 0) {
        Fake(type, detail, px, py);
        Send();
        PumpFor(60);
    };
    PumpFor(60);
    fake(XCB_MOTION_NOTIFY, 0, 120, 90);
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    fake(XCB_KEY_PRESS, a);
    fake(XCB_KEY_RELEASE, a);
    PumpFor(100);

    EXPECT_TRUE(Has(m_mouse, WM_MOUSEMOVE, false));
    EXPECT_TRUE(Has(m_mouse, WM_LBUTTONDOWN, false));
    EXPECT_TRUE(Has(m_mouse, WM_LBUTTONUP, false));
    EXPECT_TRUE(Has(m_key, 'A', false));
    EXPECT_TRUE(Has(m_key, 'A', true));
    for (const Seen& s : g_seen)
        if (s.message == m_mouse) {
            EXPECT_EQ(GET_X_LPARAM(s.lParam), 120);
            EXPECT_EQ(GET_Y_LPARAM(s.lParam), 90);
        }

    // Uninstalled, it delivers nothing more.
    EXPECT_NE(picUninstallInputMonitor(), 0);
    g_seen.clear();
    fake(XCB_MOTION_NOTIFY, 0, 10, 10);
    fake(XCB_KEY_PRESS, a);
    fake(XCB_KEY_RELEASE, a);
    PumpFor(100);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(InputMonitorTest, APressAndItsReleaseWithNoTimeBetweenAreBothDelivered) {
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NE(picInstallInputMonitor(m_window, 7), 0);
    PumpFor(60);
    // A touchpad's tap, or a click pressed by another program.
    Fake(XCB_MOTION_NOTIFY, 0, 200, 150);
    Fake(XCB_BUTTON_PRESS, 1);
    Fake(XCB_BUTTON_RELEASE, 1);
    Fake(XCB_BUTTON_PRESS, 3);
    Fake(XCB_BUTTON_RELEASE, 3);
    Send();
    PumpFor(200);
    std::vector<WPARAM> buttons;
    for (const Seen& s : g_seen)
        if (s.message == m_mouse && s.wParam != WM_MOUSEMOVE) {
            buttons.push_back(s.wParam);
            EXPECT_EQ(GET_X_LPARAM(s.lParam), 200);
            EXPECT_EQ(GET_Y_LPARAM(s.lParam), 150);
        }
    EXPECT_EQ(buttons,
              (std::vector<WPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}));
}

// The grabs go without the interface thread's help when Esc is pressed, and when the thread has
// left the input untaken for long; a thread that keeps taking it keeps them. The test's thread is
// the interface thread: while it only sleeps, nothing it was posted is taken.
TEST_F(InputMonitorTest, EscOrAnInterfaceThreadThatStopsTakingInputGivesThePointerBack) {
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    const xcb_keycode_t escape = Code(0xFF1B);
    ASSERT_NE(escape, 0);
    struct Case {
        const char* what;
        bool esc;   // Esc pressed, else the pointer moved
        bool takes; // the interface thread takes the input meanwhile
        bool given; // another program has the pointer within the time
        int withinMilliseconds;
    } cases[] = {
        {"Esc, the interface thread blocked", true, false, true, 1000},
        {"a move, the interface thread blocked", false, false, true, 5000},
        {"moves, the interface thread taking them", false, true, false, 3500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_seen.clear();
        ASSERT_NE(picInstallInputMonitor(m_window, 7), 0);
        PumpFor(60);
        EXPECT_FALSE(AnotherProgramGrabsThePointer()) << "the monitor holds the pointer";
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                .count();
        };
        if (c.esc) {
            Fake(XCB_KEY_PRESS, escape);
            Fake(XCB_KEY_RELEASE, escape);
        } else {
            Fake(XCB_MOTION_NOTIFY, 0, 30, 40);
        }
        Send();
        bool given = false;
        int16_t step = 0;
        while (!given && elapsed() < ScaledTestTime(c.withinMilliseconds)) {
            if (c.takes) {
                Fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(50 + ++step % 50), 60);
                Send();
                PumpFor(100);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            given = AnotherProgramGrabsThePointer();
        }
        EXPECT_EQ(given, c.given) << "after " << elapsed() << " ms";
        // What was posted meanwhile still arrives once the thread takes it.
        PumpFor(100);
        if (c.esc)
            EXPECT_TRUE(Has(m_key, VK_ESCAPE, false));
        else
            EXPECT_TRUE(Has(m_mouse, WM_MOUSEMOVE, false));
        EXPECT_NE(picUninstallInputMonitor(), 0);
    }
}

} // namespace input_monitor_test
} // namespace
