// The measures of a device context's font, as GetTextMetrics gives them.
#pragma once

#include "platform/framework/WinGdi.h"

// The height is a line's, ascent plus descent, as GetTextExtentPoint32 and DrawText give it.
struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
};
// Of the font selected into the device context (its default font without one).
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
