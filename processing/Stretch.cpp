/*
 * Draws a source image by nearest-pixel sampling into a clipped area of another image, and cuts an
 * image down to its selection. The stretch finds the visible rectangle in stretched coordinates,
 * turns it into destination columns and rows, then walks the source in 16.16 fixed-point steps,
 * one pair of locked rows at a time. A stretch that fails part way keeps the rows already drawn.
 */
#include "processing/Stretch.h"

#include "processing/ImageOperation.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"

#include "platform/win32/WinError.h"

#include <algorithm>

namespace {

// 16.16 steps: enlarging replicates pixels; otherwise the first and last stretched pixels take
// the first and last source pixels.
int64_t StretchStep(int64_t sourceLength, int64_t stretchedLength) {
    // Both divisions round down, so no position passes the last source pixel. Enlarging 2 to 4
    // gives step 32768: positions 0, 0.5, 1 and 1.5 take pixels 0, 0, 1 and 1. A stretched length
    // of 1 gets step 0 and shows the first pixel.
    if (stretchedLength > sourceLength)
        return (sourceLength << 16) / stretchedLength;
    return stretchedLength - 1 > 0 ? ((sourceLength - 1) << 16) / (stretchedLength - 1) : 0;
}

} // namespace

int StretchImageNearest(CRasterImage* destination, const POINT* origin, const SIZE* size,
                        const RECT* clip, const CRasterImage* source) {
    if (destination == nullptr || origin == nullptr || size == nullptr || clip == nullptr ||
        source == nullptr)
        return ERROR_INVALID_PARAMETER;
    const int64_t x0 = std::max<int64_t>(std::max(origin->x, clip->left), 0);
    const int64_t y0 = std::max<int64_t>(std::max(origin->y, clip->top), 0);
    // With clip.left 0, an origin.x of 30 starts at stretched column 30 and destination column 0;
    // an origin.x of -10 starts at stretched column 0 and destination column 10.
    const int64_t dx = x0 - origin->x, dy = y0 - origin->y;
    const int64_t w =
        std::min<int64_t>(destination->width - dx, std::min(clip->right, size->cx) - x0);
    const int64_t h =
        std::min<int64_t>(destination->rowCount - dy, std::min(clip->bottom, size->cy) - y0);
    if (w < 1 || h < 1)
        return 0;
    NearestSampleFn sample = FindNearestSampler(source);
    // The sampler writes pixels of the source's layout into the destination's rows.
    if (sample == nullptr || destination->pixelFormat != source->pixelFormat ||
        BytesPerPixel(destination) != BytesPerPixel(source))
        return ERR_UNSUPPORTED;
    const int64_t stepX = StretchStep(source->width, size->cx);
    const int64_t stepY = StretchStep(source->rowCount, size->cy);
    // The rest of the destination keeps its pixels unless every row is written whole.
    const uint32_t mode =
        w < destination->width || h < destination->rowCount ? ROW_READ_WRITE : ROW_WRITE;
    // Starting at the first visible stretched row makes a clipped view sample the same source rows
    // as a full one.
    int64_t position = y0 * stepY;
    for (int64_t i = 0; i < h; ++i, position += stepY) {
        uint8_t* target = LockImageRow(destination, static_cast<int32_t>(dy + i), mode);
        if (target == nullptr)
            return static_cast<int>(ImageError(destination));
        const uint8_t* row = LockSourceRow(source, static_cast<int32_t>(position >> 16));
        if (row == nullptr)
            return static_cast<int>(ImageError(source));
        sample(target, static_cast<int32_t>(dx), row, 0, static_cast<int32_t>(w), x0 * stepX,
               stepX);
        destination->dirty = 1;
    }
    return 0;
}

int CropToSelection(CRasterImage* destination, const CRasterImage* source,
                    CProgressSink* progress) {
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The layout has to be in place before Create, which is given only the size.
    if (uint32_t code = CopyImageLayout(destination, Unconst(source)))
        return static_cast<int>(code);
    const ImageSelection s = source->GetSelection();
    if (!destination->Create(s.width, s.height))
        return static_cast<int>(ImageError(destination));
    return CopyImageRegion(destination, 0, 0, s.width, s.height, source, s.x, s.y, progress);
}
