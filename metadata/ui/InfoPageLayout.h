// The layout of the information pages: the value controls stretch to the page's width less a
// right margin, so long values show whole in a wide pane.
#pragma once

#include "platform/framework/DeferWindowPos.h"
#include "platform/framework/WinUser.h"

// A control's rectangle in its dialog's client coordinates; false for no control.
[[nodiscard]] bool DialogControlRect(HWND dialog, HWND control, RECT* rect);

// Widens controls ids[1] to ids[count - 1] to width - their left edge - margin (never below 0),
// heights unchanged. The margin is the left edge of control ids[0], measured when *margin is -1
// and kept there. With a batch the moves join it (the batch, or null when adding failed, is
// answered); without one each control moves at once.
HDWP StretchDialogControls(HWND dialog, int width, HDWP batch, const int* ids, int count,
                           int* margin);
// Stretches control 1425 over the full width, then the value controls as above, all in one
// batch; nothing when the dialog has no child window.
void LayoutInfoPage(HWND dialog, int width, const int* ids, int count, int* margin);

// Sets a control's text unless it already shows it: a page that shows the next file leaves the
// boxes whose value stays (the folder, the type, empty fields) alone, without a new layout and
// paint of their text. A control that shows the text notifies no change, as nothing changed.
void SetDlgItemTextIfChanged(HWND dialog, int id, const char* text);
