// Moving pixels between two images of one format: plain rectangle copies, blends with opacity,
// alpha and masks, tiling, flattening alpha onto a colour, and turning a key colour transparent.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "processing/ColorValue.h"

#include <cstdint>

// Copies count bits, most significant bit first, keeping the destination bits outside the run.
void CopyBitRun(uint8_t* destinationRow, int64_t destinationBit, const uint8_t* sourceRow,
                int64_t sourceBit, int64_t count);

// Copies a width x height rectangle from (sx, sy) of the source to (dx, dy) of the destination,
// limited to both selections. Same pixel format, alpha flag and bits required.
[[nodiscard]] int CopyImageRegion(CRasterImage* destination, int32_t dx, int32_t dy, int32_t width,
                                  int32_t height, const CRasterImage* source, int32_t sx,
                                  int32_t sy, CProgressSink* sink);

// Composes a rectangle of the source onto the destination with an opacity of 0..255, the
// source's alpha and optional 8-bit grey masks laid over either image at their origins. Same
// pixel format and bits required; the alpha flags may differ.
[[nodiscard]] int BlendImages(CRasterImage* destination, int32_t dx, int32_t dy, int32_t width,
                              int32_t height, const CRasterImage* destinationMask,
                              int32_t destinationMaskX, int32_t destinationMaskY,
                              const CRasterImage* source, int32_t sx, int32_t sy,
                              const CRasterImage* sourceMask, int32_t sourceMaskX,
                              int32_t sourceMaskY, int32_t opacity, CProgressSink* sink);

// The source's selection repeated over the destination's selection, composed with the opacity.
[[nodiscard]] int TileImage(CRasterImage* destination, const CRasterImage* source, int32_t opacity,
                            CProgressSink* sink);

// Creates the uncreated destination at the size of the source's selection, without alpha, and
// fills it with the source's pixels flattened onto the background (none: opaque white).
[[nodiscard]] int FlattenAlphaOntoColor(CRasterImage* destination, const ColorValue* background,
                                        const CRasterImage* source, CProgressSink* sink);

// Creates the uncreated destination at the source's size with an alpha channel (bilevel becomes
// grey, palette becomes RGB) and makes the pixels within tolerance of the key transparent.
[[nodiscard]] int ColorKeyToAlpha(CRasterImage* destination, const CRasterImage* source,
                                  const ColorValue* key, int32_t tolerance, CProgressSink* sink);
