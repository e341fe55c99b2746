// Small shared geometry: fitting a picture into a box and rectangles from points.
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
