// A notification area of the test's own on an X server: an X client that owns the screen's
// _NET_SYSTEM_TRAY_S0 selection, as a desktop panel does, and docks the icons that ask for it
// (the XEmbed system-tray protocol) side by side in a window of its own. It answers the server
// on a thread of its own, so the program under test needs no help from the test's loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

class TrayHost {
public:
    TrayHost() = default;
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;
    ~TrayHost();
    // Connects to $DISPLAY, shows its window with the top-left corner at (x, y) and takes the
    // selection; false, with the reason, when it could not.
    bool Start(int x, int y, std::string* reason);
    // Lets the selection and its window go.
    void Stop();
    // The icon windows docked so far and still there.
    std::vector<uint32_t> Icons() const;
    // The screen point in the middle of the icon at index.
    int IconCentreX(size_t index) const;
    int IconCentreY() const;

    static constexpr int kIconSize = 22;

private:
    void Run();
    void Dock(uint32_t icon);

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_window = 0;
    uint32_t m_opcodeAtom = 0, m_xembedAtom = 0;
    int m_x = 0, m_y = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock; // m_icons: the host's thread and the test's
    std::vector<uint32_t> m_icons;
};
