// Drawing helpers of the windows: gradients, solid fills around or over rectangles, and the
// resource library's bitmaps as device-dependent bitmaps.
#pragma once

#include "platform/framework/Dc.h"
#include "platform/win32/WinGlobalMemory.h"

// A linear gradient from the first colour (top row or left column) to the second. bits is the
// depth to draw for, or -1 for the device's own. 1, or 0 for a null DC or an empty rectangle.
int FillGradientRect(HDC dc, int bits, const RECT* rect, COLORREF from, COLORREF to, BOOL vertical);

// Fills the outer rectangle except the inner one (as four bands) with a solid colour; the
// whole outer rectangle without an inner one. 1, or 0 for a null DC or outer rectangle.
int FillRectExcept(CDC* dc, const RECT* outer, const RECT* inner, COLORREF color);

// Fills a rectangle with a solid colour, keeping the DC's background colour.
void FillSolidRect(HDC dc, const RECT* rect, COLORREF color);

// A GDI palette of the colour table of a DIB of 8 bits or fewer (40- or 12-byte header); null
// for deeper DIBs.
HPALETTE CreateDibPalette(const BITMAPINFOHEADER* header);

// A new packed DIB of the same size at the requested depth, with the colour cube of that depth,
// converted from the 24-bit source with pattern origin (0, 0); the source is freed. With a
// palette pointer, a palette stored there is deleted and the new DIB's palette (null above 8
// bits) stored. The source is returned unchanged and kept when it cannot be locked, does not fit
// its block, is not 24-bit (nothing to convert from) or the new DIB cannot be made.
HGLOBAL ConvertDibBitCount(HPALETTE* palette, HGLOBAL dib, int32_t bits);

// A copy of bitmap resource id of the resource module (a packed DIB) in a new zeroed movable
// block of the resource's size; the caller frees it. Null for a missing or empty resource or
// without memory.
HGLOBAL LoadBitmapResourceAsDib(UINT id);

// The bitmap as a new bottom-up BI_RGB packed DIB (unlocked; the caller frees it). bits -1 keeps
// the bitmap's own depth; the depth is rounded up to 1, 4 or 8 (with a 2-, 16- or 256-entry
// colour table: the palette's first entries when one is given, else black and white or the
// colour cube) or to 24 or 32. Null for a null DC or bitmap, an unreadable bitmap or without
// memory.
HGLOBAL BitmapToDib(HDC dc, HBITMAP bitmap, HPALETTE palette, int bits);

// Bitmap id of the resource module as a device-dependent bitmap. With a palette pointer, a
// palette stored there is deleted and the bitmap's (possibly null) stored; without one the
// bitmap's palette is deleted. Null when the resource is missing or damaged.
HBITMAP LoadBitmapResourceAsDdb(HPALETTE* palette, UINT id);

// A new bitmap of width x height holding the whole bitmap stretched; null for a size below 1,
// a null bitmap, or when a DC or the bitmap cannot be made.
HBITMAP StretchBitmapCopy(int width, int height, HBITMAP bitmap, HPALETTE palette);
