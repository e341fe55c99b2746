// The layout that the file page and the information pages share: value controls widened to
// end a margin short of the page's right edge as the page is resized.
#pragma once

#include "platform/framework/WinUser.h"

// The margin of the information pages, preset so that it is never measured.
constexpr int INFO_PAGE_MARGIN = 8;
// The control that an information page stretches over its whole width.
constexpr int IDC_INFO_PAGE_BAND = 1425;

// Widens the controls ids[1] to ids[count - 1] to width - their left edge - *margin (not below
// 0), heights unchanged. *margin of -1 is measured first: the left edge of control ids[0].
void StretchDialogControls(HWND dialog, int width, const int* ids, int count, int* margin);
// Only for a dialog that has children: control 1425 over the full width, then the controls of
// ids stretched as StretchDialogControls does.
void LayoutInfoPage(HWND dialog, int width, const int* ids, int count, int* margin);
