// The window manager's ping (_NET_WM_PING) asked of a program's window from the outside, and the
// program's resident size: how the user's-road journeys see a window that stops answering.
#pragma once

#include "platform/win32/ProcessStat.h"
#include "tests/support/DisplayConnection.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace road_ping {

// The milliseconds a thread has waited for a processor while ready to run, from the scheduler's
// own account (the second figure of /proc/<process>/task/<thread>/schedstat); 0 when it cannot
// be read. On a busy machine a ping's answer waits that long for reasons outside the program.
inline int64_t RunQueueWaitMs(pid_t process, pid_t thread) {
    std::ifstream schedstat("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) +
                            "/schedstat");
    long long ran = 0, waited = 0;
    return schedstat >> ran >> waited ? waited / 1000000 : 0;
}
// The calling thread's.
inline int64_t OwnRunQueueWaitMs() {
    return RunQueueWaitMs(::getpid(), static_cast<pid_t>(::syscall(SYS_gettid)));
}

// The X server of this test's desktop: the Xvfb process the test started (a child of this
// process); -1 when there is none.
inline pid_t DisplayServerProcess() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        ProcessStat stat;
        if (ReadProcessStat((entry.path() / "stat").string(), &stat) && stat.command == "Xvfb" &&
            stat.parent == ::getpid())
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

// The window manager's question whether a window still answers (_NET_WM_PING), asked as the
// window manager asks it, with the answer the toolkit sends back to the root window.
class Pinger {
public:
    explicit Pinger(const std::string& id)
        : m_connection(ConnectToDisplay()),
          m_window(static_cast<xcb_window_t>(std::strtoul(id.c_str(), nullptr, 10))) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = Atom("WM_PROTOCOLS");
        m_ping = Atom("_NET_WM_PING");
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~Pinger() { xcb_disconnect(m_connection); }
    bool Connected() const { return xcb_connection_has_error(m_connection) == 0; }
    // Sends a ping; its stamp tells its answer.
    uint32_t Send() {
        const uint32_t stamp = ++m_stamp;
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        event.data.data32[1] = stamp;
        event.data.data32[2] = m_window;
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
        return stamp;
    }
    // Whether the answer to the ping of that stamp is among the events come in, without
    // waiting; what else came is dropped.
    bool Answered(uint32_t stamp) {
        bool answer = false;
        while (xcb_generic_event_t* got = xcb_poll_for_event(m_connection)) {
            if ((got->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(got);
                answer = answer ||
                         (message->data.data32[0] == m_ping && message->data.data32[1] == stamp);
            }
            std::free(got);
        }
        return answer;
    }
    // Waits up to the milliseconds given for an event to come in.
    void AwaitEvent(int milliseconds) {
        pollfd ready = {xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&ready, 1, milliseconds);
    }
    // The milliseconds the answer took, or -1 when none came within the limit.
    int Ping(int limit) {
        const auto sent = std::chrono::steady_clock::now();
        const uint32_t stamp = Send();
        for (;;) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - sent)
                                    .count();
            if (Answered(stamp))
                return static_cast<int>(waited);
            if (waited > limit)
                return -1;
            AwaitEvent(2);
        }
    }
    // As Ping, less the time the window's interface thread, the display's X server and the
    // calling thread waited for a processor meanwhile (MachineWaitMs): what the program held the
    // ping for; -1 when no answer came within the limit.
    int PingHeld(int limit) {
        const int64_t machineBefore = MachineWaitMs();
        const int took = Ping(limit);
        if (took < 0)
            return -1;
        return static_cast<int>(std::max<int64_t>(took - (MachineWaitMs() - machineBefore), 0));
    }
    // The milliseconds so far that the window's interface thread (its process's first), the
    // display's X server (through which the ping and its answer go, and which the program's
    // drawing waits for) and the calling thread have waited for a processor: a ping sent and
    // answered meanwhile waited that much longer on a busy machine, whatever the program did.
    // Less them, a ping's wait is what the program held it for (its work, or its own waiting).
    int64_t MachineWaitMs() {
        if (m_process <= 0)
            m_process = Process();
        if (m_server == 0)
            m_server = DisplayServerProcess();
        return (m_process > 0 ? RunQueueWaitMs(m_process, m_process) : 0) +
               (m_server > 0 ? RunQueueWaitMs(m_server, m_server) : 0) + OwnRunQueueWaitMs();
    }
    // The process of the window, by the id the toolkit gives it (-1 when it names none).
    pid_t Process() {
        const xcb_atom_t pidAtom = Atom("_NET_WM_PID");
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, m_window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4)
            pid = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }
    // The resident memory of the window's process in megabytes (-1 when it cannot be read).
    long ResidentMegabytes() {
        std::ifstream status("/proc/" + std::to_string(Process()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6)) / 1024;
        return -1;
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = XCB_ATOM_NONE, m_ping = XCB_ATOM_NONE;
    uint32_t m_stamp = 0;
    pid_t m_process = -1;
    pid_t m_server = 0; // 0: not looked for yet
};

// Pings a window from a thread and a connection of its own, one ping after another with a pause
// between them, as a window manager asks whether a window still answers (the toolkit answers
// from its event loop, so a thread that stands still answers nothing). The longest wait for an
// answer, one still waiting counted so far: in all, and as the program held it, less the time
// the window's interface thread and the pinging thread waited for a processor meanwhile, which
// on a busy machine is the machine's.
class BackgroundPinger {
public:
    explicit BackgroundPinger(const std::string& window, int pauseMs = 40)
        : m_window(window), m_pauseMs(pauseMs), m_thread([this] { Run(); }) {}
    ~BackgroundPinger() { Stop(); }
    BackgroundPinger(const BackgroundPinger&) = delete;
    BackgroundPinger& operator=(const BackgroundPinger&) = delete;
    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int LongestMs() const { return m_longest; }
    int LongestHeldMs() const { return m_longestHeld; }
    int Answered() const { return m_answered; }
    bool Connected() const { return m_connected; }
    // Counts afresh from here.
    void Restart() {
        m_longest = 0;
        m_longestHeld = 0;
        m_answered = 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    static int MsSince(Clock::time_point start) {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    }
    void Run() {
        Pinger pinger(m_window);
        m_connected = pinger.Connected();
        while (pinger.Connected() && !m_stop) {
            const int64_t machineBefore = pinger.MachineWaitMs();
            const uint32_t stamp = pinger.Send();
            const Clock::time_point sent = Clock::now();
            bool answered = false;
            while (!answered && !m_stop && pinger.Connected()) {
                answered = pinger.Answered(stamp);
                const int waited = MsSince(sent);
                const int64_t held = waited - (pinger.MachineWaitMs() - machineBefore);
                m_longest = std::max(m_longest.load(), waited);
                m_longestHeld =
                    std::max(m_longestHeld.load(), static_cast<int>(std::max<int64_t>(held, 0)));
                if (!answered)
                    pinger.AwaitEvent(5);
            }
            m_answered += answered ? 1 : 0;
            for (int slept = 0; slept < m_pauseMs && !m_stop; slept += 10)
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::min(10, m_pauseMs - slept)));
        }
        m_connected = pinger.Connected();
    }

    std::string m_window;
    int m_pauseMs;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_longest{0};
    std::atomic<int> m_longestHeld{0};
    std::atomic<int> m_answered{0};
    std::thread m_thread; // last: it starts once the rest is made
};

} // namespace road_ping
