// A one-pixel dotted outline in the halftone pattern: the focus frames of the palette grid, the
// filmstrip and the thumbnail window.
#pragma once

#include "platform/framework/WinGdi.h"

// Draws the outline just inside the rectangle, pattern pixels alternating between the first
// colour (as the text colour) and the second (as the background); the side lines leave out
// the corner rows. 0 for an empty rectangle, else 1.
int DrawHalftoneFrame(HDC dc, const RECT* rect, COLORREF text, COLORREF background);
