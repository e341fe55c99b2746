#include "tests/support/XServerSupport.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

XServer::~XServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::string XServer::Start(const char* screen) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    m_pid = ::fork();
    if (m_pid == 0) {
        // The read end may be descriptor 3 itself.
        ::close(fds[0]);
        ::dup2(fds[1], 3);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen,
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd wait = {fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&wait, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

std::string StartProcessXServer(const char* screen) {
    static XServer* server = new XServer;
    std::string display = server->Start(screen);
    if (display.empty())
        return display;
    std::atexit([] { delete server; });
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return display;
}
