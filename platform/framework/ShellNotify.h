// Icons in the desktop's notification area (the tray), the Linux form of Shell_NotifyIcon over
// QSystemTrayIcon: a StatusNotifier host on the session bus where one answers, else the XEmbed
// tray of the X display. Mouse input on an icon reaches its owner window as the callback
// message, posted with the icon's id in wParam and the mouse message in lParam.
#pragma once

#include "platform/framework/WinGdi.h"
#include "platform/framework/WinUser.h"

#include <cstddef>

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;

constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

// The first version of the record, without the members that later systems added.
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[64];
};
typedef NOTIFYICONDATAA NOTIFYICONDATA;
constexpr DWORD NOTIFYICONDATAA_V1_SIZE = sizeof(NOTIFYICONDATAA);

// Adds, changes or deletes the icon that (hWnd, uID) names. FALSE when the record is short, the
// window is not one, an added icon exists already or a changed or deleted one does not, and for
// NIM_ADD when the desktop has no notification area. The icon is copied; the tip is cut at its
// first NUL or its 63rd byte. Mouse input reaches the window as WM_LBUTTONDOWN for a left
// press, WM_LBUTTONDBLCLK for a double click, WM_RBUTTONUP for the context-menu click and
// WM_MBUTTONDOWN for a middle press. An icon goes with its window.
BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATA* data);

// Whether the desktop has a notification area now.
BOOL IsNotifyAreaAvailable();
