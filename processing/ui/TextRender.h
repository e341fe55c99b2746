// A line or block of text drawn with a font into a new image with alpha, optionally with a
// darkened offset copy, smoothing, a border and a drop shadow.
#pragma once

#include "core/RasterImage.h"
#include "platform/framework/WinGdi.h"

#include <cstdint>

struct TextRenderSettings {
    const char* text; // NUL-terminated
    HFONT font;       // null: the memory device context's default font
    int32_t reserved;
    uint32_t format; // DrawText format flags
    int32_t soften;
    int32_t offsetCopy;
    int32_t dx;           // of the copy; negative: to the left
    int32_t dy;           // negative: upwards
    int32_t copyStrength; // 0..255
    int32_t reserved2[2];
    COLORREF textColour;
    COLORREF backgroundColour; // 0xFFFFFFFF: transparent
    COLORREF borderColour;     // 0xFFFFFFFF: no border
    int32_t borderWidth;
    int32_t dropShadow; // above 0: a soft black shadow of this offset
};

// *result receives a new image (the caller's) in the model's pixel format and bits, with
// alpha. 0 or an error code; on failure *result stays null.
int RenderTextToImage(CRasterImage** result, const CRasterImage* model,
                      const TextRenderSettings* settings);
