#include "platform/framework/ScreenScroll.h"

#include "platform/framework/XConnection.h"
#include "platform/framework/XKeys.h"
#include "platform/win32/ProcessStat.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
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

namespace {

// A property of the window as 32-bit values or text; empty when it has none.
std::string WindowPropertyBytes(xcb_connection_t* connection, xcb_window_t window, const char* name,
                                xcb_atom_t type) {
    ScrollReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    if (atom == nullptr || atom->atom == XCB_ATOM_NONE)
        return {};
    ScrollReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom->atom, type, 0, 64), nullptr));
    if (reply == nullptr || reply->type != type)
        return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(bytes, bytes + xcb_get_property_value_length(reply.get()));
}

// The process the window names as its program, where it says it runs on this machine; -1 else.
pid_t WindowProgram(xcb_connection_t* connection, xcb_window_t window) {
    const std::string pid =
        WindowPropertyBytes(connection, window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    if (pid.size() != 4)
        return -1;
    // A program on another machine names a process of that machine.
    char host[256] = "";
    const std::string machine =
        WindowPropertyBytes(connection, window, "WM_CLIENT_MACHINE", XCB_ATOM_STRING);
    if (!machine.empty() &&
        (::gethostname(host, sizeof host - 1) != 0 || machine.c_str() != std::string(host)))
        return -1;
    uint32_t value = 0;
    std::memcpy(&value, pid.data(), sizeof value);
    return value > 0 ? static_cast<pid_t>(value) : -1;
}

// Every process below the given one, from each process's parent in /proc.
std::vector<pid_t> Descendants(pid_t process) {
    std::vector<std::pair<pid_t, pid_t>> parents; // (process, parent)
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        ProcessStat stat;
        if (ReadProcessStat((entry.path() / "stat").string(), &stat))
            parents.emplace_back(static_cast<pid_t>(std::stol(name)), stat.parent);
    }
    std::vector<pid_t> found;
    std::deque<pid_t> open = {process};
    while (!open.empty()) {
        const pid_t next = open.front();
        open.pop_front();
        for (const auto& [child, parent] : parents)
            if (parent == next && std::find(found.begin(), found.end(), child) == found.end()) {
                found.push_back(child);
                open.push_back(child);
            }
    }
    return found;
}

// A thread as the scheduler accounts for it: whether it is ready to run (running or waiting for
// a processor), and the nanoseconds it has run and has waited for a processor, the waits told
// once each ends (/proc/<process>/task/<thread>/stat and schedstat).
struct ThreadAccount {
    bool ready = false;
    int64_t ran = 0;
    int64_t waited = 0;
};
bool ReadThreadAccount(const std::filesystem::path& task, ThreadAccount* account) {
    std::ifstream schedstat(task / "schedstat");
    long long ran = 0, waited = 0;
    if (!(schedstat >> ran >> waited))
        return false;
    ProcessStat stat;
    account->ready = ReadProcessStat((task / "stat").string(), &stat) && stat.state == 'R';
    account->ran = ran;
    account->waited = waited;
    return true;
}

} // namespace

CScreenDrawers::CScreenDrawers(XWINDOW window) {
    xcb_connection_t* connection = QtXConnection();
    if (connection == nullptr || window == 0)
        return;
    // The server at the other end of a local connection.
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (::getsockopt(xcb_get_file_descriptor(connection), SOL_SOCKET, SO_PEERCRED, &peer, &size) ==
            0 &&
        peer.pid > 0)
        m_processes.push_back(peer.pid);
    // The program names itself on its client window, the one the window manager manages.
    pid_t program = WindowProgram(connection, static_cast<xcb_window_t>(window));
    if (program <= 0)
        program = WindowProgram(connection, static_cast<xcb_window_t>(
                                                ScreenClientWindow(ScreenTopLevelWindow(window))));
    if (program > 0 && program != ::getpid()) {
        m_processes.push_back(program);
        for (const pid_t child : Descendants(program))
            m_processes.push_back(child);
    }
}

int64_t CScreenDrawers::WaitedMs() {
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int64_t waited = 0;
    for (const pid_t process : m_processes) {
        std::error_code error;
        const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
        for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
            ThreadAccount account;
            if (!ReadThreadAccount(entry.path(), &account))
                continue;
            const pid_t thread = static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
            Waiting& known = m_waiting[thread];
            // A wait under way is told only once it ends: a thread ready to run that has
            // neither run nor ended a wait since the last look waits now, since the first such
            // look.
            const bool stuck =
                account.ready && account.ran == known.ran && account.waited == known.waited;
            if (!stuck)
                known.since = now;
            known.ran = account.ran;
            known.waited = account.waited;
            waited += account.waited + (stuck ? now - known.since : 0);
        }
    }
    return waited / 1000000;
}
