#include "tests/support/XServerSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

XServer::~XServer() {
    if (m_pid <= 0)
        return;
    // A server told to end as it finishes its start can miss it (seen beside a build: the end
    // told just after it wrote its display's number, and the server ran on): it is ended by
    // force when it has not ended a while after.
    ::kill(m_pid, SIGTERM);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledTestTime(5000));
    while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            return;
        }
        ::usleep(10000);
    }
}

std::string XServer::Start(const char* screen, bool ownSession) {
    // Without GLX: nothing here draws with OpenGL, and loading Mesa's renderer was half of the
    // server's start, which every interface test pays. Without the reset when the last client
    // leaves: a test that looks for its window manager connects before it and leaves, and each
    // reset compiled the keyboard map again (xkbcomp, a tenth of a second).
    return Run({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-extension", "GLX",
                "-screen", "0", screen},
               ownSession);
}

std::string XServer::Run(std::vector<std::string> arguments, bool ownSession) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Spawned, not forked: a fork would copy the test program's page tables and leave it to
    // fault on every page it writes next.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end may be descriptor 3 itself.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // Not the test's output: a server that outlives a test ended at once (by a sanitizer's
    // report, a crash) would hold it open, and CTest waits for its end until the timeout.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownSession)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    if (posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The server writes its display's number once it is ready, or ends (the pipe closes): on a
    // busy machine its start (the keyboard map compiled by another program) has taken over ten
    // seconds, so only a server that says nothing for a minute is given up.
    std::string number;
    pollfd wait = {fds[0], POLLIN, 0};
    char c = 0;
    const int guard = static_cast<int>(ScaledTestTime(60000));
    while (::poll(&wait, 1, guard) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

std::string StartProcessXServer(const char* screen) {
    static XServer* server = new XServer;
    // Starved beside the other tests, a server shared with them drew another program's
    // scrolling window later than the scrolling capture waits for it.
    std::string display = server->Start(screen, true);
    if (display.empty())
        return display;
    std::atexit([] { delete server; });
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return display;
}

std::string StartProcessTwoMonitorXServer(const char* monitor) {
    static XServer* host = new XServer;
    static XServer* server = new XServer;
    const std::string size = monitor;
    const int width = std::atoi(size.c_str());
    const int height = std::atoi(size.c_str() + size.find('x') + 1);
    if (width <= 0 || height <= 0)
        return {};
    const std::string hostScreen = std::to_string(2 * width) + "x" + std::to_string(height) + "x24";
    const std::string hostDisplay = host->Start(hostScreen.c_str(), true);
    if (hostDisplay.empty())
        return hostDisplay;
    std::atexit([] {
        delete server;
        delete host;
    });
    ::setenv("DISPLAY", hostDisplay.c_str(), 1);
    const std::string display = server->Run({"Xephyr", "-displayfd", "3", "-nolisten", "tcp",
                                             "-no-host-grab", "+xinerama", "-screen", size + "+0+0",
                                             "-screen", size + "+" + std::to_string(width) + "+0"},
                                            true);
    if (display.empty())
        return display;
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return display;
}
