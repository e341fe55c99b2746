// The palette entry nearest to a colour, shared by the readers that map colours onto a palette
// and by the image operations.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

// The index of the palette entry nearest to the colour by summed squared differences; the first
// of equally near entries wins and an exact match ends the search. -1 for no palette.
int32_t FindNearestPaletteColor(const RGBQUAD* entries, int32_t count, int32_t red, int32_t green,
                                int32_t blue);
