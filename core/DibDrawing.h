// Filling packed DIBs from images at any scale, moving a DIB's contents when a view scrolls, and
// converting 24-bit DIB rows to the other display depths. Every conversion to 1, 4, 8 and 16
// bits is ordered-dithered with one 8 x 8 threshold matrix; pixels with alpha show over a white
// and light-grey checkerboard of 8 x 8 cells. One row routine per pairing of image layout and
// DIB depth does the work, chosen from a table before any pixel is written.
//
// Canvas coordinates: the image scaled to (cx, cy) covers the canvas from (0, 0); the DIB shows
// the canvas part whose top-left corner is the origin.
#pragma once

#include "core/RasterImage.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinGlobalMemory.h"

#include <array>
#include <cstdint>

// A draw row routine: count pixels into the DIB row from firstColumn on, pixel i reading source
// pixel (sourceX + i x step) >> 16 of the image row (16.16 fixed point) with pattern coordinates
// (patternX + i, patternY). table is the image palette (256 RGBQUAD entries, unused ones black)
// for palette images, the 256-byte palette grey table for palette images into one-bit DIBs, and
// null otherwise. Sub-byte routines keep the pixels of the partial bytes outside the run.
typedef void (*DrawRowKernel)(uint8_t* dibRow, int32_t firstColumn, int32_t patternX,
                              int32_t patternY, const uint8_t* imageRow, int64_t sourceX,
                              int64_t step, int32_t count, const void* table);

// Rows of DrawRowKernels by DIB depth: 1, 4, 8, 16, 24, 32 bits.
constexpr int32_t DRAW_DIB_DEPTHS = 6;
// Image layouts: the pixel format (0..11), plus 12 with alpha, plus 24 with 16-bit channels.
constexpr int32_t DRAW_IMAGE_LAYOUTS = 48;
using DrawRowKernelTable =
    std::array<std::array<DrawRowKernel, DRAW_IMAGE_LAYOUTS>, DRAW_DIB_DEPTHS>;
// Only the 30 pairings of bilevel, palette, grey and RGB images (grey and RGB also with alpha)
// with 1- to 24-bit DIBs have routines; every other entry is empty (ERR_UNSUPPORTED).
extern const DrawRowKernelTable DrawRowKernels;

// The table row of a DIB bit count, or -1.
int32_t DrawDibDepthIndex(int32_t bitCount);
// The layout index of an image, or -1 for a pixel format outside 0..11.
int32_t DrawImageLayoutIndex(const CRasterImage* image);

// Draws the part of the image scaled to size that lies within the DIB (whose top-left pixel
// shows the canvas point origin) and within clip (canvas left, top, right, bottom). The DIB's
// colour table must already be the one SetDibColorTable gives for the image; only pixels are
// written. patternOrigin, when given, replaces the drawn pixels' canvas coordinates in the
// dither and checkerboard patterns. 0 (also when nothing lies inside); ERROR_INVALID_PARAMETER for
// no DIB, one that cannot be locked or whose header does not fit its block; ERR_UNSUPPORTED for a
// pairing without a routine (nothing written); the image's lastError when a row cannot be read.
[[nodiscard]] uint32_t DrawImageIntoDib(HGLOBAL dib, POINT origin, SIZE size, RECT clip,
                                        CRasterImage* image, const POINT* patternOrigin);

// A 24-bit row conversion: count pixels of blue, green, red into the destination row of the
// routine's depth, with the dither row rowIndex + patternY and columns from patternX.
typedef void (*DibRowReader)(uint8_t* destination, const uint8_t* source, int32_t count,
                             int32_t rowIndex, int32_t patternX, int32_t patternY);

// The conversion of 24-bit rows into the header's depth (16 bits: 5-5-5, or 5-6-5 for any
// compression but BI_RGB); null when sourceBits is not 24 or the depth is not 1, 4, 8, 16, 24
// or 32.
DibRowReader GetDibRowReader(const BITMAPINFOHEADER* header, int32_t sourceBits);

// Converts every row of a locked 24-bit DIB into a locked DIB of the same size and another
// depth, rows in storage order; a 16-bit destination with BI_BITFIELDS first gets its masks
// written behind its header. 1, or 0 (nothing written) for a null header, different sizes, a
// source that is not 24-bit or an unsupported destination depth.
[[nodiscard]] int ConvertDibFrom24Bit(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source,
                                      int32_t patternX, int32_t patternY);

// Moves a width x height rectangle of a locked DIB inside itself, overlaps included. Negative
// coordinates become 0 and the rectangle is cut to what fits at both places. 1 when something
// moved; 0 for an empty rectangle, a depth other than 1, 4, 8, 16, 24 or 32, or a header that
// does not fit blockBytes (the size of the block the header starts).
[[nodiscard]] int MoveDibRect(BITMAPINFOHEADER* header, int64_t blockBytes, int32_t destinationX,
                              int32_t destinationY, int32_t sourceX, int32_t sourceY, int32_t width,
                              int32_t height);

// Bytes of one row of a DIB of this width and depth.
inline int64_t DibStride(int64_t width, int64_t bits) {
    return (width * bits + 31) / 32 * 4;
}
