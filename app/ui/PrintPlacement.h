// Where the image goes on the printer's page and how its rows are sent there: the placement
// rule shared by the print command and its tests, and the page output of one or more copies.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

class CPrinterDC;
class CRasterImage;

constexpr int32_t PRINT_PLACE_CENTER = 0;
constexpr int32_t PRINT_PLACE_FIT = 1;
constexpr int32_t PRINT_PLACE_POSITION = 2;

// Set by the print abort dialog's Cancel; the print loop and the abort procedure stop on it.
extern volatile int32_t PrintCancelFlag;

// The rectangle (left, top: the origin; right, bottom: the width and height, in device pixels)
// where the image is printed under the placement, and in the image's selection the part that
// fits. 0, or ERR_PRINT_DOES_NOT_FIT when the image had to be cut (the rectangle and selection
// are still usable).
[[nodiscard]] uint32_t ComputePrintPlacement(RECT* out, const CPrinterDC* printer,
                                             int32_t placement, float left, float top,
                                             CRasterImage* image);

// Sends the selection's rows (at most the placed size) to the printer, one page per copy.
// 0 or the first error.
[[nodiscard]] uint32_t PrintImageRows(CPrinterDC* printer, const RECT* placement,
                                      CRasterImage* image, int32_t copies);
