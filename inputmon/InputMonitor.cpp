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
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Ids in the range Windows gives registered messages, so they meet no message of the program.
constexpr UINT kMouseMessage = 0xC3A1;
constexpr UINT kKeyMessage = 0xC3A2;

// X reports no events of other clients' windows without grabbing them, which would take the
// input away from them; the monitor samples the pointer and the key map instead, often enough
// that a click or a key stroke is never missed.
constexpr auto kSampleInterval = std::chrono::milliseconds(8);
constexpr uint32_t kKeyReleased = 0x80000000u;

// Modes that grab: 7 takes the pointer and the keyboard (window picking: the picking cursor
// shows over every window and no other program sees the click, Enter or Esc), 10 the keyboard (the
// region selector hears keys while another program is active). Other modes only watch.
constexpr unsigned long kPointerGrabMode = 7;
constexpr unsigned long kKeyboardGrabMode = 10;

struct Monitor {
    std::mutex lock; // install, uninstall and the cursor; taken on the user-interface thread
    CTaskThread worker;
    std::atomic<bool> stop{false};
    HWND target = nullptr;
    // The watching thread's connection while the pointer is grabbed through it (it holds the
    // grab; closing it lets go), and the X cursor shown.
    xcb_connection_t* grabbing = nullptr;
    xcb_cursor_t cursor = XCB_NONE;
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

struct ButtonMessages {
    uint16_t mask;
    UINT down;
    UINT up;
};
constexpr ButtonMessages kButtons[] = {
    {XCB_KEY_BUT_MASK_BUTTON_1, WM_LBUTTONDOWN, WM_LBUTTONUP},
    {XCB_KEY_BUT_MASK_BUTTON_3, WM_RBUTTONDOWN, WM_RBUTTONUP},
};

// Keys held by a grab come as events to the grabbing connection: each press and release is
// seen, however short, where sampling the key map could miss a quick stroke.
void PostKeyEvents(xcb_connection_t* connection, xcb_key_symbols_t* symbols, HWND target) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        const uint8_t type = event->response_type & 0x7F;
        if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && symbols != nullptr) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            const UINT vk =
                VirtualKeyFromKeysym(xcb_key_symbols_get_keysym(symbols, key->detail, 0));
            if (vk != 0)
                PostMessage(
                    target, kKeyMessage, vk,
                    static_cast<LPARAM>(type == XCB_KEY_PRESS ? 1u : (kKeyReleased | 0xC0000001u)));
        }
        std::free(event);
    }
}

void Watch(xcb_connection_t* connection, xcb_window_t root, HWND target, std::atomic<bool>* stop,
           bool keyboardGrabbed) {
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
            if (keyboardGrabbed)
                PostKeyEvents(connection, symbols, target);
            for (int code = 8; code < 256 && !keyboardGrabbed; ++code) {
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
    m.grabbing = nullptr; // the grabs and the cursor went with the thread's connection
    m.cursor = XCB_NONE;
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
    const xcb_window_t root = screens.data->root;
    if (mode == kPointerGrabMode) {
        m.cursor = MakeXCursor(connection, root, GetCursor());
        xcb_grab_pointer_reply_t* grab = xcb_grab_pointer_reply(
            connection,
            xcb_grab_pointer(connection, 0, root, kGrabEvents, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC, XCB_NONE, m.cursor, XCB_CURRENT_TIME),
            nullptr);
        const bool grabbed = grab != nullptr && grab->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(grab);
        if (!grabbed) { // another program holds the pointer: picking would click into it
            xcb_disconnect(connection);
            m.cursor = XCB_NONE;
            return 0;
        }
        m.grabbing = connection;
    }
    // Picking ends with Enter or Esc, which must not reach the program under the pointer either.
    bool keyboardGrabbed = false;
    if (mode == kPointerGrabMode || mode == kKeyboardGrabMode) {
        // Without the keyboard the keys still arrive while the selector has the focus.
        xcb_grab_keyboard_reply_t* grab =
            xcb_grab_keyboard_reply(connection,
                                    xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        keyboardGrabbed = grab != nullptr && grab->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(grab);
    }
    xcb_flush(connection);
    m.stop.store(false);
    m.target = target;
    if (!m.worker.Start("orvx-inputmon", THREAD_PRIORITY_NORMAL,
                        [connection, root, target, &m, keyboardGrabbed] {
                            Watch(connection, root, target, &m.stop, keyboardGrabbed);
                        })) {
        xcb_disconnect(connection);
        m.target = nullptr;
        m.grabbing = nullptr;
        m.cursor = XCB_NONE;
        return 0;
    }
    return 1;
}

void picSetCursor(HICON cursor) {
    SetCursor(cursor);
    Monitor& m = TheMonitor();
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.grabbing == nullptr)
        return;
    // The grab's cursor is the one shown over every window while the pointer is held.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m.grabbing)).data->root;
    const xcb_cursor_t shown = MakeXCursor(m.grabbing, root, cursor);
    if (shown == XCB_NONE)
        return;
    xcb_change_active_pointer_grab(m.grabbing, shown, XCB_CURRENT_TIME, kGrabEvents);
    if (m.cursor != XCB_NONE)
        xcb_free_cursor(m.grabbing, m.cursor);
    m.cursor = shown;
    xcb_flush(m.grabbing);
}

int picUninstallInputMonitor() {
    Monitor& m = TheMonitor();
    std::lock_guard<std::mutex> guard(m.lock);
    return StopLocked(m);
}
