// The blits and gradient fills of enhanced metafiles that the drawing layer has no call for, made
// of its calls: the device pixels a call covers are read into memory a band of rows at a time,
// combined there as the call says, and written back through the DC's clip. A destination is mapped
// to the device by its corners and a source sampled at the nearest pixel, as the layer's own blits
// are. The DC's page mapping is MM_TEXT at the origin, logical units moved by the world transform
// alone, as the enhanced player keeps it.
#pragma once

#include "formats/ui/MetafileSupport.h"
#include "platform/framework/WinGdi.h"

#include <cstdint>
#include <vector>

// A rectangle of a DIB: left and top counted from the picture's top row, width and height.
struct DibRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A DIB's rectangle stretched over the destination rectangle (logical units) and blended with what
// is there: by the constant alpha (0 to 255) alone, or with perPixelAlpha by each pixel's own alpha
// as well, the source then being 32-bit BI_RGB with its colours premultiplied by their alpha.
// palette resolves DIB_PAL_COLORS (none: black). FALSE, drawing nothing, when a size is not
// positive, the source rectangle is not inside the picture, or per-pixel alpha is asked of
// another layout.
BOOL AlphaBlendDib(HDC dc, int x, int y, int width, int height, const PlayableDib& source,
                   const DibRect& from, int constantAlpha, bool perPixelAlpha, HPALETTE palette);

// A DIB's rectangle stretched over the destination rectangle, leaving out its pixels of the
// transparent colour. FALSE, drawing nothing, when a size is not positive or the source rectangle
// is not inside the picture.
BOOL TransparentBltDib(HDC dc, int x, int y, int width, int height, const PlayableDib& source,
                       const DibRect& from, COLORREF transparent, HPALETTE palette);

// A blit of the destination's size from (xSrc, ySrc) of a DIB (none for raster operations that
// take no source) through a mask read from (xMask, yMask): where the mask is white the foreground
// raster operation (bits 16-23 of rop4) applies, where it is black the background one (bits
// 24-31), each through the layer's own raster operations with the DC's brush. Without a mask the
// foreground operation applies everywhere. FALSE, drawing nothing, when a size is not positive or
// the mask's rectangle is not inside the mask.
BOOL MaskBltDib(HDC dc, int x, int y, int width, int height, const PlayableDib* source, int xSrc,
                int ySrc, const PlayableDib* mask, int xMask, int yMask, DWORD rop4);

// A DIB's rectangle copied onto the parallelogram of which corners holds the upper-left,
// upper-right and lower-left corners (logical units); with a mask (read from (xMask, yMask), the
// source rectangle's size) only the pixels where it is white. FALSE, drawing nothing, when a size
// is not positive or the mask's rectangle is not inside the mask.
BOOL PlgBltDib(HDC dc, const POINT corners[3], const PlayableDib& source, const DibRect& from,
               const PlayableDib* mask, int xMask, int yMask, HPALETTE palette);

// How a gradient fill takes its vertices: rectangles of two (one corner and the opposite one)
// shaded from left to right or from top to bottom, or triangles of three.
constexpr uint32_t kGradientRectangles = 0;
constexpr uint32_t kGradientRectanglesDown = 1;
constexpr uint32_t kGradientTriangles = 2;

// A vertex of a gradient: a point in logical units and its colour in 16 bits a channel.
struct GradientVertex {
    int x = 0;
    int y = 0;
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
};

// Fills the shapes that indexes names (vertex indexes, two or three a shape as mode says) with
// their vertices' colours interpolated over them, the later shapes over the earlier. Each shape's
// device pixels are counted against the budget, and the fill stops once it is spent. FALSE,
// drawing nothing, for a mode it does not know, an index past the vertices, or indexes that do
// not make whole shapes.
BOOL GradientFillVertices(HDC dc, const std::vector<GradientVertex>& vertices,
                          const std::vector<uint32_t>& indexes, uint32_t mode,
                          PlaybackBudget& budget);
