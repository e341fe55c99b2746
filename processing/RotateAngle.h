// Rotation by a whole number of degrees by inverse mapping: every destination pixel is traced
// back into the source and sampled there (nearest or bilinear); points outside the source's
// selection take a background colour. A positive angle turns the picture counter-clockwise on
// screen.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "platform/win32/WinTypes.h"
#include "processing/ColorValue.h"

// The bounds of the corners of in (an inclusive rectangle) rotated about (cx, cy), rounded.
RECT* RotatedBoundingRect(RECT* out, const RECT* in, int32_t cx, int32_t cy, int32_t angle);

// Fills the destination's selection: destination pixel (X, Y) stands for the point
// (X + origin.x, Y + origin.y) of the picture rotated about (cx, cy) of the source. The
// destination has the source's layout. interpolate 0 samples the nearest pixel. No background
// means transparent black.
[[nodiscard]] int RotateImageByAngle(CRasterImage* destination, const POINT* origin,
                                     const CRasterImage* source, int32_t cx, int32_t cy,
                                     int32_t angle, int32_t interpolate,
                                     const ColorValue* background, CProgressSink* progress);
