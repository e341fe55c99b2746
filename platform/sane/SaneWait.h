// Calls of the SANE helper that the interface asks for run on a task of their own: a listing of
// devices takes seconds on a machine whose backends look for network scanners, and opening,
// starting or reading a device takes what the device takes. Meanwhile the interface thread keeps
// the windows painted and answering the window manager, holds the user's input off the program's
// windows (as every long operation does, so a second click starts nothing), shows the wait
// cursor, and after a second a progress window whose Cancel, like Esc, stops the wait.
#pragma once

#include "platform/framework/TaskService.h"
#include "platform/framework/WinUser.h"

#include <functional>

struct SaneWait {
    // The progress window's owner; null: the active window.
    HWND owner = nullptr;
    // The progress window's text; 0 for none (a page's transfer shows its progress in the
    // status bar instead).
    UINT textId = 0;
    // False for work that cannot be given up (the helper's start, which its own patience
    // bounds): Esc is ignored then.
    bool stoppable = true;
    // Asked on the interface thread about every 10 ms while the work runs: false stops it. A
    // page's transfer moves its progress here.
    std::function<bool()> keepGoing;
};

// Runs the work off the interface thread and waits for its end as above; work that ends within
// a moment shows nothing. The work polls its token (the helper's wait hook is made of it).
// False when the user stopped the wait, and when another wait was still running: then the work
// did not run, since the helper takes one call at a time.
[[nodiscard]] bool RunSaneWork(const SaneWait& wait,
                               const std::function<void(const CancelToken& cancel)>& work);
// Whether a wait runs now (the helper is then busy with its work).
bool SaneWaitRunning();
