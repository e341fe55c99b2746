// Nearest-neighbour stretching of a whole image into a clipped part of a destination (the
// zoomed view), and cropping an image to its selection.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "platform/win32/WinTypes.h"

// Draws the source, stretched to size, into the destination: destination pixel (X, Y) shows
// stretched pixel (X + origin.x, Y + origin.y); only the stretched pixels inside clip (right and
// bottom exclusive) are drawn. The destination has the source's layout. No progress.
[[nodiscard]] int StretchImageNearest(CRasterImage* destination, const POINT* origin,
                                      const SIZE* size, const RECT* clip,
                                      const CRasterImage* source);

// Gives the uncreated destination the source's layout and the size of its selection, and
// copies the selection into it.
[[nodiscard]] int CropToSelection(CRasterImage* destination, const CRasterImage* source,
                                  CProgressSink* progress);
