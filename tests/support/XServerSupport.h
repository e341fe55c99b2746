// A real X server for the tests that need the desktop: the clipboard with another program on it,
// drags moved by xdotool as the user's mouse, the program itself driven as a user drives it.
// Such a test makes its application object on the server (or starts the program there), so it
// runs as a process of its own, as CTest runs every test.
#pragma once

#include "tests/support/EventWait.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <string>
#include <sys/types.h>
#include <vector>

// An Xvfb server of the test's own, on a display it picks itself.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();
    // Starts it with a screen of the size given as "WIDTHxHEIGHTxDEPTH"; the display (":N"),
    // empty when the server did not start. In a session of its own, the kernel's automatic
    // groups share the processors between the server and the tests as a whole rather than among
    // all their processes, so that the tests beside it do not starve it.
    std::string Start(const char* screen = "640x480x24", bool ownSession = false);

    // Starts the server of the command line, which writes its display number to descriptor 3
    // (-displayfd 3); the display as Start gives it.
    std::string Run(std::vector<std::string> arguments, bool ownSession = false);
    // The server's process; -1 before it started.
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Starts a server that lives as long as the process, in a session of its own, with a screen of
// the size given as for XServer::Start, and points DISPLAY and the toolkit at it; the display,
// empty when it did not start. The framework's application is never deleted, and its connection
// must not break under it.
std::string StartProcessXServer(const char* screen = "640x480x24");

// Starts, for the process's life, a server whose root spans two monitors side by side, each of
// the size given as "WIDTHxHEIGHT": Xephyr with Xinerama on an Xvfb of its own; points DISPLAY
// and the toolkit at it as StartProcessXServer does. The display, empty when it did not start.
std::string StartProcessTwoMonitorXServer(const char* monitor = "320x240");

// Processes the application's events until the condition holds or the time passes.
template <class Condition> bool WaitFor(Condition condition, qint64 milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ScaledTestTime(milliseconds))
            return false;
        WaitForEvents(20);
    }
    return true;
}
