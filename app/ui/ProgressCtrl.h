// The self-painting progress window class "ORVALIXProgressCtrl": a plain bar, or a block that
// moves back and forth for work of unknown length. Dialog templates create it by class name.
#pragma once

#include "platform/framework/WinUser.h"

#include <cstdint>

constexpr char PROGRESS_CTRL_CLASS[] = "ORVALIXProgressCtrl";

constexpr UINT UM_PROGRESSCTRL_GETSTATE = WM_USER + 1; // lParam: ProgressCtrlState* to fill
constexpr UINT UM_PROGRESSCTRL_SETSTATE = WM_USER + 2; // wParam: repaint now; lParam: the state
constexpr UINT UM_PROGRESSCTRL_STEP = WM_USER + 3;

constexpr uint32_t PROGRESS_ANIMATE = 0x1;
constexpr uint32_t PROGRESS_TIMER_RUNNING = 0x100; // kept by the window, never reported
constexpr UINT_PTR PROGRESS_TIMER_ID = 16;
constexpr UINT PROGRESS_TIMER_MS = 100;

struct ProgressCtrlState {
    uint32_t flags;
    int32_t direction; // 0 towards the end, 1 towards the start
    int32_t step;      // units per tick, 1 to range
    int32_t position;  // 0 to range
    int32_t block;     // length of the drawn block, 1 to range
    int32_t range;     // 1 or more
    int32_t head;      // drawn end of the block; may lie outside 0 to range while bouncing
    COLORREF firstColor;
    COLORREF secondColor;
    COLORREF background;
};
static_assert(sizeof(ProgressCtrlState) == 40);

// Registers the class (global, redraw on resize, arrow cursor, no background brush); the
// result says whether it is registered now.
[[nodiscard]] BOOL RegisterProgressCtrlClass(HINSTANCE instance);
LRESULT ProgressCtrlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
