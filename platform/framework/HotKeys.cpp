/*
 * Registers system-wide hot keys on X11 through passive key grabs on the root window and answers
 * them as WM_HOTKEY. RegisterHotKey turns a virtual key into keycodes, grabs them under each lock
 * state and stores an entry in the one shared filter. That filter sees X events before Qt does,
 * matches root-window key events against the entries and queues delivery to the owning window.
 * UnregisterHotKey releases the grabs and drops the entries.
 */
#include "platform/framework/HotKeys.h"

#include "platform/framework/WinApp.h"
#include "platform/framework/WindowSystem.h"
#include "platform/framework/XConnection.h"
#include "platform/framework/XKeys.h"
#include "platform/win32/WinError.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint16_t kShift = XCB_MOD_MASK_SHIFT;
constexpr uint16_t kLock = XCB_MOD_MASK_LOCK;
constexpr uint16_t kControl = XCB_MOD_MASK_CONTROL;
constexpr uint16_t kAlt = XCB_MOD_MASK_1;
constexpr uint16_t kSuper = XCB_MOD_MASK_4;
constexpr uint32_t kNumLockKeysym = 0xFF7F;

struct HotKey {
    HWND window;
    int id;
    UINT modifiers;
    UINT key;
    // One keysym can sit on several keycodes; each is grabbed, matched and released.
    std::vector<xcb_keycode_t> codes;
    uint16_t state;   // the X modifiers the combination needs, locks left out
    // Kept with the entry so that Ungrab names the same lock states that were grabbed, even if the
    // modifier mapping has changed since.
    uint16_t numLock; // NumLock's modifier bit when the keys were grabbed
};

class HotKeyFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;
    std::vector<HotKey> keys;
    xcb_window_t root = 0;
};

HotKeyFilter& Filter() {
    // Never deleted, because Qt holds a bare pointer to the filter once it is installed.
    static HotKeyFilter* filter = new HotKeyFilter;
    return *filter;
}

xcb_connection_t* Connection(xcb_window_t* root) {
    xcb_connection_t* connection = QtXConnection();
    *root = QtXRoot(connection);
    return *root != 0 ? connection : nullptr;
}

uint16_t StateOfModifiers(UINT modifiers) {
    uint16_t state = 0;
    if (modifiers & MOD_SHIFT)
        state |= kShift;
    if (modifiers & MOD_CONTROL)
        state |= kControl;
    if (modifiers & MOD_ALT)
        state |= kAlt;
    if (modifiers & MOD_WIN)
        state |= kSuper;
    return state;
}

// The modifier bit NumLock sets; servers differ in which of Mod1 to Mod5 it is.
uint16_t NumLockMask(xcb_connection_t* connection, xcb_key_symbols_t* symbols) {
    xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols, kNumLockKeysym);
    xcb_get_modifier_mapping_reply_t* mapping =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    uint16_t mask = 0;
    if (numLock != nullptr && mapping != nullptr) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
        const int perModifier = mapping->keycodes_per_modifier;
        // Rows run Shift, Lock, Control, Mod1 to Mod5, so a match in row 4 gives 1 << 4 = 0x10,
        // which is Mod2. The mask stays 0 when no row holds the key.
        for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
            for (int i = 0; i < perModifier; ++i)
                for (const xcb_keycode_t* n = numLock; *n != XCB_NO_SYMBOL; ++n)
                    if (codes[modifier * perModifier + i] == *n)
                        mask = static_cast<uint16_t>(1u << modifier);
    }
    std::free(numLock);
    std::free(mapping);
    return mask;
}

// X matches a grab's modifiers exactly, so a grab for Ctrl alone would miss Ctrl with CapsLock on.
// With NumLock at 0x10 the states are 0, 0x02, 0x10 and 0x12; without a NumLock bit just the first
// two.
std::vector<uint16_t> LockStates(uint16_t numLock) {
    std::vector<uint16_t> states = {0, kLock};
    if (numLock != 0)
        states.insert(states.end(), {numLock, static_cast<uint16_t>(numLock | kLock)});
    return states;
}

void Ungrab(xcb_connection_t* connection, xcb_window_t root, const HotKey& key) {
    // Ungrabbing releases only this client's grabs, so a combination another client holds is
    // left alone.
    for (xcb_keycode_t code : key.codes)
        for (uint16_t lock : LockStates(key.numLock))
            xcb_ungrab_key(connection, code, root, static_cast<uint16_t>(key.state | lock));
    // A round trip: the key is free for another program (or for its old owner taking it back)
    // once this returns, not at some later time.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void DeliverHotKey(HWND window, int id, UINT modifiers, UINT key) {
    // Delivery is queued, so the window may have been destroyed since the key press. A press that
    // arrives during an operation is dropped, not kept for later.
    if (!IsWindow(window) || AfxInOperation())
        return;
    MSG message = {};
    message.hwnd = window;
    message.message = WM_HOTKEY;
    message.wParam = static_cast<WPARAM>(id);
    // Modifiers go in the low word and the key in the high word: Ctrl+F9 gives 0x00780002.
    message.lParam = MAKELPARAM(static_cast<WORD>(modifiers), static_cast<WORD>(key));
    if (!AfxPreTranslateInput(&message))
        SendMessage(window, WM_HOTKEY, message.wParam, message.lParam);
}

bool HotKeyFilter::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t" || keys.empty())
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is not part of the event type.
    const uint8_t kind = event->response_type & 0x7F;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // A grab on the root reports its events there; key events for other windows pass on to Qt.
    if (press->event != root)
        return false;
    // Lock bits are dropped before comparing: Ctrl with CapsLock and a Mod2 NumLock arrives as
    // 0x16 and is matched as 0x04.
    const uint16_t state = press->state & (kShift | kControl | kAlt | kSuper);
    for (const HotKey& key : keys) {
        if (key.state != state)
            continue;
        for (xcb_keycode_t code : key.codes) {
            if (code != press->detail)
                continue;
            // The press goes out after X's event has been handled, so a handler that runs a
            // dialog does not run inside Qt's event dispatch.
            if (kind == XCB_KEY_PRESS) {
                // Copied because the entry may be erased, or the vector may move, before the
                // queued call runs.
                const HotKey copy = key;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [copy] { DeliverHotKey(copy.window, copy.id, copy.modifiers, copy.key); },
                    Qt::QueuedConnection);
            }
            // The release is swallowed as well as the press, so Qt sees neither half of a hot key.
            return true;
        }
    }
    return false;
}

} // namespace

BOOL HotKeysAvailable() {
    xcb_window_t root = 0;
    return Connection(&root) != nullptr;
}

BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT key) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    xcb_window_t root = 0;
    xcb_connection_t* connection = Connection(&root);
    if (connection == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    HotKeyFilter& filter = Filter();
    // Other flags, such as MOD_NOREPEAT, are left out of the stored modifiers and of the duplicate
    // test.
    const UINT wanted = modifiers & (MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN);
    // A combination can be held once across all windows and ids, so the same window asking again
    // is refused too.
    for (const HotKey& k : filter.keys)
        if (k.modifiers == wanted && k.key == key) {
            SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
            return FALSE;
        }
    const uint32_t keysym = KeysymFromVirtualKey(key);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    if (symbols == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    HotKey hotKey{window, id, wanted, key, {}, StateOfModifiers(wanted), 0};
    if (keysym != 0)
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
            for (const xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c)
                hotKey.codes.push_back(*c);
            std::free(codes);
        }
    hotKey.numLock = NumLockMask(connection, symbols);
    xcb_key_symbols_free(symbols);
    // Empty when the virtual key has no keysym or the keyboard has no key for it; nothing has been
    // grabbed yet.
    if (hotKey.codes.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : hotKey.codes)
        for (uint16_t lock : LockStates(hotKey.numLock))
            cookies.push_back(xcb_grab_key_checked(connection, 0, root,
                                                   static_cast<uint16_t>(hotKey.state | lock), code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    // The loop goes on after a refusal so that each cookie's reply is collected and each error
    // freed.
    for (xcb_void_cookie_t cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            refused = true;
            std::free(error);
        }
    if (refused) {
        // Some of the grabs may have succeeded, so they are released: a hot key is held under
        // every lock state or not at all.
        Ungrab(connection, root, hotKey);
        SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
        return FALSE;
    }
    // The root stays set after the first success, so emptying the list and registering again does
    // not install the filter twice.
    if (filter.keys.empty() && filter.root == 0)
        QCoreApplication::instance()->installNativeEventFilter(&filter);
    filter.root = root;
    filter.keys.push_back(std::move(hotKey));
    return TRUE;
}

BOOL UnregisterHotKey(HWND window, int id) {
    HotKeyFilter& filter = Filter();
    xcb_window_t root = 0;
    xcb_connection_t* connection = Connection(&root);
    bool found = false;
    // Removes each entry with this window and id, since registering does not refuse a repeated id
    // with another combination.
    for (auto it = filter.keys.begin(); it != filter.keys.end();) {
        if (it->window != window || it->id != id) {
            ++it;
            continue;
        }
        // Without a connection the entry is still dropped and counts as found.
        if (connection != nullptr)
            Ungrab(connection, root, *it);
        it = filter.keys.erase(it);
        found = true;
    }
    if (!found) {
        SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
        return FALSE;
    }
    return TRUE;
}
