// What the neighbourhood filters share: their calling shape, the row routine shape, the
// eight-slot table by pixel layout and the row driver that creates the destination, keeps the
// area outside the selection, hands each row to the routine and reports progress.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "processing/ImageOperation.h"

#include <cstdint>
#include <memory>

// A neighbourhood filter: the destination exists but is not created (the filter gives it the
// source's layout and creates it); the source is only read. 0 or an error code.
typedef int (*ImageFilterFn)(CRasterImage* destination, const CRasterImage* source, int flags,
                             const void* params, CProgressSink* progress);

// The destination gets the source's full size; only the selection is filtered, the rest copied.
constexpr int FILTER_WHOLE_IMAGE = 1;
// All source rows are held in memory for the call (routines that read rows at random).
constexpr int FILTER_RESIDENT_SOURCE = 2;

// Writes count pixels in the source's layout for source row y, columns x .. x + count - 1,
// fetching the source rows it needs itself. 0 or the source's error.
typedef int (*FilterRowFn)(void* out, int count, const CRasterImage* source, int x, int y,
                           const void* params);

// Slots: 1 for alpha + 2 for 16-bit samples + 4 for a three-channel format; the 16-bit slots
// stay empty in every filter.
using FilterTable = RowKernelTable<FilterRowFn, 8>;

// The slot of the source's layout in an eight-slot filter table: grey, or the three-channel
// formats (PIXEL_RGB alone when rgbOnly); -1 for any other layout.
int32_t FilterSlot(const CRasterImage* source, bool rgbOnly);

// The row routine of the source's layout: grey, or the three-channel formats (PIXEL_RGB alone
// when rgbOnly); null for any other layout or an empty slot.
FilterRowFn FindFilterRoutine(const FilterTable& table, const CRasterImage* source, bool rgbOnly);

// The last step of every filter. 0 or an error code.
int RunRowFilter(CRasterImage* destination, const CRasterImage* source, int flags,
                 FilterRowFn routine, const void* params, CProgressSink* progress);

// Copies count whole rows from first between two images of one layout and width. 0 or an error.
int CopyImageRows(CRasterImage* destination, const CRasterImage* source, int first, int count,
                  CProgressSink* progress);

// The rectangle a filter works on: the source's selection, or the whole source without one.
ImageSelection FilterArea(const CRasterImage* source);

// The rows y - k .. y + k of a neighbourhood, each clamped into rows top .. bottom, locked in one
// call (the rows in the window are consecutive, so a clamped row is the same table entry).
// Null with the source's error when the window cannot hold them.
bool LockNeighbourRows(const CRasterImage* source, int32_t y, int32_t k, int32_t top,
                       int32_t bottom, const uint8_t** rows);

// The level of an 8-bit pixel: a grey level (C = 1), or the luminance of blue, green, red.
template <int C> int32_t PixelLevel(const uint8_t* p) {
    if constexpr (C == 1)
        return p[0];
    else
        return Luminance(p[2], p[1], p[0]);
}

// The temporary images of an operation go with the call, unless someone marked them as not
// ours to delete.
struct TemporaryImageDeleter {
    void operator()(CRasterImage* image) const {
        if (image != nullptr && !image->notOwned)
            delete image;
    }
};
using TemporaryImage = std::unique_ptr<CRasterImage, TemporaryImageDeleter>;
