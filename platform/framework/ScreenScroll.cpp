#include "platform/framework/ScreenScroll.h"

#include "platform/framework/XConnection.h"
#include "platform/framework/XKeys.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint8_t kWheelUp = 4;
constexpr uint8_t kWheelDown = 5;

struct FreeScrollReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using ScrollReply = std::unique_ptr<T, FreeScrollReply>;

// The pixel value of a colour in a window of the depth: TrueColor 0x00RRGGBB, with an opaque
// alpha byte in a 32-bit window.
uint32_t PixelOf(COLORREF color, uint8_t depth) {
    const uint32_t rgb = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
    return depth == 32 ? rgb | 0xFF000000u : rgb;
}

void ExposeTree(xcb_connection_t* connection, xcb_window_t window, int depth) {
    // The same depth limit as the program's folder walks: a window tree is never that deep.
    if (depth > 32)
        return;
    xcb_clear_area(connection, 1, window, 0, 0, 0, 0);
    ScrollReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (tree == nullptr)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i)
        ExposeTree(connection, children[i], depth + 1);
}

} // namespace

BOOL DrawScreenWindowPixels(XWINDOW window, POINT screenPoint, const COLORREF* colors, int count) {
    xcb_connection_t* connection = QtXConnection();
    const xcb_window_t root = QtXRoot(connection);
    if (root == 0 || window == 0 || colors == nullptr || count <= 0)
        return FALSE;
    ScrollReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, root, window, static_cast<int16_t>(screenPoint.x),
                                  static_cast<int16_t>(screenPoint.y)),
        nullptr));
    ScrollReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (at == nullptr || geometry == nullptr)
        return FALSE;
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    // The markers go over the window's children, which cover most windows' whole area.
    const uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
    xcb_create_gc(connection, gc, window, XCB_GC_SUBWINDOW_MODE, values);
    for (int i = 0; i < count; ++i) {
        const uint32_t foreground = PixelOf(colors[i], geometry->depth);
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &foreground);
        const xcb_point_t point = {static_cast<int16_t>(at->dst_x + i), at->dst_y};
        xcb_poly_point(connection, XCB_COORD_MODE_ORIGIN, window, gc, 1, &point);
    }
    xcb_free_gc(connection, gc);
    // The markers must be on the screen before the window scrolls.
    ScrollReply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return sync != nullptr ? TRUE : FALSE;
}

BOOL GetScreenScrollingPart(XWINDOW window, RECT* part) {
    xcb_connection_t* connection = QtXConnection();
    if (connection == nullptr || window == 0 || part == nullptr ||
        !GetScreenWindowRect(window, part))
        return FALSE;
    ScrollReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    ScrollReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (geometry == nullptr || tree == nullptr)
        return TRUE;
    // In the window's own coordinates, inside its border.
    const int width = geometry->width, height = geometry->height;
    int left = 0, right = width;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // A bar is a few pixels off the edge at most (its own border may stand outside).
    constexpr int kEdge = 2;
    for (int i = 0; i < count; ++i) {
        ScrollReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        ScrollReply<xcb_get_geometry_reply_t> child(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr));
        if (attributes == nullptr || child == nullptr ||
            attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const int x = child->x, outerWidth = child->width + 2 * child->border_width;
        const int outerHeight = child->height + 2 * child->border_width;
        if (outerHeight * 4 < height * 3 || outerWidth * 2 >= width)
            continue;
        if (x <= kEdge)
            left = std::max(left, x + outerWidth);
        else if (x + outerWidth >= width - kEdge)
            right = std::min(right, x);
    }
    if (left >= right)
        return TRUE;
    const int border = geometry->border_width;
    const LONG inside = part->left + border;
    if (left > 0)
        part->left = inside + left;
    if (right < width)
        part->right = inside + right;
    return TRUE;
}

void ExposeScreenWindow(XWINDOW window) {
    xcb_connection_t* connection = QtXConnection();
    if (connection == nullptr || window == 0)
        return;
    ExposeTree(connection, window, 0);
    xcb_flush(connection);
}

namespace {

BOOL SendWheelClick(uint8_t button) {
    xcb_connection_t* connection = QtXConnection();
    const xcb_window_t root = QtXRoot(connection);
    if (root == 0)
        return FALSE;
    for (uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
        xcb_generic_error_t* error = xcb_request_check(
            connection,
            xcb_test_fake_input_checked(connection, type, button, XCB_CURRENT_TIME, root, 0, 0, 0));
        if (error != nullptr) {
            std::free(error);
            return FALSE;
        }
    }
    return TRUE;
}

} // namespace

BOOL SendScreenWheelDown() {
    return SendWheelClick(kWheelDown);
}

BOOL SendScreenWheelUp() {
    return SendWheelClick(kWheelUp);
}

BOOL GetScreenPointer(POINT* point) {
    xcb_connection_t* connection = QtXConnection();
    const xcb_window_t root = QtXRoot(connection);
    if (root == 0 || point == nullptr)
        return FALSE;
    ScrollReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
    if (pointer == nullptr)
        return FALSE;
    *point = {pointer->root_x, pointer->root_y};
    return TRUE;
}

BOOL IsScreenKeyDown(UINT key) {
    xcb_connection_t* connection = QtXConnection();
    const uint32_t keysym = KeysymFromVirtualKey(key);
    if (connection == nullptr || keysym == 0)
        return FALSE;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    if (symbols == nullptr)
        return FALSE;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    xcb_key_symbols_free(symbols);
    ScrollReply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    BOOL down = FALSE;
    if (codes != nullptr && keymap != nullptr)
        for (const xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c)
            if ((keymap->keys[*c / 8] >> (*c % 8)) & 1)
                down = TRUE;
    std::free(codes);
    return down;
}

BOOL IsScreenRightButtonDown() {
    xcb_connection_t* connection = QtXConnection();
    const xcb_window_t root = QtXRoot(connection);
    if (root == 0)
        return FALSE;
    ScrollReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
    return pointer != nullptr && (pointer->mask & XCB_KEY_BUT_MASK_BUTTON_3) != 0 ? TRUE : FALSE;
}

// Listens on Qt's own connection: the raw events come in its event stream, before Qt's handling
// (which has no window for them and lets them be).
class CScreenPressLatch::Filter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (pressed || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_GE_GENERIC)
            return false;
        const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
        if (generic->extension != opcode)
            return false;
        // A raw button press has the layout of a raw key press.
        const auto* raw = static_cast<const xcb_input_raw_key_press_event_t*>(message);
        if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS)
            pressed = std::find(codes.begin(), codes.end(), raw->detail) != codes.end();
        else if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS)
            pressed = rightButton && raw->detail == 3;
        return false; // not taken: others may want them too
    }
    // Asks the display for the raw presses of every keyboard and pointer (mask 0: no more).
    bool Select(uint32_t mask) {
        struct {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } wanted = {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_input_xi_select_events_checked(connection, root, 1, &wanted.head));
        const bool selected = error == nullptr;
        std::free(error);
        return selected;
    }

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    uint8_t opcode = 0;
    std::vector<uint32_t> codes; // the keys' key codes
    std::vector<UINT> keys;
    bool rightButton = false;
    bool selected = false;
    bool pressed = false;
};

CScreenPressLatch::CScreenPressLatch(std::initializer_list<UINT> keys)
    : m_filter(std::make_unique<Filter>()) {
    Filter& filter = *m_filter;
    for (UINT key : keys) {
        if (key == VK_RBUTTON)
            filter.rightButton = true;
        else
            filter.keys.push_back(key);
    }
    filter.connection = QtXConnection();
    filter.root = QtXRoot(filter.connection);
    if (filter.root == 0 || QCoreApplication::instance() == nullptr)
        return;
    // Without the extension (or without its second version, which Qt asks for) the keys are
    // still looked at as they stand.
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(filter.connection, &xcb_input_id);
    if (extension == nullptr || !extension->present)
        return;
    filter.opcode = extension->major_opcode;
    if (xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(filter.connection)) {
        for (UINT key : filter.keys)
            if (const uint32_t keysym = KeysymFromVirtualKey(key); keysym != 0)
                if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
                    for (const xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c)
                        filter.codes.push_back(*c);
                    std::free(codes);
                }
        xcb_key_symbols_free(symbols);
    }
    QCoreApplication::instance()->installNativeEventFilter(&filter);
    filter.selected = filter.Select(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                                    XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS);
}

CScreenPressLatch::~CScreenPressLatch() {
    Filter& filter = *m_filter;
    if (filter.selected)
        (void)filter.Select(0);
    if (filter.opcode != 0 && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(&filter);
}

BOOL CScreenPressLatch::Pressed() {
    const Filter& filter = *m_filter;
    if (filter.pressed || (filter.rightButton && IsScreenRightButtonDown()))
        return TRUE;
    for (UINT key : filter.keys)
        if (IsScreenKeyDown(key))
            return TRUE;
    return FALSE;
}
