// Lossless turns: mirror (left-right), flip (top-bottom), quarter turns left and right and the
// half turn. The destination is created by the caller in the source's layout, with the source's
// size (sides swapped for the quarter turns); the whole image is processed.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"

[[nodiscard]] int MirrorImage(CRasterImage* destination, const CRasterImage* source,
                              CProgressSink* progress);
[[nodiscard]] int FlipImage(CRasterImage* destination, const CRasterImage* source,
                            CProgressSink* progress);
[[nodiscard]] int RotateImageLeft(CRasterImage* destination, const CRasterImage* source,
                                  CProgressSink* progress);
[[nodiscard]] int RotateImageRight(CRasterImage* destination, const CRasterImage* source,
                                   CProgressSink* progress);
[[nodiscard]] int RotateImage180(CRasterImage* destination, const CRasterImage* source,
                                 CProgressSink* progress);
