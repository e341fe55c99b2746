// The screen and the windows of other programs, for screen capture. On Linux the screen is the X
// root window, read through Qt's xcb platform; another program's window is an X window id, with
// its frame, its client (the window holding WM_STATE) and its shape read through xcb. Without an
// X display (Wayland, offscreen) nothing here can be read.
#pragma once

#include "platform/framework/WinGdi.h"
#include "platform/framework/WinUser.h"

#include <cstdint>

// An X window id; 0 is none.
using XWINDOW = uint32_t;

// Whether the screen's pixels and other programs' windows can be read.
BOOL IsScreenReadable();

// The deepest viewable window under a point of the screen, passing over the top-level windows
// to ignore (the program's own marks on the screen); 0 when none or unreadable.
XWINDOW ScreenWindowFromPoint(POINT point, const XWINDOW* ignore = nullptr, int ignoreCount = 0);
// The window's top-level window (the child of the root it lies in: the window manager's frame
// when there is one); 0 for the root, a window that is gone, or none.
XWINDOW ScreenTopLevelWindow(XWINDOW window);
// The top-level window's client: the window in it that holds WM_STATE, else the window itself.
XWINDOW ScreenClientWindow(XWINDOW topLevel);
// The window that has the input: _NET_ACTIVE_WINDOW, else the focus's client window; 0 for none.
XWINDOW ScreenForegroundWindow();
// The window's outer rectangle (border included) in screen coordinates; FALSE when it is gone.
BOOL GetScreenWindowRect(XWINDOW window, RECT* rect);
BOOL IsScreenWindow(XWINDOW window);
// The window's bounding shape in its own coordinates (border origin), as a new region; null when
// it has the default, rectangular shape or is gone.
HRGN GetScreenWindowShape(XWINDOW window);
// The X window of one of the program's own top-level windows, and back (0 and null for others).
XWINDOW ScreenWindowOf(HWND window);
HWND WindowOfScreenWindow(XWINDOW window);
// Makes a top-level window the active one (_NET_ACTIVE_WINDOW request, else the input focus).
void ActivateScreenWindow(XWINDOW window);

// Lets the display and the other programs catch up after the program's windows changed: the
// server has handled every request, and waiting messages are dispatched for the time given, in
// which other programs repaint what the change uncovered.
void WaitForScreenToSettle(int milliseconds);

// Closes the program's open menus (the menu bar's, a context menu's), as the user's Esc does;
// FALSE when none was open. Their windows go at once; what they covered repaints as waiting
// messages are dispatched.
BOOL EndMenu();

// The cursor the display shows now (XFixes), with its hot spot; the display keeps it (do not
// destroy it). Null without an X display.
HCURSOR GetScreenCursor();
// A copy of an icon or cursor (hot spot and kind kept) that the caller destroys.
HICON CopyIcon(HICON icon);

// The cursor shown over a window of the program (the answer a WM_SETCURSOR handler gives with
// SetCursor); null for the class cursor.
void SetWindowCursor(HWND window, HCURSOR cursor);

// Four bars drawn around a rectangle of the screen above every window, in windows the window
// manager does not touch, so another program's window is framed without drawing into it.
class CScreenFrame {
public:
    CScreenFrame();
    ~CScreenFrame();
    CScreenFrame(const CScreenFrame&) = delete;
    CScreenFrame& operator=(const CScreenFrame&) = delete;
    // Shows the frame (thickness pixels wide, inside the rectangle) in the colour.
    void Show(const RECT& rect, int thickness, COLORREF color);
    void Hide();
    BOOL IsShown() const { return m_shown; }
    // The bars' own windows, which a search for the window under the mouse passes over; the
    // count filled in (at most 4).
    int GetWindows(XWINDOW* windows) const;

private:
    void* m_bars[4] = {};
    BOOL m_shown = FALSE;
};
