// The X display Qt's xcb platform opened, for the framework's files that talk to the server
// directly (hot keys, scrolling another program's window).
#pragma once

#include <xcb/xcb.h>

// Qt's connection; null without an X display (Wayland, offscreen) or after it broke.
xcb_connection_t* QtXConnection();
// The root window of the display's default screen; 0 without a connection.
xcb_window_t QtXRoot(xcb_connection_t* connection);
// The atom of the name, made when the server has none yet; XCB_ATOM_NONE without an answer. A
// round trip.
xcb_atom_t QtXAtom(xcb_connection_t* connection, const char* name);
