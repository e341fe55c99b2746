#include "inputmon/InputMonitor.h"

#include "platform/framework/IconInfo.h"
#include "platform/win32/TaskThread.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <vector>

namespace {

// Ids in the range Windows gives registered messages, so they meet no message of the program.
constexpr UINT kMouseMessage = 0xC3A1;
constexpr UINT kKeyMessage = 0xC3A2;
// The watcher's own message behind what it posts: when it arrives, the interface thread has
// taken everything posted before it.
constexpr UINT kTakenMessage = 0xC3A3;
constexpr char kTakenWindowClass[] = "OrvalixInputMonitorTaken";

// X reports no events of other clients' windows without grabbing them, which would take the
// input away from them: what the monitor does not grab it samples (the pointer and the key
// map), often enough that a hand's click or key stroke is not missed. What it grabs comes as
// events, each press and release however short.
constexpr int kSampleMilliseconds = 8;
constexpr uint32_t kKeyReleased = 0x80000000u;
// How long what the watcher posted may wait untaken before it lets go of its grabs itself: an
// interface thread that hangs must not leave the desktop without pointer and keyboard.
constexpr auto kStallLimit = std::chrono::seconds(2);

// Modes that grab: 7 takes the pointer and the keyboard (window picking: the picking cursor
// shows over every window and no other program sees the click, Enter or Esc), 10 the keyboard (the
// region selector hears keys while another program is active). Other modes only watch.
constexpr unsigned long kPointerGrabMode = 7;
constexpr unsigned long kKeyboardGrabMode = 10;

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

struct Monitor {
    Monitor() = default;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    ~Monitor() {
        stop.store(true);
        worker.Join();
    }
    std::mutex lock; // install, uninstall and the cursor; taken on the user-interface thread
    // The watching thread's connection (it holds the grabs; closing it lets go), the root of the
    // screen it gave, and the X cursor shown while the pointer is grabbed. Declared before the
    // thread, which uses it and goes first.
    ConnectionPtr connection;
    xcb_window_t root = XCB_NONE;
    bool pointerMode = false;
    xcb_cursor_t cursor = XCB_NONE;
    HWND target = nullptr;
    // The window the watcher's kTakenMessage goes to, and the last one the interface thread took
    // (written there, read by the watcher).
    HWND takenWindow = nullptr;
    std::atomic<uint64_t> taken{0};
    std::atomic<bool> stop{false};
    CTaskThread worker;
};

constexpr uint16_t kGrabEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;

// A two-colour X cursor made from the icon: opaque pixels show, dark ones black and light ones
// white. XCB_NONE when the icon cannot be read.
xcb_cursor_t MakeXCursor(xcb_connection_t* connection, xcb_window_t root, HICON icon) {
    ICONINFO info = {};
    if (icon == nullptr || !GetIconInfo(icon, &info))
        return XCB_NONE;
    BITMAP size = {};
    GetObject(info.hbmColor, sizeof size, &size);
    const int width = std::min<int>(size.bmWidth, 256), height = std::min<int>(size.bmHeight, 256);
    std::vector<uint8_t> argb(size_t(std::max(width, 0)) * std::max(height, 0) * 4);
    BITMAPINFO request = {};
    request.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    const int rows = width > 0 && height > 0 ? GetDIBits(dc, info.hbmColor, 0, height, argb.data(),
                                                         &request, DIB_RGB_COLORS)
                                             : 0;
    DeleteDC(dc);
    DeleteObject(info.hbmColor);
    if (rows != height || height <= 0)
        return XCB_NONE;
    // One-bit pictures in the server's own bit order, rows padded as it asks.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int pad = setup->bitmap_format_scanline_pad;
    const int stride = ((width + pad - 1) / pad) * pad / 8;
    const bool lsbFirst = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    std::vector<uint8_t> source(size_t(stride) * height), mask(size_t(stride) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &argb[(size_t(y) * width + x) * 4];
            const uint8_t bit = static_cast<uint8_t>(lsbFirst ? 1u << (x % 8) : 0x80u >> (x % 8));
            if (p[3] < 128)
                continue;
            mask[size_t(y) * stride + x / 8] |= bit;
            if ((p[0] * 114 + p[1] * 587 + p[2] * 299) / 1000 < 128)
                source[size_t(y) * stride + x / 8] |= bit;
        }
    const xcb_pixmap_t sourceMap = xcb_generate_id(connection),
                       maskMap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 1, sourceMap, root, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height));
    xcb_create_pixmap(connection, 1, maskMap, root, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height));
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, sourceMap, 0, nullptr);
    xcb_put_image(connection, XCB_IMAGE_FORMAT_XY_BITMAP, sourceMap, gc,
                  static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, 0, 1,
                  static_cast<uint32_t>(source.size()), source.data());
    xcb_put_image(connection, XCB_IMAGE_FORMAT_XY_BITMAP, maskMap, gc, static_cast<uint16_t>(width),
                  static_cast<uint16_t>(height), 0, 0, 0, 1, static_cast<uint32_t>(mask.size()),
                  mask.data());
    const xcb_cursor_t cursor = xcb_generate_id(connection);
    xcb_create_cursor(connection, cursor, sourceMap, maskMap, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF,
                      static_cast<uint16_t>(std::clamp<DWORD>(info.xHotspot, 0, width - 1)),
                      static_cast<uint16_t>(std::clamp<DWORD>(info.yHotspot, 0, height - 1)));
    xcb_free_gc(connection, gc);
    xcb_free_pixmap(connection, sourceMap);
    xcb_free_pixmap(connection, maskMap);
    return cursor;
}

Monitor& TheMonitor() {
    static Monitor monitor;
    return monitor;
}

LRESULT TakenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kTakenMessage)
        return DefWindowProc(window, message, wParam, lParam);
    TheMonitor().taken.store(static_cast<uint64_t>(wParam));
    return 0;
}

// A hidden window of the monitor's own on the interface thread, which hears that the interface
// thread took what was posted; null when it cannot be made (the watcher then never lets go
// early).
HWND MakeTakenWindow() {
    static const bool registered = [] {
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = TakenProc;
        windowClass.lpszClassName = kTakenWindowClass;
        return RegisterClass(&windowClass) != FALSE;
    }();
    if (!registered)
        return nullptr;
    return CreateWindowEx(0, kTakenWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                          nullptr);
}

// What the watcher posts to the target, and whether the interface thread keeps taking it.
class Poster {
public:
    Poster(HWND target, HWND takenWindow, const std::atomic<uint64_t>* taken)
        : m_target(target), m_takenWindow(takenWindow), m_taken(taken) {}

    void Mouse(UINT message, int16_t x, int16_t y) {
        Post(kMouseMessage, message, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    }
    void Key(UINT key, bool pressed) {
        Post(kKeyMessage, key, static_cast<LPARAM>(pressed ? 1u : (kKeyReleased | 0xC0000001u)));
    }
    // One kTakenMessage behind what was posted since the last.
    void MarkPosted() {
        if (!m_unmarked || m_takenWindow == nullptr)
            return;
        m_unmarked = false;
        if (m_taken->load() == m_marked)
            m_progress = std::chrono::steady_clock::now(); // the wait starts now
        if (PostMessage(m_takenWindow, kTakenMessage, static_cast<WPARAM>(m_marked + 1), 0))
            ++m_marked;
    }
    // Whether something posted has waited untaken longer than the limit, and no message was
    // taken meanwhile.
    bool Stalled() {
        const uint64_t taken = m_taken->load();
        const auto now = std::chrono::steady_clock::now();
        if (taken != m_lastTaken) {
            m_lastTaken = taken;
            m_progress = now;
        }
        return taken < m_marked && now - m_progress > kStallLimit;
    }

private:
    void Post(UINT message, WPARAM wParam, LPARAM lParam) {
        PostMessage(m_target, message, wParam, lParam);
        m_unmarked = true;
    }

    HWND m_target;
    HWND m_takenWindow;
    const std::atomic<uint64_t>* m_taken;
    uint64_t m_marked = 0;
    uint64_t m_lastTaken = 0;
    bool m_unmarked = false;
    std::chrono::steady_clock::time_point m_progress = std::chrono::steady_clock::now();
};

struct ButtonMessages {
    uint16_t mask;
    uint8_t button;
    UINT down;
    UINT up;
};
constexpr ButtonMessages kButtons[] = {
    {XCB_KEY_BUT_MASK_BUTTON_1, 1, WM_LBUTTONDOWN, WM_LBUTTONUP},
    {XCB_KEY_BUT_MASK_BUTTON_3, 3, WM_RBUTTONDOWN, WM_RBUTTONUP},
};

UINT KeyOfCode(xcb_key_symbols_t* symbols, xcb_keycode_t code) {
    return symbols != nullptr ? VirtualKeyFromKeysym(xcb_key_symbols_get_keysym(symbols, code, 0))
                              : 0;
}

// Posts the input the grabs bring as events. A run of moves is posted as its last; Esc pressed
// is reported. False when the connection broke.
bool PostGrabbedEvents(xcb_connection_t* connection, xcb_key_symbols_t* symbols, Poster& poster,
                       bool* escape) {
    bool moved = false;
    int16_t moveX = 0, moveY = 0;
    auto postMove = [&] {
        if (moved)
            poster.Mouse(WM_MOUSEMOVE, moveX, moveY);
        moved = false;
    };
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_MOTION_NOTIFY) {
            const auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            moved = true;
            moveX = motion->root_x;
            moveY = motion->root_y;
        } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
            postMove();
            const auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
            for (const ButtonMessages& b : kButtons)
                if (b.button == button->detail)
                    poster.Mouse(type == XCB_BUTTON_PRESS ? b.down : b.up, button->root_x,
                                 button->root_y);
        } else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            postMove();
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            const UINT vk = KeyOfCode(symbols, key->detail);
            if (vk != 0)
                poster.Key(vk, type == XCB_KEY_PRESS);
            if (vk == VK_ESCAPE && type == XCB_KEY_PRESS)
                *escape = true;
        }
        std::free(event);
    }
    postMove();
    return xcb_connection_has_error(connection) == 0;
}

// The input that is not grabbed, by comparing samples of the pointer and the key map: the first
// sample after a start only sets what the next ones are compared with.
class Sampler {
public:
    void Restart() { m_primed = false; }
    // False when the display went away.
    bool Sample(xcb_connection_t* connection, xcb_window_t root, xcb_key_symbols_t* symbols,
                bool pointer, bool keys, Poster& poster, bool* escape) {
        using PointerReply = std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)>;
        using KeymapReply = std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)>;
        PointerReply where(pointer ? xcb_query_pointer_reply(
                                         connection, xcb_query_pointer(connection, root), nullptr)
                                   : nullptr,
                           &std::free);
        KeymapReply keymap(
            keys ? xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr)
                 : nullptr,
            &std::free);
        if ((pointer && where == nullptr) || (keys && keymap == nullptr))
            return false;
        if (where != nullptr) {
            if (m_primed && (where->root_x != m_x || where->root_y != m_y))
                poster.Mouse(WM_MOUSEMOVE, where->root_x, where->root_y);
            for (const ButtonMessages& b : kButtons) {
                const bool was = (m_mask & b.mask) != 0, is = (where->mask & b.mask) != 0;
                if (m_primed && was != is)
                    poster.Mouse(is ? b.down : b.up, where->root_x, where->root_y);
            }
            m_x = where->root_x;
            m_y = where->root_y;
            m_mask = where->mask;
        }
        if (keymap != nullptr) {
            for (int code = 8; code < 256 && m_primed; ++code) {
                const bool was = (m_keys[code / 8] >> (code % 8)) & 1;
                const bool is = (keymap->keys[code / 8] >> (code % 8)) & 1;
                const UINT key =
                    was != is ? KeyOfCode(symbols, static_cast<xcb_keycode_t>(code)) : 0;
                if (key != 0)
                    poster.Key(key, is);
                if (key == VK_ESCAPE && is)
                    *escape = true;
            }
            std::memcpy(m_keys, keymap->keys, sizeof m_keys);
        }
        m_primed = true;
        return true;
    }

private:
    bool m_primed = false;
    int16_t m_x = 0, m_y = 0;
    uint16_t m_mask = 0;
    uint8_t m_keys[32] = {};
};

void Watch(Monitor& m, xcb_connection_t* connection, HWND target, bool pointerGrabbed,
           bool keyboardGrabbed) {
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(connection), &xcb_key_symbols_free);
    Poster poster(target, m.takenWindow, &m.taken);
    Sampler sampler;
    pollfd wake = {xcb_get_file_descriptor(connection), POLLIN, 0};
    while (!m.stop.load()) {
        (void)::poll(&wake, 1, kSampleMilliseconds); // a wake-up without input is harmless
        bool escape = false;
        if (!PostGrabbedEvents(connection, symbols.get(), poster, &escape))
            break; // the display went away
        if ((!pointerGrabbed || !keyboardGrabbed) &&
            !sampler.Sample(connection, m.root, symbols.get(), !pointerGrabbed, !keyboardGrabbed,
                            poster, &escape))
            break;
        poster.MarkPosted();
        // Esc ends every use of the grabs, and they go at once, whether or not the interface
        // thread gets to it; so do they when it has stopped taking input. What is not grabbed any
        // more is watched by sampling from here on.
        if ((pointerGrabbed || keyboardGrabbed) && (escape || poster.Stalled())) {
            xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
            xcb_flush(connection);
            pointerGrabbed = keyboardGrabbed = false;
            sampler.Restart();
        }
    }
}

// Forgets what an install set up: the connection (the grabs and the cursor go with it) and the
// window that hears what was taken.
void ForgetLocked(Monitor& m) {
    m.connection.reset();
    m.cursor = XCB_NONE;
    m.root = XCB_NONE;
    m.pointerMode = false;
    m.target = nullptr;
    if (m.takenWindow != nullptr)
        DestroyWindow(m.takenWindow);
    m.takenWindow = nullptr;
}

int StopLocked(Monitor& m) {
    if (!m.worker.IsStarted())
        return 0;
    m.stop.store(true);
    m.worker.Join();
    ForgetLocked(m);
    return 1;
}

} // namespace

void picGetMsgs(unsigned int* mouseMessage, unsigned int* keyMessage) {
    if (mouseMessage != nullptr)
        *mouseMessage = kMouseMessage;
    if (keyMessage != nullptr)
        *keyMessage = kKeyMessage;
}

int picInstallInputMonitor(HWND target, unsigned long mode) {
    Monitor& m = TheMonitor();
    std::lock_guard<std::mutex> guard(m.lock);
    StopLocked(m);
    if (target == nullptr)
        return 0;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        return 0;
    int screenNumber = 0;
    ConnectionPtr connection(xcb_connect(display, &screenNumber));
    if (connection == nullptr || xcb_connection_has_error(connection.get()) != 0)
        return 0;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return 0;
    const xcb_window_t root = screens.data->root;
    xcb_cursor_t cursor = XCB_NONE;
    if (mode == kPointerGrabMode) {
        cursor = MakeXCursor(connection.get(), root, GetCursor());
        xcb_grab_pointer_reply_t* grab = xcb_grab_pointer_reply(
            connection.get(),
            xcb_grab_pointer(connection.get(), 0, root, kGrabEvents, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC, XCB_NONE, cursor, XCB_CURRENT_TIME),
            nullptr);
        const bool grabbed = grab != nullptr && grab->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(grab);
        if (!grabbed) // another program holds the pointer: picking would click into it
            return 0;
    }
    // Picking ends with Enter or Esc, which must not reach the program under the pointer either.
    bool keyboardGrabbed = false;
    if (mode == kPointerGrabMode || mode == kKeyboardGrabMode) {
        // Without the keyboard the keys still arrive while the selector has the focus.
        xcb_grab_keyboard_reply_t* grab =
            xcb_grab_keyboard_reply(connection.get(),
                                    xcb_grab_keyboard(connection.get(), 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        keyboardGrabbed = grab != nullptr && grab->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(grab);
    }
    xcb_flush(connection.get());
    m.stop.store(false);
    m.taken.store(0);
    m.takenWindow = MakeTakenWindow();
    m.target = target;
    m.root = root;
    m.pointerMode = mode == kPointerGrabMode;
    m.cursor = cursor;
    xcb_connection_t* watched = connection.get();
    m.connection = std::move(connection);
    const bool pointerGrabbed = m.pointerMode;
    if (!m.worker.Start("orvx-inputmon", THREAD_PRIORITY_NORMAL,
                        [&m, watched, target, pointerGrabbed, keyboardGrabbed] {
                            Watch(m, watched, target, pointerGrabbed, keyboardGrabbed);
                        })) {
        ForgetLocked(m);
        return 0;
    }
    return 1;
}

void picSetCursor(HICON cursor) {
    SetCursor(cursor);
    Monitor& m = TheMonitor();
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.connection == nullptr || !m.pointerMode)
        return;
    // The grab's cursor is the one shown over every window while the pointer is held (a grab the
    // watcher let go of takes no cursor).
    const xcb_cursor_t shown = MakeXCursor(m.connection.get(), m.root, cursor);
    if (shown == XCB_NONE)
        return;
    xcb_change_active_pointer_grab(m.connection.get(), shown, XCB_CURRENT_TIME, kGrabEvents);
    if (m.cursor != XCB_NONE)
        xcb_free_cursor(m.connection.get(), m.cursor);
    m.cursor = shown;
    xcb_flush(m.connection.get());
}

int picUninstallInputMonitor() {
    Monitor& m = TheMonitor();
    std::lock_guard<std::mutex> guard(m.lock);
    return StopLocked(m);
}
