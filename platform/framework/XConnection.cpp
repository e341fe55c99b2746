/*
 * Gives direct XCB code the X connection Qt already holds, along with the root window and atoms on
 * it. The connection stays Qt's, so callers must not close it.
 */
#include "platform/framework/XConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>

// Null when there is no GUI application, when Qt runs on another platform than X11, or when the
// connection has broken.
xcb_connection_t* QtXConnection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 =
        app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || xcb_connection_has_error(connection) != 0)
        return nullptr;
    return connection;
}

xcb_window_t QtXRoot(xcb_connection_t* connection) {
    if (connection == nullptr)
        return 0;
    // The screen the display's name gives (":0.1" is screen 1), as the toolkit connected to it;
    // a display of several screens lists them all, the first not necessarily ours.
    char* host = nullptr;
    int display = 0, screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0 || screen < 0)
        screen = 0;
    std::free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screens.rem <= 0)
        return 0;
    // Stops at the last screen, so a number too high for the server picks that one.
    for (int i = 0; i < screen && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    return screens.data->root;
}

xcb_atom_t QtXAtom(xcb_connection_t* connection, const char* name) {
    // Waits for the server's answer. The 0 makes the server create a missing atom.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}
