// Monitors and their work areas, minimised and active windows, and the double-click time:
// what placing a window over its owner needs, on Qt's screens and window states.
#pragma once

#include "platform/framework/WinUser.h"

struct MonitorObject;
typedef MonitorObject* HMONITOR;

constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork; // the part that windows may cover
    DWORD dwFlags;
};

// The monitor that shows most of the window (its top-level window's screen); for a null
// window or one on no screen, what the flags ask for.
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);

// Minimised: IsIconic tells, CloseWindow minimises (it does not destroy, as on Windows),
// OpenIcon restores.
BOOL IsIconic(HWND window);
BOOL CloseWindow(HWND window);
BOOL OpenIcon(HWND window);

// The active top-level window of the program, or null.
HWND GetActiveWindow();
// Activates the window's top-level window; the one active before.
HWND SetActiveWindow(HWND window);

// Milliseconds within which a second click makes a double click.
UINT GetDoubleClickTime();
