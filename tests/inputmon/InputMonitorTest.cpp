// The input monitor on a display of its own: an Xvfb server started by the test, input made
// with the XTEST extension, the messages read back from a window of the framework.
#include "inputmon/InputMonitor.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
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
    }
    void TearDown() override {
        (void)picUninstallInputMonitor(); // a test may have uninstalled it already
        DestroyWindow(m_window);
        FrameworkTest::TearDown();
    }
    HWND m_window = nullptr;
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
    const char* saved = std::getenv("DISPLAY");
    std::string display = saved != nullptr ? saved : "";
    ::unsetenv("DISPLAY");
    EXPECT_EQ(picInstallInputMonitor(m_window, 7), 0);
    EXPECT_EQ(picUninstallInputMonitor(), 0); // nothing runs: harmless
    ::setenv("DISPLAY", ":65000", 1);         // a display that is not there
    EXPECT_EQ(picInstallInputMonitor(m_window, 7), 0);
    if (saved != nullptr)
        ::setenv("DISPLAY", display.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

TEST_F(InputMonitorTest, DeliversTheDisplaysInputUntilUninstalled) {
    Xvfb server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    // The server may take a moment before it takes connections.
    xcb_connection_t* x = nullptr;
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        x = xcb_connect(server.Display().c_str(), nullptr);
        error = xcb_connection_has_error(x);
        if (error == 0)
            break;
        xcb_disconnect(x);
        x = nullptr;
        PumpFor(50);
    }
    ASSERT_NE(x, nullptr) << "no connection to " << server.Display() << ": error " << error << "\n"
                          <<
        [] {
            std::string log;
            ReadWholeFile(std::string(std::getenv("TMPDIR")) + "/xvfb.log", log);
            return log;
        }();
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ASSERT_NE(picInstallInputMonitor(m_window, 7), 0);
    unsigned int mouse = 0, key = 0;
    picGetMsgs(&mouse, &key);
    ASSERT_NE(mouse, key);

    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 'a');
    ASSERT_NE(codes, nullptr);
    xcb_keycode_t a = codes[0];
    free(codes);
    auto fake = [&](uint8_t type, uint8_t detail, int16_t px = 0, int16_t py = 0) {
        xcb_test_fake_input(x, type, detail, XCB_CURRENT_TIME, root, px, py, 0);
        xcb_flush(x);
        PumpFor(60);
    };
    PumpFor(60);
    fake(XCB_MOTION_NOTIFY, 0, 120, 90);
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    fake(XCB_KEY_PRESS, a);
    fake(XCB_KEY_RELEASE, a);
    PumpFor(100);

    auto has = [&](UINT message, WPARAM wParam, bool released) {
        for (const Seen& s : g_seen)
            if (s.message == message && s.wParam == wParam &&
                ((static_cast<uint32_t>(s.lParam) & 0x80000000u) != 0) == released)
                return true;
        return false;
    };
    EXPECT_TRUE(has(mouse, WM_MOUSEMOVE, false));
    EXPECT_TRUE(has(mouse, WM_LBUTTONDOWN, false));
    EXPECT_TRUE(has(mouse, WM_LBUTTONUP, false));
    EXPECT_TRUE(has(key, 'A', false));
    EXPECT_TRUE(has(key, 'A', true));
    for (const Seen& s : g_seen)
        if (s.message == mouse && s.wParam == WM_MOUSEMOVE) {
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

    xcb_key_symbols_free(symbols);
    xcb_disconnect(x);
    ::unsetenv("DISPLAY");
}

} // namespace input_monitor_test
} // namespace
