// Maximised windows and the window under a screen point, on Qt's window states and widgets:
// what a frame that grows over its monitor and hands wheel turns to other windows needs.
#pragma once

#include "platform/framework/WinUser.h"

// Maximised: IsZoomed tells, MaximizeWindow maximises the window's top-level window and
// RestoreWindow shows it normally again (neither maximised nor minimised).
BOOL IsZoomed(HWND window);
BOOL MaximizeWindow(HWND window);
BOOL RestoreWindow(HWND window);

// The innermost window of the program under a screen point, or null where the program shows
// none (another program's window or the bare desktop).
HWND WindowFromPoint(POINT point);
