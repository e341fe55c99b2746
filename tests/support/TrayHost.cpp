/*
 * Plays the system tray for a test: Start connects, takes the tray selection, announces the host
 * and hands the events to a thread, whose Run loop docks icons on request and drops those
 * destroyed or moved away. The test's thread and the host's thread share the icon list under
 * m_lock. Window, atoms and position are set before the thread starts, so they are read without
 * the lock. Stop joins the thread before it closes the connection.
 */
#include "tests/support/TrayHost.h"

#include "tests/support/DisplayConnection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tray_host {

constexpr uint32_t kRequestDock = 0;
constexpr uint32_t kXembedEmbeddedNotify = 0;
// Room for five icons, 110 pixels; a sixth would be placed at x = 110, just outside.
constexpr int kHostWidth = 5 * TrayHost::kIconSize;

// Waits for the server's answer and gives 0 when none came. The 0 passed as only-if-exists has the
// server create a name that no client has used yet.
uint32_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const uint32_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}

} // namespace tray_host

TrayHost::~TrayHost() {
    Stop();
}

// Each failure leaves m_connection null, so a later Stop or the destructor does nothing. A running
// host must be stopped before another Start, which overwrites m_connection. The reason is written
// without a null check.
bool TrayHost::Start(int x, int y, std::string* reason) {
    m_connection = ConnectToDisplay();
    if (xcb_connection_has_error(m_connection)) {
        *reason = "no X display";
        // A failed xcb connection is still an object that has to be released.
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return false;
    }
    m_x = x;
    m_y = y;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    // Placed where asked and left alone by a window manager, as a panel is.
    const uint32_t values[] = {screen->white_pixel, 1,
                               XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    // The values stand in the order of their mask bits. The substructure events are what tells Run
    // that a docked icon was destroyed or reparented.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root,
                      static_cast<int16_t>(x), static_cast<int16_t>(y), tray_host::kHostWidth,
                      kIconSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(m_connection, m_window);
    const uint32_t selection = tray_host::Atom(m_connection, "_NET_SYSTEM_TRAY_S0");
    m_opcodeAtom = tray_host::Atom(m_connection, "_NET_SYSTEM_TRAY_OPCODE");
    m_xembedAtom = tray_host::Atom(m_connection, "_XEMBED");
    xcb_set_selection_owner(m_connection, m_window, selection, XCB_CURRENT_TIME);
    // Taking a selection has no reply of its own, so the server is asked who owns it now.
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
    const bool owned = owner != nullptr && owner->owner == m_window;
    std::free(owner);
    if (!owned) {
        *reason = "the tray selection has another owner";
        // No thread runs yet, so Stop skips the wake and the join and only releases the window and
        // the connection.
        Stop();
        return false;
    }
    // Clients that wait for a tray learn of this one from the MANAGER message on the root.
    xcb_client_message_event_t manager = {};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = screen->root;
    manager.type = tray_host::Atom(m_connection, "MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = m_window;
    xcb_send_event(m_connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&manager));
    xcb_flush(m_connection);
    // Cleared before the thread starts, since an earlier Stop leaves it true and Run would return
    // at once.
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TrayHost::Stop() {
    if (m_connection == nullptr)
        return;
    if (m_thread.joinable()) {
        // Set before the wake is sent: Run looks at it only between events, and would otherwise go
        // back to waiting.
        m_stop = true;
        // A message to the host's own window wakes its thread.
        xcb_client_message_event_t wake = {};
        wake.response_type = XCB_CLIENT_MESSAGE;
        wake.format = 32;
        wake.window = m_window;
        wake.type = XCB_ATOM_NONE;
        // With an empty event mask the server delivers the message to the client that created the
        // window, which is this one.
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&wake));
        xcb_flush(m_connection);
        m_thread.join();
    }
    // Done only after the join, because Run and Dock use both the window and the connection.
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
    xcb_disconnect(m_connection);
    m_connection = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    m_icons.clear();
}

// A null event means that the connection broke; the thread then ends but stays joinable until Stop
// joins it.
void TrayHost::Run() {
    while (!m_stop) {
        xcb_generic_event_t* event = xcb_wait_for_event(m_connection);
        if (event == nullptr)
            return;
        // The top bit marks events made by another client's send request: a sent client message
        // arrives as 161, and 161 & 0x7F is 33, XCB_CLIENT_MESSAGE.
        switch (event->response_type & 0x7F) {
        case XCB_CLIENT_MESSAGE: {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == m_opcodeAtom && message->data.data32[1] == tray_host::kRequestDock)
                Dock(message->data.data32[2]);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* gone = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            std::lock_guard<std::mutex> guard(m_lock);
            // An icon's end can be reported twice, through its own event mask and through the
            // host's; the second erase finds nothing.
            m_icons.erase(std::remove(m_icons.begin(), m_icons.end(), gone->window), m_icons.end());
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            // An icon its program takes back out of the tray is no longer docked.
            auto* moved = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            // Docking itself also causes this event, with the host as the parent, and must not
            // remove the icon.
            if (moved->parent != m_window) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_icons.erase(std::remove(m_icons.begin(), m_icons.end(), moved->window),
                              m_icons.end());
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
}

// Runs on the host's thread, the only one that changes the list while it runs, so index stays
// right after the lock is let go. The lock is not held during the round trip to the server, so
// Icons need not wait for it. A repeated request for a listed icon is ignored.
void TrayHost::Dock(uint32_t icon) {
    size_t index = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (std::find(m_icons.begin(), m_icons.end(), icon) != m_icons.end())
            return;
        index = m_icons.size();
    }
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // A window that its program destroyed before its dock request was read here is no icon: its
    // end was reported to no one, so it would stay in the list for good. The toolkit does that
    // when it learns of this host only after its icon asked to dock, and docks a new window.
    if (xcb_generic_error_t* error = xcb_request_check(
            m_connection,
            xcb_change_window_attributes_checked(m_connection, icon, XCB_CW_EVENT_MASK, &events))) {
        std::free(error);
        return;
    }
    // The slot follows from the count of icons: with two docked, the next goes to x = 2 * 22 = 44.
    xcb_reparent_window(m_connection, icon, m_window, static_cast<int16_t>(index * kIconSize), 0);
    const uint32_t size[] = {kIconSize, kIconSize};
    xcb_configure_window(m_connection, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         size);
    xcb_map_window(m_connection, icon);
    xcb_client_message_event_t notify = {};
    notify.response_type = XCB_CLIENT_MESSAGE;
    notify.format = 32;
    notify.window = icon;
    notify.type = m_xembedAtom;
    notify.data.data32[0] = XCB_CURRENT_TIME;
    notify.data.data32[1] = tray_host::kXembedEmbeddedNotify;
    // Names the embedding window; the fields not set here stay 0 from the initialisation.
    notify.data.data32[3] = m_window;
    xcb_send_event(m_connection, 0, icon, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(m_connection);
    // Listed only after the dock requests were flushed, though the server may not have carried
    // them out yet.
    std::lock_guard<std::mutex> guard(m_lock);
    m_icons.push_back(icon);
}

std::vector<uint32_t> TrayHost::Icons() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_icons;
}

// With m_x = 100, index 1 gives 100 + 22 + 11 = 133. The index is not checked against the list.
int TrayHost::IconCentreX(size_t index) const {
    return m_x + static_cast<int>(index) * kIconSize + kIconSize / 2;
}

int TrayHost::IconCentreY() const {
    return m_y + kIconSize / 2;
}
