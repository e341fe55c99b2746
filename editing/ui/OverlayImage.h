// Rotating the selection of an image by whole degrees into a new image, for the rotate command
// and the overlays.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"

// The interpolation switch of the rotations: the application sets it from its resampling
// preference (0 nearest pixel, otherwise bilinear).
void SetOverlayInterpolation(int32_t interpolate);

// Rotates the source's selection by angle degrees (positive counter-clockwise) about (0, 0)
// into a new image of the source's layout and of the rotated bounding rectangle's size, with the
// default background. With addAlpha an image without alpha is first given an opaque alpha
// channel (two-level images become grey, palette images RGB), so the uncovered corners come out
// transparent. 0 with *result the caller's new image, or an error code (ERR_BAD_IMAGE_SIZE, before
// anything is allocated, for a result above the largest image side).
int PrepareOverlayImage(CRasterImage** result, const CRasterImage* source, int angle, int addAlpha,
                        CProgressSink* progress);
