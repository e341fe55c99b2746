// What a capture of another program's whole scrolling content does to the display: it draws its
// marker pixels into the window, turns the mouse wheel one click over it (and back), watches the
// keys and the right button the user may press to stop it, and has the window repaint itself at the
// end. X keeps no scroll state for another program, so the wheel is the one way to scroll it; the
// window gets no message from the program, so a hung program cannot stall the capture.
#pragma once

#include "platform/framework/ScreenCapture.h"

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

// Draws count pixels (0x00BBGGRR) into the window on one row from a point of the screen, over
// the window's children too. FALSE without a display or for a window that is gone.
BOOL DrawScreenWindowPixels(XWINDOW window, POINT screenPoint, const COLORREF* colors, int count);
// The part of the window whose content scrolls, in screen coordinates: its outer rectangle less
// the child windows along its left or right edge over most of its height, the scroll bars of
// programs that make them windows of their own (xterm's), which do not move with the content.
// FALSE when the window is gone.
BOOL GetScreenScrollingPart(XWINDOW window, RECT* part);
// Has the window and every window inside it repaint all of itself, which takes away whatever
// was drawn into them.
void ExposeScreenWindow(XWINDOW window);
// One click of the mouse wheel downwards or upwards (XTEST), over whatever window is under the
// pointer. FALSE without a display or the XTEST extension.
BOOL SendScreenWheelDown();
BOOL SendScreenWheelUp();
// The pointer's position on the screen; FALSE without a display.
BOOL GetScreenPointer(POINT* point);
// Whether the key (a virtual-key code), or the right mouse button, is held down on the display
// now, whichever window has the keyboard.
BOOL IsScreenKeyDown(UINT key);
BOOL IsScreenRightButtonDown();

// Hears presses of keys (virtual-key codes; VK_RBUTTON is the right mouse button) anywhere on the
// display while it lives, whichever window has the keyboard, through XInput's raw events on the
// root window: a press let go again between two looks still counts, as in the "pressed since"
// bit of the asynchronous key state. The events come with the interface thread's message pump.
class CScreenPressLatch {
public:
    explicit CScreenPressLatch(std::initializer_list<UINT> keys);
    ~CScreenPressLatch();
    CScreenPressLatch(const CScreenPressLatch&) = delete;
    CScreenPressLatch& operator=(const CScreenPressLatch&) = delete;

    // Whether one of the keys went down since the latch was made, or is down now.
    BOOL Pressed();

private:
    class Filter;
    std::unique_ptr<Filter> m_filter;
};

// The processes that draw another program's window: its program (the window's _NET_WM_PID, where
// the window says it runs on this machine), the processes that program started (a terminal's
// shell and what runs in it), and the display's X server where it runs on this machine. On a
// busy machine they wait for a processor as the scheduler shares them out: what another program
// did not draw in a time is its own only less those waits.
class CScreenDrawers {
public:
    explicit CScreenDrawers(XWINDOW window);
    // The milliseconds they have waited for a processor while ready to run, all told, from the
    // scheduler's own account (0 where it keeps none, and for processes gone), a wait still under
    // way counted from the look that first found it.
    int64_t WaitedMs();

private:
    struct Waiting {
        int64_t ran = -1, waited = -1; // as the last look found them
        int64_t since = 0;             // since when they have stood still, the thread ready
    };
    std::vector<pid_t> m_processes;
    std::map<pid_t, Waiting> m_waiting;
};
