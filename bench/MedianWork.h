// What the median benchmarks share: the grey picture, and ours held to the selection's own
// steps on a sample of pixels.
#pragma once

#include "BenchPicture.h"

#include "core/RasterImage.h"

#include <cstdint>

namespace bench {

// The picture converted to grey levels (a failure ends the run).
Image Grey(CRasterImage* picture);

// Every 997th pixel of ours, leaving out those within edge of the picture's border, against the
// pixel the selection's steps leave in the middle of its window's candidates gathered in scan
// order (the window cut at the border): the count that differ. Grey or 8-bit RGB pictures.
int64_t CountUnlikeTheSelection(CRasterImage* source, CRasterImage* ours, int32_t radius,
                                int32_t edge);

} // namespace bench
