// Small shared geometry: fitting a picture into a box, rectangles from points, and file names
// with another extension.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

// The scale that fits the picture into the box keeping its aspect ratio (it may enlarge), and
// with out the fitted size, rounded; a side that rounds to 0 in a box side that is not 0 is 1.
// A picture without area gives 0 and {0, 0}.
float ScaleToFit(SIZE* out, const SIZE* box, const SIZE* picture);

// The rectangle whose corners are both points: right and bottom one past the larger values.
void RectFromPoints(RECT* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The smallest rectangle holding every point (right and bottom one past). No points: empty.
void BoundingRectOfPoints(RECT* out, const POINT* points, int32_t count);

// The name with its extension replaced ("picture.gif" + "pal" -> "picture.pal"; a name without
// one gains it). Only the last path component's dot counts. The result's length, or minus it
// with an empty destination when the destination cannot hold it and its terminator.
int32_t ReplaceExtension(char* destination, int32_t destinationSize, const char* name,
                         const char* extension);
