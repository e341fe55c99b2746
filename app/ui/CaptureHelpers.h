// The screen into bitmaps: the whole screen or part of it (cut to a region, with the cursor
// drawn in), one pixel, the cursor under the mouse, and image-list icons as packed DIBs. User-
// interface thread only; failures give null, 0 or -1 and no code of their own.
#pragma once

#include "platform/framework/WinGdi.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinGlobalMemory.h"

// A new bitmap of the screen. With an area: its corners put in order, clamped to the screen and
// written back, and the bitmap is that part; else the whole screen. With a region (in bitmap
// coordinates) only the region is copied over black. With a cursor and a point (in bitmap
// coordinates) the cursor is drawn there at its hot spot. Null for an empty area or when the
// screen cannot be read.
HBITMAP CaptureScreen(RECT* area, HRGN region, HCURSOR cursor, const POINT* cursorPoint);

// The colour of a screen pixel, or -1 (as a COLORREF) outside the screen or when it cannot be read.
COLORREF GetScreenPixel(int x, int y);

// The device's system palette for devices of 8 bits or fewer; null for deeper ones, which are
// all the displays Qt drives here, and for a null DC.
HPALETTE CreateSystemPalette(HDC dc);

// The cursor the display shows (not to be destroyed), and the mouse position when point is
// given.
HCURSOR GetCursorUnderMouse(POINT* point);

// Draws a cursor with its hot spot on the point, or an icon with its top-left corner there.
void DrawCursorAt(HDC dc, HICON cursor, const POINT* point);

// The icon at index of an image list over black, as a packed DIB at the screen's depth; null for
// a null list, a negative index or a failure.
HGLOBAL ImageListIconToDib(HIMAGELIST list, int index);
