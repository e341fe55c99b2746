// The geometry and pixel work of the book view's page turn, on locked packed DIBs of one common
// depth: the fold for a dragged corner, the flat spread with its gutter shadow, the page that a
// lifted corner uncovers, the back of the turning page rotated into place, and three plain DIB
// operations. Depths 1, 4, 8, 16 (5-6-5) and 24 bits; a DIB of another depth draws nothing.
// Shading, blending and interpolation happen only at 16 and 24 bits.
#pragma once

#include "platform/win32/WinDib.h"

#include <cstdint>

// A turn of the spread from one of its corners: 0 top-left, 1 bottom-left, 2 top-right,
// 3 bottom-right.
struct PageFold {
    // Set by the view: the spread's top-left corner, its exclusive right and bottom edges, and the
    // x of the spine.
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t spine;
    // Set by ComputePageFold.
    int32_t cornerX;
    int32_t cornerY;
    float lineA; // the fold line lineA x + lineB y + lineC = 0
    float lineB;
    float lineC;
    int32_t foldX; // where the fold line crosses the corner's horizontal edge
    int32_t foldY;
    POINT lifted[4]; // the part of the page lifted off the spread
    int32_t liftedCount;
    POINT turned[4]; // that part reflected across the fold
    int32_t turnedCount;
    float angle;     // radians: the rotation from view pixels into the back page's image
    int32_t offsetX; // 16.16 translations completing that mapping
    int32_t offsetY;
};

// What the three drawing operations draw with.
struct PageDrawParams {
    BITMAPINFOHEADER* target; // the frame being composed
    int32_t x;                // where the spread's top-left corner lies in the target
    int32_t y;
    const BITMAPINFOHEADER* firstPage; // the left and right page of the spread being uncovered
    const BITMAPINFOHEADER* secondPage;
    int32_t fromLeft;    // 1 when the turn started at corner 0 or 1
    const uint8_t* mask; // coverage of the current polygon, 0 outside to 255 fully inside
    int32_t maskWidth;
    int32_t maskHeight;
    int32_t maskStride;
    int32_t maskLeft; // target position of the mask's first byte
    int32_t maskTop;
    float lineA; // the line the shading measures distances to
    float lineB;
    float lineC;
    int32_t shade; // 1 to shade (honoured for targets above 8 bits)
    int32_t shadeCount;
    const int32_t* shadeTable; // 16.16 brightness factors by distance in pixels from the line
    float angle;               // the fold's angle, pivot (foldX, foldY) and offsets
    int32_t pivotX;
    int32_t pivotY;
    int32_t offsetX;
    int32_t offsetY;
};

// Completes the fold for the corner dragged to (x, y). Writes cornerX and cornerY always and the
// rest only on success; 1, or 0 when the point gives no fold inside the turned page's half (the
// point lies on the corner's vertical edge, the fold would cross the spine, or a coordinate lies
// beyond +-32767).
int ComputePageFold(PageFold* fold, int32_t x, int32_t y, int32_t corner);

// The smallest rectangle holding the points, right and bottom exclusive; empty for no points.
void GetPolygonBounds(RECT* rect, const POINT* points, int32_t count);

// The flat spread: the first page at (x, y), the second right after the first's drawn columns,
// both cut to the target, shaded by distance to the line when asked.
void DrawPageSpread(const PageDrawParams* params);
// The page a lifted corner uncovers, inside the mask.
void DrawMaskedPagePart(const PageDrawParams* params);
// The back of the turning page, rotated into place, inside the mask.
void DrawPageBackside(const PageDrawParams* params);

// Copies a rectangle between two locked DIBs of the same depth.
void BlitDibRect(BITMAPINFOHEADER* target, int32_t x, int32_t y, int32_t width, int32_t height,
                 const BITMAPINFOHEADER* source, int32_t sourceX, int32_t sourceY);
// Fills a rectangle of a locked DIB; a width or height of -1 means the DIB's. The colour is an
// index at 1, 4 and 8 bits, a 16-bit value at 16 and a COLORREF at 24.
void FillDibRect(BITMAPINFOHEADER* dib, int32_t x, int32_t y, int32_t width, int32_t height,
                 uint32_t colour);
