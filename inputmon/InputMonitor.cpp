#include "inputmon/InputMonitor.h"

#include "platform/win32/TaskThread.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Ids in the range Windows gives registered messages, so they meet no message of the program.
constexpr UINT kMouseMessage = 0xC3A1;
constexpr UINT kKeyMessage = 0xC3A2;

// X reports no events of other clients' windows without grabbing them, which would take the
// input away from them; the monitor samples the pointer and the key map instead, often enough
// that a click or a key stroke is never missed.
constexpr auto kSampleInterval = std::chrono::milliseconds(8);
constexpr uint32_t kKeyReleased = 0x80000000u;

struct Monitor {
    std::mutex lock; // install and uninstall
    CTaskThread worker;
    std::atomic<bool> stop{false};
    HWND target = nullptr;
};

Monitor& TheMonitor() {
    static Monitor monitor;
    return monitor;
}

struct ButtonMessages {
    uint16_t mask;
    UINT down;
    UINT up;
};
constexpr ButtonMessages kButtons[] = {
    {XCB_KEY_BUT_MASK_BUTTON_1, WM_LBUTTONDOWN, WM_LBUTTONUP},
    {XCB_KEY_BUT_MASK_BUTTON_3, WM_RBUTTONDOWN, WM_RBUTTONUP},
};

void Watch(xcb_connection_t* connection, xcb_window_t root, HWND target, std::atomic<bool>* stop) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    bool first = true;
    int16_t lastX = 0, lastY = 0;
    uint16_t lastMask = 0;
    uint8_t lastKeys[32] = {};
    while (!stop->load()) {
        xcb_query_pointer_reply_t* pointer =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
        xcb_query_keymap_reply_t* keymap =
            xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
        if (pointer == nullptr || keymap == nullptr) { // the display went away
            std::free(pointer);
            std::free(keymap);
            break;
        }
        LPARAM position = MAKELPARAM(pointer->root_x, pointer->root_y);
        if (!first) {
            if (pointer->root_x != lastX || pointer->root_y != lastY)
                PostMessage(target, kMouseMessage, WM_MOUSEMOVE, position);
            for (const ButtonMessages& b : kButtons) {
                bool was = (lastMask & b.mask) != 0, is = (pointer->mask & b.mask) != 0;
                if (was != is)
                    PostMessage(target, kMouseMessage, is ? b.down : b.up, position);
            }
            for (int code = 8; code < 256; ++code) {
                bool was = (lastKeys[code / 8] >> (code % 8)) & 1;
                bool is = (keymap->keys[code / 8] >> (code % 8)) & 1;
                if (was == is || symbols == nullptr)
                    continue;
                UINT key = VirtualKeyFromKeysym(
                    xcb_key_symbols_get_keysym(symbols, static_cast<xcb_keycode_t>(code), 0));
                if (key != 0)
                    PostMessage(target, kKeyMessage, key,
                                static_cast<LPARAM>(is ? 1u : (kKeyReleased | 0xC0000001u)));
            }
        }
        first = false;
        lastX = pointer->root_x;
        lastY = pointer->root_y;
        lastMask = pointer->mask;
        std::memcpy(lastKeys, keymap->keys, sizeof lastKeys);
        std::free(pointer);
        std::free(keymap);
        std::this_thread::sleep_for(kSampleInterval);
    }
    if (symbols != nullptr)
        xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
}

int StopLocked(Monitor& m) {
    if (!m.worker.IsStarted())
        return 0;
    m.stop.store(true);
    m.worker.Join();
    m.target = nullptr;
    return 1;
}

} // namespace

void picGetMsgs(unsigned int* mouseMessage, unsigned int* keyMessage) {
    if (mouseMessage != nullptr)
        *mouseMessage = kMouseMessage;
    if (keyMessage != nullptr)
        *keyMessage = kKeyMessage;
}

int picInstallInputMonitor(HWND target, unsigned long) {
    Monitor& m = TheMonitor();
    std::lock_guard<std::mutex> guard(m.lock);
    StopLocked(m);
    if (target == nullptr)
        return 0;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        return 0;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        if (connection != nullptr)
            xcb_disconnect(connection);
        return 0;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return 0;
    }
    m.stop.store(false);
    m.target = target;
    const xcb_window_t root = screens.data->root;
    if (!m.worker.Start("orvx-inputmon", THREAD_PRIORITY_NORMAL, [connection, root, target, &m] {
            Watch(connection, root, target, &m.stop);
        })) {
        xcb_disconnect(connection);
        m.target = nullptr;
        return 0;
    }
    return 1;
}

void picSetCursor(HICON cursor) {
    // Shown over the program's own windows; X gives another client's window its own cursor.
    SetCursor(cursor);
}

int picUninstallInputMonitor() {
    Monitor& m = TheMonitor();
    std::lock_guard<std::mutex> guard(m.lock);
    return StopLocked(m);
}
