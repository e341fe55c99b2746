// The contact sheet's texts as the platform draws and measures them: the drawing call the sheet
// dialog hands to the sheet job, and the height a text takes in its font.
#pragma once

#include "editing/ContactSheet.h"
#include "platform/framework/WinGdi.h"

#include <cstdint>

// The job's drawing call (ContactTextDrawFunction): the text rendered in the style's font and
// colour, aligned in the rectangle and clipped to it. 0 or an error code.
[[nodiscard]] uint32_t DrawSheetText(CRasterImage* sheet, const RECT& rectangle, const char* text,
                                     const ContactSheetText& style);
// The height a template takes in a font: its lines times the font's line height; 0 for no or an
// empty template.
int MeasureTemplateHeight(const char* text, HFONT font);
